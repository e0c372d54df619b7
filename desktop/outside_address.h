#pragma once

// Addresses that reach the browser from outside: on its command line, or from another program through the socket
// of a running window. Only what a user means to browse gets through: web addresses, local files and plain words
// (searched or opened as the address bar would); every other scheme (javascript:, data:, ruvo:, ...) is refused.

#include <QString>
#include <QUrl>

#include <functional>

struct OutsideAddress {
    enum class Kind { Refused, File, Typed };

    Kind kind = Kind::Refused;
    /// Kind::File: the local file as an absolute file: URL.
    QUrl fileUrl;
    /// Kind::Typed: the trimmed text, which goes through the address-bar decision of the window.
    QString text;
    /// Kind::Refused: why, in English, for a "Ruvo: " line on standard error.
    QString reason;

    /// The form handed to a running window: the file URL, or the text. Handing it on needs no working folder.
    QString handOffText() const;
};

/// Longest address accepted from outside, in characters.
inline constexpr int kMaxOutsideAddressLength = 32 * 1024;

/// Classifies one address from outside. `workingDir` resolves relative paths ("./page.html", or a name that exists
/// there as a file); an empty `workingDir` (addresses from another process) resolves none.
OutsideAddress classifyOutsideAddress(const QString& argument, const QString& workingDir);

/// Why an accepted address is still not opened in a window of this kind (local files open only in normal windows);
/// empty when it may be.
QString windowRefusal(const OutsideAddress& address, bool normalWindow);

/// The page to load for an accepted address, or an empty URL with `reason` set. Local files open only in normal
/// windows; typed text gets the window's address-bar decision (`httpsOnly`, `searchUrlFor`).
QUrl outsideAddressTarget(const OutsideAddress& address, bool normalWindow, bool httpsOnly,
                          const std::function<QUrl(const QString&)>& searchUrlFor, QString* reason);

/// A short, printable form of an address for diagnostics: control characters replaced, at most 80 characters.
QString printableAddress(const QString& address);
/// Reports an address that is not opened on standard error ("Ruvo: not opened: ...").
void reportRefusedAddress(const QString& address, const QString& reason);
