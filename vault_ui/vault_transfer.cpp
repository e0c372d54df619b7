// Export and import of the whole vault file. The exported copy stays encrypted under its master password; an
// import replaces the vault only after the chosen file passed its checks, and puts the previous vault back when
// the new one cannot be written or unlocked.

#include "vault_ui/vault_transfer.h"

#include "crypto/kdf.h"
#include "i18n/ui_text.h"
#include "platform/file_ops.h"
#include "storage/bookmarks_store.h"
#include "storage/settings.h"
#include "storage/vault_store.h"
#include "vault_ui/vault_controller.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QtEndian>

namespace {
constexpr qint64 kMaxVaultFileSize = 64 * 1024 * 1024;
constexpr int kMinVersion1Size = 49;
constexpr int kMinVersion2Size = 123;

std::uint32_t bigEndianAt(const QByteArray& bytes, int offset) {
    return qFromBigEndian<std::uint32_t>(bytes.constData() + offset);
}
} // namespace

bool looksLikeVaultFile(const QByteArray& bytes) {
    if (bytes.startsWith("RUVO1"))
        return bytes.size() >= kMinVersion1Size;
    if (!bytes.startsWith("RUVO2") || bytes.size() < kMinVersion2Size || bytes.at(5) != 0x02)
        return false;
    KdfParams params;
    params.kind = static_cast<std::uint8_t>(bytes.at(6));
    params.memoryKiB = bigEndianAt(bytes, 7);
    params.iterations = bigEndianAt(bytes, 11);
    params.lanes = bigEndianAt(bytes, 15);
    return (params.kind == KdfParams::Argon2id || params.kind == KdfParams::Pbkdf2Sha256) && kdfParamsAccepted(params);
}

void VaultController::exportVault() {
    const QString target = QFileDialog::getSaveFileName(m_window, uiText("vault.export.title"),
                                                        QDir::homePath() + QStringLiteral("/vault.bin"));
    if (target.isEmpty())
        return;
    // Written in one atomic step, owner-only: a failed export leaves a file that was already there intact.
    bool opened = false;
    const QByteArray bytes = readFileBytes(m_vault.path(), &opened);
    const bool ok = opened && isVaultData(bytes) && writePrivateFile(target, bytes);
    if (ok)
        inform("vault.export.ok");
    else
        warn("vault.export.fail");
}

bool VaultController::restoreVault(const QString& backup) {
    bool opened = false;
    const QByteArray previous = readFileBytes(backup, &opened);
    const bool ok = opened && writePrivateFile(m_vault.path(), previous);
    hardenFile(m_vault.path());
    return ok;
}

void VaultController::importVault() {
    if (!m_normal || isBusy())
        return;
    const QString source = QFileDialog::getOpenFileName(m_window, uiText("vault.import.title"));
    if (source.isEmpty())
        return;
    // The checked bytes are the ones put in place: the chosen file may change after the check.
    bool opened = false;
    const QByteArray bytes =
        QFileInfo(source).size() <= kMaxVaultFileSize ? readFileBytes(source, &opened) : QByteArray();
    if (!opened || !looksLikeVaultFile(bytes)) {
        warn("vault.import.badfile");
        return;
    }
    const bool existed = m_vault.exists();
    if (existed && QMessageBox::question(m_window, uiText("vault.import.title"), uiText("vault.import.confirm"),
                                         QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // Bookmarks or settings sealed under the current vault move to the imported one; reading them needs it open.
    const bool carryOver = m_bookmarks.hasSealedFile() || m_store.hasSealedSettings();
    if (existed && carryOver && !unlockVault())
        return;
    const QList<Bookmark> previousBookmarks = m_bookmarks.bookmarks();

    QString backup;
    if (existed) {
        backup = copyToBackup(m_vault.path(), QStringLiteral(".before-import.bak"));
        if (backup.isEmpty()) {
            warn("vault.import.fail");
            return;
        }
    }
    lockVault(true);
    if (!writePrivateFile(m_vault.path(), bytes)) {
        hardenFile(m_vault.path());
        warn("vault.import.fail");
        return;
    }
    hardenFile(m_vault.path());
    if (existed && carryOver) {
        inform("vault.import.unlock");
        if (!unlockVault()) {
            // "Restored" only when it is true; otherwise the backup file still holds the previous vault.
            warn(restoreVault(backup) ? "vault.import.restored" : "vault.import.fail");
            return;
        }
        (void)m_bookmarks.addAll(previousBookmarks);
        Q_EMIT bookmarksChanged();
    }
    inform("vault.import.ok");
}
