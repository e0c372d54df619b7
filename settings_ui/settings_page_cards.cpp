// The cards of the settings page from Language to Performance, in page order.

#include "settings_ui/host_list_check.h"
#include "settings_ui/settings_page.h"
#include "settings_ui/switch_box.h"

#include "i18n/ui_text.h"
#include "storage/settings.h"
#include "theme/theme.h"
#include "web/browser_profile.h"
#include "web/search.h"
#include "window/window_motion.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kHintFadeMs = 140;
// A bad line longer than this is cut before it appears in the problem text.
constexpr int kShownBadLineLength = 80;

QComboBox* addCombo(QBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    auto* combo = new QComboBox(layout->parentWidget());
    combo->setCursor(Qt::PointingHandCursor);
    row->addWidget(combo);
    row->addStretch();
    layout->addLayout(row);
    return combo;
}

void selectData(QComboBox* combo, const QString& data) {
    const int index = combo->findData(data);
    // A stored value with no matching item, such as an unknown language code, selects the first
    // entry.
    combo->setCurrentIndex(index < 0 ? 0 : index);
}

// A row of a text column (title and description or value) on the left and one control on the right.
QVBoxLayout* addSideRow(QBoxLayout* layout, QWidget* control) {
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    row->addLayout(text, 1);
    row->addWidget(control, 0, Qt::AlignVCenter);
    layout->addLayout(row);
    // Returns the text column for the caller to fill with title and description; the control stays
    // vertically centred beside it.
    return text;
}

QLabel* makeLabel(QWidget* parent, const QString& text, const char* objectName) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString shortened(const QString& line) {
    // For example, a 100-character line becomes its first 79 characters plus an ellipsis, 80 in
    // all; a line of exactly 80 is shown whole.
    return line.size() <= kShownBadLineLength ? line : line.left(kShownBadLineLength - 1) + QChar(0x2026);
}

// The folder is made when missing and must take a file: a folder the browser cannot write to would only show up
// as failed downloads later.
bool prepareDownloadFolder(const QString& path) {
    // mkpath also succeeds when the folder already exists; an empty path is refused before any
    // disk access.
    if (path.isEmpty() || !QDir().mkpath(path))
        return false;
    // The random suffix keeps the probe from clashing with an existing file. QTemporaryFile
    // removes the file when probe goes out of scope.
    QTemporaryFile probe(path + QStringLiteral("/.ruvo-write-check-XXXXXX"));
    return probe.open();
}

} // namespace

void SettingsPage::buildLanguageCard() {
    QVBoxLayout* layout = addSection(uiText("settings.language"));
    QComboBox* combo = addCombo(layout);
    static const char* const languages[][2] = {{"lang.system", "system"}, {"lang.en", "en"}, {"lang.de", "de"},
                                               {"lang.fr", "fr"},         {"lang.it", "it"}, {"lang.zh", "zh"}};
    // Each entry pairs a text key for the visible name with the code stored in the record.
    for (const auto& [key, code] : languages)
        combo->addItem(uiText(key), QString::fromLatin1(code));
    selectData(combo, m_settings->language);
    combo->setAccessibleName(uiText("settings.language"));
    connect(combo, &QComboBox::currentIndexChanged, this, [this, combo] {
        // The record and the active UI language change first, so the save in applyFromControls and
        // the rebuild that languageChanged asks for both use the new language.
        m_settings->language = combo->currentData().toString();
        setUiLanguage(m_settings->language);
        applyFromControls();
        Q_EMIT languageChanged();
    });
}

