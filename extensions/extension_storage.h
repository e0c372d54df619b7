#pragma once

// One extension's storage.local area: a JSON object kept in an owner-only file of the extension's data folder,
// written whole and atomically after every change, and never larger than its quota.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

inline constexpr qint64 kStorageQuotaBytes = 5LL * 1024 * 1024;

class ExtensionStorage {
public:
    explicit ExtensionStorage(const QString& filePath, qint64 quotaBytes = kStorageQuotaBytes);

    /// Items by the forms storage.get takes: null for all, a key, a list of keys, or an object of defaults.
    QJsonObject get(const QJsonValue& keys);
    /// Bytes the named items (null: all) take in the file's JSON form.
    qint64 bytesInUse(const QJsonValue& keys);
    /// Each changes the stored items and writes the file; `changes` receives {key: {oldValue, newValue}} for
    /// every key that changed. On failure (quota, write) nothing changes and `error` says why.
    [[nodiscard]] bool set(const QJsonObject& items, QJsonObject& changes, QString& error);
    [[nodiscard]] bool remove(const QJsonValue& keys, QJsonObject& changes, QString& error);
    [[nodiscard]] bool clear(QJsonObject& changes, QString& error);

    QString filePath() const { return m_path; }

private:
    void load();
    bool commit(const QJsonObject& next, QJsonObject& changes, QString& error);

    QString m_path;
    qint64 m_quota;
    bool m_loaded = false;
    QJsonObject m_items;
};
