#pragma once

// What a folder holds, as one sorted list, for tests that check what a program left behind: every file and folder
// below the root, relative to it, hidden ones included; folders end with "/", links are listed and never followed,
// and each file carries a digest of its content, so that a changed file shows as well as a new one.

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

inline QStringList fileTree(const QString& root) {
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QString entry = QDir(root).relativeFilePath(path);
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink()) {
            entry += QLatin1Char('/');
        } else {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                entry +=
                    QLatin1Char(' ') +
                    QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
        }
        entries.append(entry);
    }
    entries.sort();
    return entries;
}