void SettingsPage::buildThemeCard() {
    QVBoxLayout* layout = addSection(uiText("settings.theme"));
    QComboBox* combo = addCombo(layout);
    static const char* const themes[][2] = {
        {"theme.ruvo", "ruvo"}, {"theme.system", "system"}, {"theme.light", "light"}};
    for (const auto& [key, name] : themes)
        combo->addItem(uiText(key), QString::fromLatin1(name));
    // The stored name is normalised before the lookup, so older or variant spellings still select
    // their item; a name with no match selects the first item.
    selectData(combo, normalizeThemeName(m_settings->theme));
    combo->setAccessibleName(uiText("settings.theme"));
    layout->addSpacing(8);
    addHint(layout, uiText("theme.d"), "rowDesc");
    // The note shows when the saved theme differs from the theme the app started with.
    if (normalizeThemeName(m_settings->theme) != startupTheme()) {
        layout->addSpacing(6);
        addHint(layout, uiText("theme.restart"));
    }
    connect(combo, &QComboBox::currentIndexChanged, this, [this, combo] {
        m_settings->theme = combo->currentData().toString();
        // Saved directly, without applyFromControls; themeChanged is emitted only after the theme
        // is active, because the window re-themes and rebuilds this page in answer.
        m_store->save(*m_settings);
        setActiveTheme(m_settings->theme);
        Q_EMIT themeChanged();
    });
}

void SettingsPage::buildPrivacyCard() {
    QVBoxLayout* layout = addSection(uiText("settings.privacy"));
    const Settings& s = *m_settings;
    m_clearCookies = addToggleRow(layout, uiText("clear.cookies"), s.clearCookiesOnExit);
    addDivider(layout);
    m_clearCache = addToggleRow(layout, uiText("clear.cache"), s.clearCacheOnExit);
    addDivider(layout);
    m_blockPopups = addToggleRow(layout, uiText("block.popups"), s.blockPopups);
    addDivider(layout);
    m_keepLogins = addToggleRow(layout, uiText("keep.logins"), s.keepLogins);
    m_keepLoginsRestartHint = addHint(layout, uiText("keep.logins.restart"));
    m_keepLoginsRestartHint->setContentsMargins(0, 0, 0, 8);
    // Hidden at first; updateKeepLoginsHint in the constructor decides whether it shows.
    m_keepLoginsRestartHint->hide();
    addDivider(layout);
    m_httpsOnly = addToggleRow(layout, uiText("https.only"), s.httpsOnly);
    addDivider(layout);
    m_filter = addToggleRow(layout, uiText("ruvo.filter"), s.ruvoFilter);

    // The uBOL switch and both host lists sit in a group that is disabled while the filter switch
    // is off.
    QWidget* group = addGroup(layout, m_filter);
    auto* filterLayout = new QVBoxLayout(group);
    filterLayout->setContentsMargins(0, 4, 0, 0);
    filterLayout->setSpacing(6);
    m_ubol = addToggleRow(filterLayout, uiText("filter.ubol"), s.ubolLists);
    addHint(filterLayout, uiText("filter.ubol.note"));
    filterLayout->addSpacing(6);
    // Null while the vault is locked; copyControlsIntoRecord never reads these editors.
    m_filterExtraEdit = addHostList(filterLayout, uiText("filter.extra"), &Settings::filterExtra,
                                    QStringLiteral("tracker.example.com"), 88);
    filterLayout->addSpacing(6);
    m_filterAllowEdit = addHostList(filterLayout, uiText("filter.allow"), &Settings::filterAllow,
                                    QStringLiteral("cdn.example.com"), 70);

    layout->addSpacing(8);
    QPushButton* wipe = addButton(layout, uiText("wipe.now"));
    wipe->setObjectName(QStringLiteral("dangerBtn"));
    connect(wipe, &QPushButton::clicked, this, &SettingsPage::clearNowRequested);
}

