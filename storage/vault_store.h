#pragma once

#include "crypto/secure_buffer.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct VaultEntry {
    QString host;
    QString user;
    QString password;
};

/// The encrypted login vault "vault.bin" and the master key from which every other subkey descends.
/// Version 2 ("RUVO2") is read and written; version 1 ("RUVO1") is read and converted on the first unlock.
class VaultStore {
public:
    static constexpr int kHeaderSize = 95;

    VaultStore(const QString& path, bool lowMemory);
    ~VaultStore();
    VaultStore(const VaultStore&) = delete;
    VaultStore& operator=(const VaultStore&) = delete;

    bool exists() const;
    QString path() const { return m_path; }
    bool isUnlocked() const { return m_unlocked; }

    /// The password arguments are wiped once used.
    [[nodiscard]] bool create(QString password);
    /// Opens the vault (converting a version-1 file); on failure `reason`, when given, says why in a sentence for
    /// the user: wrong password or damaged file, a file too large to be a vault, or a conversion that could not be
    /// written (the version-1 file is then left as it was).
    [[nodiscard]] bool unlock(QString password, QString* reason = nullptr);
    void lock();
    [[nodiscard]] bool save();

    QList<VaultEntry> entries() const;
    [[nodiscard]] bool saveEntry(const VaultEntry& entry);
    [[nodiscard]] bool removeHost(const QString& host);
    [[nodiscard]] bool changePassword(QString currentPassword, QString newPassword);
    /// HKDF subkey of the master key for a label ("ruvo/settings", "ruvo/bookmarks"); false while locked.
    [[nodiscard]] bool deriveSubkey(const QByteArray& label, SecureBuffer& out) const;

    /// The default vault location: the application config folder + "/vault.bin".
    static QString defaultPath();

private:
    bool buildHeader(const QByteArray& passwordUtf8, QByteArray& header);
    bool openVersion2(const QByteArray& file, const QByteArray& passwordUtf8);
    bool openVersion1(const QByteArray& file, const QByteArray& passwordUtf8, QString& why);
    void wipeEntries();

    QString m_path;
    bool m_lowMemory = false;
    SecureBuffer m_master;
    QByteArray m_header;
    QList<VaultEntry> m_entries;
    bool m_unlocked = false;
};

/// The bytes start with "RUVO1" or "RUVO2".
bool isVaultData(const QByteArray& bytes);
