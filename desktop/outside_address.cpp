#include "desktop/outside_address.h"

#include "window/navigation.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace {

bool hasControlCharacters(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            return true;
    }
    return false;
}

OutsideAddress refused(const QString& reason) {
    OutsideAddress address;
    address.reason = reason;
    return address;
}

OutsideAddress localFile(const QString& absolutePath) {
    OutsideAddress address;
    address.kind = OutsideAddress::Kind::File;
    address.fileUrl = QUrl::fromLocalFile(QDir::cleanPath(absolutePath));
    return address;
}

OutsideAddress typed(const QString& text) {
    OutsideAddress address;
    address.kind = OutsideAddress::Kind::Typed;
    address.text = text;
    return address;
}

OutsideAddress fileUrlAddress(const QString& text) {
    QUrl url(text, QUrl::StrictMode);
    // file://localhost/x is the same file as file:///x; a file URL naming another host is a network share.
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        url.setHost(QString());
    if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty())
        return refused(QStringLiteral("not a local file address"));
    const QString path = url.toLocalFile();
    if (!QDir::isAbsolutePath(path))
        return refused(QStringLiteral("not a local file address"));
    return localFile(path);
}

} // namespace

QString OutsideAddress::handOffText() const {
    return kind == Kind::File ? fileUrl.toString(QUrl::FullyEncoded) : text;
}

OutsideAddress classifyOutsideAddress(const QString& argument, const QString& workingDir) {
    const QString text = argument.trimmed();
    if (text.isEmpty())
        return refused(QStringLiteral("empty address"));
    if (text.size() > kMaxOutsideAddressLength)
        return refused(QStringLiteral("address too long"));
    if (hasControlCharacters(text))
        return refused(QStringLiteral("control characters in the address"));

    static const QRegularExpression explicitScheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):"));
    const QRegularExpressionMatch match = explicitScheme.match(text);
    if (match.hasMatch()) {
        const QString scheme = match.captured(1).toLower();
        if (scheme == QLatin1String("file"))
            return fileUrlAddress(text);
        // "localhost:8080" and "example.org:8080/x" look like a scheme but are host and port: the user-input
        // conversion says which. Anything it keeps as another scheme (javascript:, data:, ruvo:, about:, ...) is
        // refused rather than searched, so a link can never run script or an internal command.
        const QUrl converted = QUrl::fromUserInput(text);
        const QString convertedScheme = converted.scheme();
        if (convertedScheme == QLatin1String("http") || convertedScheme == QLatin1String("https")) {
            if (converted.host().isEmpty())
                return refused(QStringLiteral("web address without a host"));
            return typed(text);
        }
        return refused(QStringLiteral("the scheme \"%1\" is not opened from other programs").arg(scheme));
    }

    if (QDir::isAbsolutePath(text))
        return localFile(text);
    const bool relativePath = text == QLatin1String(".") || text == QLatin1String("..") ||
                              text.startsWith(QLatin1String("./")) || text.startsWith(QLatin1String("../"));
    if (relativePath && workingDir.isEmpty())
        return refused(QStringLiteral("relative path without a working folder"));
    if (!workingDir.isEmpty()) {
        const QString path = QDir(workingDir).absoluteFilePath(text);
        if (relativePath || QFileInfo::exists(path))
            return localFile(path);
    }
    return typed(text);
}

QString windowRefusal(const OutsideAddress& address, bool normalWindow) {
    // A local page may read other local files and send them on; in a private or Onionize window that would tie the
    // user's own files to a session meant to leave no trace.
    if (address.kind == OutsideAddress::Kind::File && !normalWindow)
        return QStringLiteral("local files open only in a normal window");
    return {};
}

QUrl outsideAddressTarget(const OutsideAddress& address, bool normalWindow, bool httpsOnly,
                          const std::function<QUrl(const QString&)>& searchUrlFor, QString* reason) {
    switch (address.kind) {
    case OutsideAddress::Kind::Refused:
        *reason = address.reason;
        return {};
    case OutsideAddress::Kind::File:
        *reason = windowRefusal(address, normalWindow);
        return reason->isEmpty() ? address.fileUrl : QUrl();
    case OutsideAddress::Kind::Typed:
        break;
    }
    // The new-tab page stands for "nothing to show"; from outside that is a refusal, not an empty tab.
    const QUrl target = addressBarTarget(address.text, httpsOnly, QUrl(), searchUrlFor);
    if (target.isEmpty())
        *reason = QStringLiteral("nothing to open");
    return target;
}

QString printableAddress(const QString& address) {
    QString shown = address.left(80);
    for (QChar& c : shown) {
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f))
            c = QLatin1Char('?');
    }
    if (address.size() > 80)
        shown += QStringLiteral("...");
    return shown;
}

void reportRefusedAddress(const QString& address, const QString& reason) {
    std::fprintf(stderr, "Ruvo: not opened: %s (%s)\n", printableAddress(address).toLocal8Bit().constData(),
                 reason.toLocal8Bit().constData());
}