QPlainTextEdit* SettingsPage::addHostList(QBoxLayout* layout, const QString& title, QString Settings::*list,
                                          const QString& placeholder, int height) {
    addFieldLabel(layout, title);
    // While the vault is locked, the sealed list is neither shown nor editable; a note replaces
    // the editor and the count labels.
    if (m_settings->sensitiveLocked) {
        addLockedHint(layout);
        return nullptr;
    }
    auto* editor = new QPlainTextEdit(layout->parentWidget());
    editor->setPlaceholderText(placeholder);
    editor->setFixedHeight(height);
    editor->setPlainText(m_settings->*list);
    layout->addWidget(editor);
    QLabel* count = addHint(layout, QString());
    QLabel* problem = addHint(layout, QString(), "rowError");

    // The labels are captured by pointer, so the copy of this lambda inside the textChanged
    // handler updates the same two labels.
    auto showCheck = [count, problem](const QString& text) {
        const HostListCheck check = checkHostList(text);
        count->setText(uiText("filter.count").arg(check.hosts));
        problem->setVisible(check.badLines > 0);
        if (check.badLines == 1)
            problem->setText(uiText("filter.bad.one").arg(check.firstBadLine).arg(shortened(check.firstBad)));
        else if (check.badLines > 1)
            problem->setText(
                uiText("filter.bad.many").arg(check.badLines).arg(check.firstBadLine).arg(shortened(check.firstBad)));
    };
    showCheck(m_settings->*list);
    connect(editor, &QPlainTextEdit::textChanged, this, [this, editor, list, showCheck] {
        const QString text = editor->toPlainText();
        showCheck(text);
        // The text goes into the record before applyListEdit, because copyControlsIntoRecord does
        // not read the list editors.
        m_settings->*list = text;
        applyListEdit();
    });
    return editor;
}

void SettingsPage::buildPasswordsCard() {
    QVBoxLayout* layout = addSection(uiText("settings.passwords"), &m_savePasswords, m_settings->savePasswords);
    QWidget* group = addGroup(layout, m_savePasswords);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(0);
    m_autofill = addToggleRow(groupLayout, uiText("autofill"), m_settings->autofillLogins);
    groupLayout->addSpacing(8);
    QPushButton* change = addButton(groupLayout, uiText("change.vault"));
    connect(change, &QPushButton::clicked, this, &SettingsPage::changeMasterPasswordRequested);
}

void SettingsPage::buildVaultLockCard() {
    QVBoxLayout* layout = addSection(uiText("settings.security"));
    m_autoLockSpin = new QSpinBox(layout->parentWidget());
    // The upper end of 720 is twelve hours in minutes. At 0 the spin box shows the autolock.off
    // text in place of a number.
    m_autoLockSpin->setRange(0, 720);
    m_autoLockSpin->setSingleStep(1);
    m_autoLockSpin->setSpecialValueText(uiText("autolock.off"));
    m_autoLockSpin->setSuffix(uiText("autolock.min"));
    m_autoLockSpin->setValue(m_settings->autoLockMinutes);
    m_autoLockSpin->setAccessibleName(uiText("autolock.idle"));
    QVBoxLayout* text = addSideRow(layout, m_autoLockSpin);
    text->addWidget(makeLabel(layout->parentWidget(), uiText("autolock.idle"), "rowTitle"));
    text->addWidget(makeLabel(layout->parentWidget(), uiText("autolock.idle.d"), "rowDesc"));
    // Every step of the spin box applies and saves at once.
    connect(m_autoLockSpin, &QSpinBox::valueChanged, this, &SettingsPage::applyFromControls);

    layout->addSpacing(8);
    addDivider(layout);
    m_lockOnSleep = addToggleRow(layout, uiText("autolock.sleep"), m_settings->lockOnSleep);

    // The unlock offer appears only for a locked vault in a profile that is not ephemeral.
    if (m_settings->sensitiveLocked && !m_profile->isEphemeral()) {
        addDivider(layout);
        layout->addSpacing(10);
        addHint(layout, uiText("sensitive.locked"));
        layout->addSpacing(8);
        QPushButton* unlock = addButton(layout, uiText("sensitive.unlock"));
        // The unlock dialog must not run inside the click's own handling.
        connect(unlock, &QPushButton::clicked, this,
                [this] { QTimer::singleShot(0, this, &SettingsPage::unlockVaultRequested); });
    }
}

void SettingsPage::buildBookmarksCard() {
    QVBoxLayout* layout = addSection(uiText("settings.bookmarks"), &m_bookmarksOn, m_settings->bookmarksEnabled);
    QWidget* group = addGroup(layout, m_bookmarksOn);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(0);
    m_showBookmarks =
        addToggleRow(groupLayout, uiText("show.bookmarks"), m_settings->showBookmarksOnHome, uiText("bookmarks.hint"));
    addDivider(groupLayout);
    m_lockBookmarks =
        addToggleRow(groupLayout, uiText("lock.bookmarks"), m_settings->lockBookmarks, uiText("lock.bookmarks.d"));
}

