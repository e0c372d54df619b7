#pragma once

// Shared by the window-level vault and bookmarks tests: a clean profile per test, settings, prepared vault files
// and unlocking through the real prompt.

#include "crypto/kdf.h"
#include "crypto/seal.h"
#include "crypto/secure_buffer.h"
#include "platform/file_ops.h"
#include "storage/settings.h"
#include "storage/vault_store.h"
#include "tests/support/engine_test.h"
#include "tests/vault_ui/modal_script.h"
#include "window/main_window.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtEndian>

#include <functional>

namespace vault_test {

constexpr int kLoadTimeout = 30000;

/// Loads a page; true once it loaded and the window has handled the end of loading.
inline bool load(QWebEngineView* view, const QUrl& url) {
    QSignalSpy finished(view, &QWebEngineView::loadFinished);
    view->load(url);
    return finished.wait(kLoadTimeout) && finished.last().first().toBool();
}

inline QString configFile(const QString& name) {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QLatin1Char('/') + name;
}

inline QString vaultPath() {
    return configFile(QStringLiteral("vault.bin"));
}

/// Removes every file of the browser's profile: settings, vault, bookmarks and their backups.
inline void resetProfile() {
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Ruvo"))
        .removeRecursively();
}

inline void changeSettings(const std::function<void(Settings&)>& change) {
    Settings settings = Settings::defaults();
    SettingsStore store;
    store.load(settings);
    change(settings);
    store.save(settings);
}

/// A vault file made by the store itself, with the given logins.
inline void createVault(const QString& password, const QList<VaultEntry>& entries = {}) {
    VaultStore vault(vaultPath(), false);
    if (!vault.create(password))
        qFatal("could not create a test vault");
    for (const VaultEntry& entry : entries) {
        if (!vault.saveEntry(entry))
            qFatal("could not fill the test vault");
    }
}

/// A vault whose key derivation is PBKDF2 with many rounds: slow on purpose, with little memory.
inline void createSlowVault(const QString& password, quint32 iterations) {
    auto be32 = [](quint32 value) {
        QByteArray bytes(4, '\0');
        qToBigEndian(value, bytes.data());
        return bytes;
    };
    SecureBuffer master, wrapping, vaultKey;
    const QByteArray masterBytes = randomBytes(32);
    const QByteArray salt = randomBytes(16);
    if (!master.assign(masterBytes.constData(), 32) || !pbkdf2Sha256(password.toUtf8(), salt, iterations, wrapping) ||
        !deriveSubkey(master, "ruvo/vault", vaultKey))
        qFatal("could not derive the test keys");
    const QByteArray prefix = QByteArray("RUVO2\x02\x02", 7) + be32(0) + be32(iterations) + be32(0) + salt;
    const QByteArray header = prefix + aesGcmSeal(wrapping, masterBytes, prefix);
    if (!writePrivateFile(vaultPath(), header + aesGcmSeal(vaultKey, "[]", header)))
        qFatal("could not write the test vault");
}

/// Unlocks (or creates, with the repeat filled in too) through the window's prompt.
inline bool unlockThroughPrompt(MainWindow& window, const QString& password) {
    ModalScript script;
    script.expectPrompt({{QStringLiteral("vaultPassword"), password}, {QStringLiteral("vaultRepeat"), password}});
    const bool unlocked = window.unlockVault();
    if (!script.done())
        qWarning("%s", qPrintable(script.failure()));
    return unlocked && script.done();
}

} // namespace vault_test
