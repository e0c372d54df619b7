/*
 * Keeps one extension's storage.local items in memory and in one JSON file. The first call of any
 * public method loads the file. Reads work on the in-memory object. Each change builds a new
 * object, diffs it against the current one, and adopts it only after the whole text fits the quota
 * and has been written.
 */
#include "extensions/extension_storage.h"

#include "platform/file_ops.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

QByteArray jsonText(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Turns the key forms into names: a string gives one key, an array gives its string members and
// drops the rest, an object gives its own keys, and any other value (a number, a boolean) gives
// none.
QStringList keyList(const QJsonValue& keys) {
    if (keys.isString())
        return {keys.toString()};
    QStringList list;
    if (keys.isArray()) {
        const QJsonArray array = keys.toArray();
        for (const QJsonValue& key : array) {
            if (key.isString())
                list << key.toString();
        }
    } else if (keys.isObject()) {
        list = keys.toObject().keys();
    }
    return list;
}

} // namespace

ExtensionStorage::ExtensionStorage(const QString& filePath, qint64 quotaBytes)
    : m_path(filePath), m_quota(quotaBytes) {}

void ExtensionStorage::load() {
    // m_loaded is set before reading, so a missing or broken file is read at most once per object;
    // the area then stays empty until a change writes a new file.
    if (m_loaded)
        return;
    m_loaded = true;
    if (!pathExists(m_path))
        return;
    bool opened = false;
    const QByteArray bytes = readFileBytes(m_path, &opened);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (opened && error.error == QJsonParseError::NoError && doc.isObject()) {
        m_items = doc.object();
        return;
    }
    // Kept for the user to look at; the extension starts over with an empty area.
    (void)moveToBackup(m_path, QStringLiteral(".unreadable.bak"));
}

QJsonObject ExtensionStorage::get(const QJsonValue& keys) {
    load();
    if (keys.isNull() || keys.isUndefined())
        return m_items;
    // With an object of defaults the defaults start the result and stored values replace them:
    // defaults {a:1,b:2} with a stored b:5 give {a:1,b:5}.
    QJsonObject result = keys.isObject() ? keys.toObject() : QJsonObject();
    for (const QString& key : keyList(keys)) {
        if (m_items.contains(key))
            result.insert(key, m_items.value(key));
    }
    return result;
}

qint64 ExtensionStorage::bytesInUse(const QJsonValue& keys) {
    load();
    if (keys.isNull() || keys.isUndefined())
        return m_items.isEmpty() ? 0 : jsonText(m_items).size();
    qint64 total = 0;
    for (const QString& key : keyList(keys)) {
        // Each item counts its key's UTF-8 bytes plus its value's compact JSON. The array lets a
        // bare value be written, and the 2 takes off the brackets: key "n" with value 42 gives 1 +
        // 4 - 2 = 3.
        if (m_items.contains(key))
            total += key.toUtf8().size() +
                     QJsonDocument(QJsonArray{m_items.value(key)}).toJson(QJsonDocument::Compact).size() - 2;
    }
    return total;
}

bool ExtensionStorage::set(const QJsonObject& items, QJsonObject& changes, QString& error) {
    load();
    QJsonObject next = m_items;
    for (auto it = items.begin(); it != items.end(); ++it)
        next.insert(it.key(), it.value());
    return commit(next, changes, error);
}

bool ExtensionStorage::remove(const QJsonValue& keys, QJsonObject& changes, QString& error) {
    load();
    QJsonObject next = m_items;
    for (const QString& key : keyList(keys))
        next.remove(key);
    return commit(next, changes, error);
}

bool ExtensionStorage::clear(QJsonObject& changes, QString& error) {
    load();
    return commit(QJsonObject(), changes, error);
}

// Stored keys that changed or went get oldValue, plus newValue if they remain; new keys get
// newValue alone. Writing a key's current value adds nothing, and an empty diff returns without
// touching the file.
bool ExtensionStorage::commit(const QJsonObject& next, QJsonObject& changes, QString& error) {
    changes = QJsonObject();
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (next.value(it.key()) != it.value()) {
            QJsonObject change{{QStringLiteral("oldValue"), it.value()}};
            if (next.contains(it.key()))
                change.insert(QStringLiteral("newValue"), next.value(it.key()));
            changes.insert(it.key(), change);
        }
    }
    for (auto it = next.begin(); it != next.end(); ++it) {
        if (!m_items.contains(it.key()))
            changes.insert(it.key(), QJsonObject{{QStringLiteral("newValue"), it.value()}});
    }
    if (changes.isEmpty())
        return true;
    const QByteArray text = jsonText(next);
    // The quota is checked against the whole file text, not against the size of this change.
    if (text.size() > m_quota) {
        // The text extensions already look for when they handle a full store.
        error = QStringLiteral("QUOTA_BYTES quota exceeded");
        changes = QJsonObject();
        return false;
    }
    if (!makePrivateFolder(QFileInfo(m_path).path()) || !writePrivateFile(m_path, text)) {
        error = QStringLiteral("Storage could not be written.");
        changes = QJsonObject();
        return false;
    }
    // Memory is replaced only after the write succeeded, so a failed quota check or write leaves
    // both the file and get() as they were.
    m_items = next;
    return true;
}
