'use strict';
const t = (name, value) => chrome.i18n.getMessage(name, value);
const list = document.getElementById('notes');

function show(notes) {
  document.getElementById('count').textContent = t('count', String(notes.length));
  list.replaceChildren();
  if (!notes.length) {
    const empty = document.createElement('li');
    empty.textContent = t('empty');
    list.append(empty);
  }
  for (const note of notes.slice().reverse()) {
    const item = document.createElement('li');
    const when = document.createElement('small');
    item.textContent = note.text;
    when.textContent = new Date(note.at).toLocaleDateString(chrome.i18n.getUILanguage());
    item.append(when);
    list.append(item);
  }
}

document.getElementById('title').textContent = t('name');
document.getElementById('note').placeholder = t('placeholder');
document.getElementById('save').textContent = t('save');
chrome.storage.local.get({notes: []}).then((items) => show(items.notes));
chrome.storage.onChanged.addListener((changes) => { if (changes.notes) show(changes.notes.newValue || []); });
document.getElementById('save').addEventListener('click', async () => {
  const field = document.getElementById('note');
  const text = field.value.trim();
  if (!text) return;
  const {notes} = await chrome.storage.local.get({notes: []});
  await chrome.storage.local.set({notes: notes.concat([{text, at: Date.now()}])});
  field.value = '';
});