void SettingsPage::buildSearchCard() {
    QVBoxLayout* layout = addSection(uiText("settings.search"));
    addFieldLabel(layout, uiText("search.engine"));
    if (m_settings->sensitiveLocked) {
        addLockedHint(layout);
        return;
    }
    layout->addSpacing(6);
    m_searchEngineCombo = addCombo(layout);
    m_searchEngineCombo->setAccessibleName(uiText("search.engine"));
    m_searchEngineCombo->addItem(uiText("search.ddg"), QStringLiteral("ddg"));
    m_searchEngineCombo->addItem(QStringLiteral("Startpage"), QStringLiteral("startpage"));
    // The accepted template is kept apart from the field's text, so a refused entry can stay in
    // the field while the record keeps the last good template.
    m_acceptedTemplate = m_settings->searchTemplate;
    // A custom search address is always on offer: without it the template could only be set by editing the
    // settings file.
    m_searchEngineCombo->addItem(uiText("search.custom"), QStringLiteral("custom"));
    // A stored engine that is not among the three items selects the first one.
    selectData(m_searchEngineCombo, m_settings->searchEngine);

    m_customTemplateBox = new QWidget(layout->parentWidget());
    auto* box = new QVBoxLayout(m_customTemplateBox);
    box->setContentsMargins(0, 8, 0, 0);
    box->setSpacing(0);
    addFieldLabel(box, uiText("search.url"));
    box->addSpacing(6);
    m_customTemplateEdit = new QLineEdit(m_settings->searchTemplate, m_customTemplateBox);
    m_customTemplateEdit->setPlaceholderText(kDuckDuckGoTemplate);
    m_customTemplateEdit->setAccessibleName(uiText("search.url"));
    box->addWidget(m_customTemplateEdit);
    box->addSpacing(6);
    m_searchRefused = addHint(box, uiText("search.refused"), "rowError");
    m_searchRefused->hide();
    layout->addWidget(m_customTemplateBox);
    layout->addSpacing(6);
    m_searchFallbackHint = addHint(layout, uiText("search.fallback"));
    updateSearchControls();

    connect(m_searchEngineCombo, &QComboBox::currentIndexChanged, this, [this] {
        clearSearchOverride();
        updateSearchControls();
        // The engine change is applied and saved at once, after the custom box and the fallback
        // hint follow the new choice.
        applyFromControls();
    });
    connect(m_customTemplateEdit, &QLineEdit::textChanged, this, &SettingsPage::updateSearchControls);
    connect(m_customTemplateEdit, &QLineEdit::textEdited, this, [] { clearSearchOverride(); });
    // textChanged only refreshes the hints while typing; the template is committed when editing
    // finishes.
    connect(m_customTemplateEdit, &QLineEdit::editingFinished, this, &SettingsPage::commitSearchTemplate);
}

namespace {

// The page keeps only templates that can carry a query: an http or https address with a host and a "%s" for the
// query. Anything else would quietly send every search to the fallback engine.
bool acceptableTemplate(const QString& text) {
    // The "%s" test comes first, so a template without a query slot is refused before
    // isUsableSearchTemplate runs.
    return text.contains(QLatin1String("%s")) && isUsableSearchTemplate(text);
}

} // namespace

void SettingsPage::updateSearchControls() {
    const QString engine = m_searchEngineCombo->currentData().toString();
    if (m_customTemplateBox)
        m_customTemplateBox->setVisible(engine == QLatin1String("custom"));
    // The fallback hint is judged on the typed text when that text is acceptable, and otherwise on
    // the last accepted template. An acceptable entry also hides an earlier refusal.
    QString candidate = m_acceptedTemplate;
    if (m_customTemplateEdit) {
        const QString typed = m_customTemplateEdit->text().trimmed();
        if (acceptableTemplate(typed)) {
            candidate = typed;
            m_searchRefused->hide();
        }
    }
    // A defaults record carrying only this engine and template asks effectiveSearchTemplate
    // whether the pair would fall back, without touching the real record.
    Settings probe = Settings::defaults();
    probe.searchEngine = engine;
    probe.searchTemplate = candidate;
    bool fellBack = false;
    (void)effectiveSearchTemplate(probe, &fellBack);
    m_searchFallbackHint->setVisible(fellBack);
}

