/*
 * Moves an unreadable store file aside to a backup name and warns on standard error. The reason is
 * the read's own message, or, when that is empty, a sentence built from the path.
 */
#include "storage/store_files.h"

#include "platform/file_ops.h"

#include <QDir>

QString moveAsideUnreadable(const QString& path, const QString& readFailure) {
    const QString why = readFailure.isEmpty() ? QStringLiteral("%1 cannot be opened with the vault's key (damaged, "
                                                               "or sealed by another vault)")
                                                    .arg(QDir::toNativeSeparators(path))
                                              : readFailure;
    // The backup's name is also the result, so the caller can tell a kept-aside file from one left
    // in place.
    const QString backup = moveToBackup(path, QStringLiteral(".unreadable.bak"));
    if (backup.isEmpty())
        qWarning("Ruvo: %s; it could not be moved aside and stays as it is", qUtf8Printable(why));
    else
        qWarning("Ruvo: %s; kept as %s", qUtf8Printable(why), qUtf8Printable(backup));
    return backup;
}
