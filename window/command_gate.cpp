/*
 * Decides which browser commands an internal page may run, and reads the command and the internal
 * page out of an address. mayRunCommand works only on plain facts that the tab gathers, partly
 * with commandOf and internalPageOf. It allows a command only for a main-frame request in a tab
 * apart, and only for the pairs of command and way that the requesting page offers.
 */
#include "window/command_gate.h"

bool mayRunCommand(const CommandRequest& request) {
    // These two checks come before the page is looked at, so a frame or a reachable tab is refused
    // whatever page it shows.
    if (!request.mainFrame || !request.tabApart)
        return false;
    const BrowserCommand command = request.command;
    const CommandWay way = request.way;
    switch (request.page) {
    case InternalPage::NewTab:
        return (command == BrowserCommand::Search && way == CommandWay::Form) ||
               (command == BrowserCommand::Unlock && way == CommandWay::Link) ||
               (command == BrowserCommand::Onionize && (way == CommandWay::Title || way == CommandWay::Link));
    case InternalPage::Blocked:
        return command == BrowserCommand::Settings && way == CommandWay::Link;
    case InternalPage::CertificateError:
        return (command == BrowserCommand::CertificateBack || command == BrowserCommand::CertificateProceed) &&
               way == CommandWay::Link;
    case InternalPage::Switching:
        return command == BrowserCommand::Onionize && way == CommandWay::PageLoad;
    case InternalPage::Other:
    case InternalPage::None:
        return false;
    }
    // Reached only by a page value outside the enumeration.
    return false;
}

BrowserCommand commandOf(const QUrl& url) {
    if (url.scheme() != QLatin1String("ruvo"))
        return BrowserCommand::None;
    // Any host not listed below, like any other scheme, gives None.
    const QString host = url.host(QUrl::FullyDecoded);
    if (host == QLatin1String("search"))
        return BrowserCommand::Search;
    if (host == QLatin1String("onionize"))
        return BrowserCommand::Onionize;
    if (host == QLatin1String("unlock"))
        return BrowserCommand::Unlock;
    if (host == QLatin1String("settings"))
        return BrowserCommand::Settings;
    if (host == QLatin1String("cert-back"))
        return BrowserCommand::CertificateBack;
    if (host == QLatin1String("cert-proceed"))
        return BrowserCommand::CertificateProceed;
    return BrowserCommand::None;
}

InternalPage internalPageOf(const QUrl& url) {
    if (url.scheme() != QLatin1String("qrc"))
        return InternalPage::None;
    // Only these four qrc paths name a page with commands. Any other qrc path gives Other, which
    // mayRunCommand always refuses.
    const QString path = url.path();
    if (path == QLatin1String("/newtab.html"))
        return InternalPage::NewTab;
    if (path == QLatin1String("/blocked.html"))
        return InternalPage::Blocked;
    if (path == QLatin1String("/cert-error.html"))
        return InternalPage::CertificateError;
    if (path == QLatin1String("/onionize.html"))
        return InternalPage::Switching;
    return InternalPage::Other;
}