void SettingsPage::commitSearchTemplate() {
    const QString typed = m_customTemplateEdit->text().trimmed();
    // Leaving the field without a real change neither applies nor shows a refusal.
    if (typed == m_acceptedTemplate.trimmed())
        return;
    if (!acceptableTemplate(typed)) {
        // The previous template stays in force; the field keeps the text so that it can be corrected.
        showStatus(m_searchRefused, uiText("search.refused"), true);
        return;
    }
    m_searchRefused->hide();
    m_acceptedTemplate = typed;
    applyFromControls();
}

void SettingsPage::buildFilesCard() {
    QVBoxLayout* layout = addSection(uiText("settings.files"));
    m_chooseFolderButton = new QPushButton(escapeMnemonic(uiText("choose.folder")), layout->parentWidget());
    m_chooseFolderButton->setCursor(Qt::PointingHandCursor);
    // The button is disabled while the vault is locked; chooseDownloadFolder checks the lock
    // again.
    m_chooseFolderButton->setEnabled(!m_settings->sensitiveLocked);
    QString title = uiText("download.folder").trimmed();
    // A trailing colon, either ASCII or full-width (U+FF1A), is dropped because the text serves as
    // a row title here.
    if (title.endsWith(QLatin1Char(':')) || title.endsWith(QChar(0xFF1A)))
        title.chop(1);
    QVBoxLayout* text = addSideRow(layout, m_chooseFolderButton);
    text->addWidget(makeLabel(layout->parentWidget(), title.trimmed(), "rowTitle"));
    if (m_settings->sensitiveLocked) {
        addLockedHint(text);
    } else {
        m_downloadDirLabel = makeLabel(layout->parentWidget(), m_settings->downloadDir, "mono");
        m_downloadDirLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->addWidget(m_downloadDirLabel);
    }
    m_downloadDirError = addHint(layout, QString(), "rowError");
    m_downloadDirError->hide();
    connect(m_chooseFolderButton, &QPushButton::clicked, this, &SettingsPage::chooseDownloadFolder);
}

void SettingsPage::chooseDownloadFolder() {
    if (m_settings->sensitiveLocked)
        return;
    const QString chosen = QFileDialog::getExistingDirectory(this, uiText("downloads"), m_settings->downloadDir);
    if (chosen.isEmpty())
        return;
    // The path is cleaned before the test, so the record and the label hold the same form that was
    // tested.
    const QString folder = QDir::cleanPath(chosen);
    if (!prepareDownloadFolder(folder)) {
        // The error names the folder with native separators so that it reads like a path on the
        // platform.
        showStatus(m_downloadDirError, uiText("download.folder.fail").arg(QDir::toNativeSeparators(folder)), true);
        return;
    }
    m_downloadDirError->hide();
    m_settings->downloadDir = folder;
    m_downloadDirLabel->setText(folder);
    // Saved straight to the store; no profile apply and no settingsApplied follow.
    m_store->save(*m_settings);
}

void SettingsPage::buildPerformanceCard() {
    QVBoxLayout* layout = addSection(uiText("settings.performance"));
    m_lowRam = addToggleRow(layout, uiText("low.ram"), m_settings->lowRamMode, uiText("low.ram.d"));
    QLabel* hint = addHint(layout, uiText("low.ram.restart"));
    // The engine takes its process and memory limits from its flags at start only.
    const bool running = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--enable-low-end-device-mode");
    // The note shows while the switch differs from the mode the engine runs in, for example low
    // RAM switched on in a session that started without the flag.
    hint->setVisible(running != m_settings->lowRamMode);
    connect(m_lowRam, &QCheckBox::toggled, hint, [hint, running](bool on) {
        // Switching back to the running mode hides the note again, because nothing would change at
        // restart.
        if (on == running)
            hint->hide();
        else
            fadeIn(hint, kHintFadeMs, 0);
    });
}
