// The one decision about browser commands, as plain facts: who asks, in which way, from which of the browser's pages,
// in a tab that another page can or cannot reach. No engine: the engine rows live in the internal-pages test.

#include "window/command_gate.h"

#include <QtTest>

namespace {

// The defaults describe a main-frame request in a tab that no other page can reach. Rows therefore
// pass tabApart or mainFrame only when that flag is what they test.
CommandRequest request(BrowserCommand command, CommandWay way, InternalPage page, bool tabApart = true,
                       bool mainFrame = true) {
    CommandRequest r;
    r.command = command;
    r.way = way;
    r.page = page;
    r.tabApart = tabApart;
    r.mainFrame = mainFrame;
    return r;
}

} // namespace

class TestCommandGate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decision_data();
    void decision();
    void commandNames_data();
    void commandNames();
    void pageNames_data();
    void pageNames();
};

// Each row pairs one request with whether mayRunCommand allows it. All allowed rows are in the
// first group, and most later rows change one fact of an allowed case. For example, "blocked
// page's settings by a form" differs from "blocked page's settings link" only in the way.
void TestCommandGate::decision_data() {
    QTest::addColumn<CommandRequest>("request");
    QTest::addColumn<bool>("runs");
    using C = BrowserCommand;
    using W = CommandWay;
    using P = InternalPage;
    // clang-format off
    // The browser's own pages, each in its own way.
    QTest::newRow("new-tab page's search form") << request(C::Search, W::Form, P::NewTab) << true;
    QTest::newRow("new-tab page's unlock pin") << request(C::Unlock, W::Link, P::NewTab) << true;
    QTest::newRow("new-tab page's Onionize switch") << request(C::Onionize, W::Title, P::NewTab) << true;
    QTest::newRow("new-tab page's Onionize link") << request(C::Onionize, W::Link, P::NewTab) << true;
    QTest::newRow("blocked page's settings link") << request(C::Settings, W::Link, P::Blocked) << true;
    QTest::newRow("certificate page's back link") << request(C::CertificateBack, W::Link, P::CertificateError) << true;
    QTest::newRow("certificate page's open anyway") << request(C::CertificateProceed, W::Link, P::CertificateError) << true;
    // Loading a page runs a command only for the switching page. Reaching that page by a link or
    // by a history step is refused below.
    QTest::newRow("switching page loaded by the browser") << request(C::Onionize, W::PageLoad, P::Switching) << true;
    // Typed by the user or loaded by the browser: a command is never an address to load.
    QTest::newRow("typed search") << request(C::Search, W::Typed, P::NewTab) << false;
    // Typing is refused whatever the page, even on the blocked page that offers Settings as a
    // link.
    QTest::newRow("typed Onionize") << request(C::Onionize, W::Typed, P::None) << false;
    QTest::newRow("typed settings on the blocked page") << request(C::Settings, W::Typed, P::Blocked) << false;
    // The blocked and certificate pages offer one thing each, as a link.
    QTest::newRow("blocked page asks for Onionize") << request(C::Onionize, W::Link, P::Blocked) << false;
    QTest::newRow("blocked page asks for a search") << request(C::Search, W::Form, P::Blocked) << false;
    QTest::newRow("blocked page asks for unlock") << request(C::Unlock, W::Link, P::Blocked) << false;
    QTest::newRow("blocked page's settings by a form") << request(C::Settings, W::Form, P::Blocked) << false;
    QTest::newRow("blocked page's settings by its title") << request(C::Settings, W::Title, P::Blocked) << false;
    QTest::newRow("certificate page asks for settings") << request(C::Settings, W::Link, P::CertificateError) << false;
    QTest::newRow("certificate page asks for Onionize") << request(C::Onionize, W::Link, P::CertificateError) << false;
    // Open anyway runs only as a link from the certificate page. The same command from the new-tab
    // page is refused.
    QTest::newRow("certificate page's open anyway by a form") << request(C::CertificateProceed, W::Form, P::CertificateError) << false;
    QTest::newRow("new-tab page asks to open a failed site") << request(C::CertificateProceed, W::Link, P::NewTab) << false;
    QTest::newRow("new-tab page asks for settings") << request(C::Settings, W::Link, P::NewTab) << false;
    QTest::newRow("new-tab page's search as a link") << request(C::Search, W::Link, P::NewTab) << false;
    QTest::newRow("explanation pages ask for Onionize") << request(C::Onionize, W::Link, P::Other) << false;
    QTest::newRow("switching page's Onionize by a link") << request(C::Onionize, W::Link, P::Switching) << false;
    // A web page, directly or as an internal page it cannot show.
    QTest::newRow("web page: Onionize") << request(C::Onionize, W::Link, P::None) << false;
    QTest::newRow("web page: search form") << request(C::Search, W::Form, P::None) << false;
    QTest::newRow("web page: title switch") << request(C::Onionize, W::Title, P::None) << false;
    QTest::newRow("web page: settings") << request(C::Settings, W::Link, P::None) << false;
    // Through a handle or an opener: the tab is one another page reaches.
    QTest::newRow("handle on the blocked page: settings") << request(C::Settings, W::Link, P::Blocked, false) << false;
    QTest::newRow("handle on the certificate page: open anyway") << request(C::CertificateProceed, W::Link, P::CertificateError, false) << false;
    QTest::newRow("opener of the new-tab page: Onionize") << request(C::Onionize, W::Link, P::NewTab, false) << false;
    QTest::newRow("opener of the new-tab page: search form") << request(C::Search, W::Form, P::NewTab, false) << false;
    QTest::newRow("reachable new-tab page's switch") << request(C::Onionize, W::Title, P::NewTab, false) << false;
    QTest::newRow("reachable tab loads the switching page") << request(C::Onionize, W::PageLoad, P::Switching, false) << false;
    // Redirects, history steps, reloads, frames and ways the engine does not name.
    QTest::newRow("redirect while the new-tab page shows") << request(C::Search, W::Redirect, P::NewTab) << false;
    QTest::newRow("redirect while the blocked page shows") << request(C::Settings, W::Redirect, P::Blocked) << false;
    QTest::newRow("step back onto the switching page") << request(C::Onionize, W::History, P::Switching) << false;
    QTest::newRow("reload with a command") << request(C::Onionize, W::Reload, P::NewTab) << false;
    QTest::newRow("other way from the new-tab page") << request(C::Search, W::Other, P::NewTab) << false;
    // These keep every other fact of an allowed row but come from a sub-frame, and are refused.
    QTest::newRow("frame of the new-tab page") << request(C::Search, W::Form, P::NewTab, true, false) << false;
    QTest::newRow("frame of the blocked page") << request(C::Settings, W::Link, P::Blocked, true, false) << false;
    // BrowserCommand::None is refused even with a way and a page that would let a real command
    // run.
    QTest::newRow("no command") << request(C::None, W::Link, P::NewTab) << false;
    // clang-format on
}

// mayRunCommand receives the whole request and returns the verdict compared with the row.
void TestCommandGate::decision() {
    QFETCH(CommandRequest, request);
    QFETCH(bool, runs);
    QCOMPARE(mayRunCommand(request), runs);
}

// commandOf takes the command from the host of a ruvo URL.
void TestCommandGate::commandNames_data() {
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<BrowserCommand>("command");
    auto row = [](const char* name, const char* url, BrowserCommand command) {
        QTest::newRow(name) << QUrl(QString::fromLatin1(url)) << command;
    };
    row("search", "ruvo://search?q=x", BrowserCommand::Search);
    row("Onionize", "ruvo://onionize", BrowserCommand::Onionize);
    row("unlock", "ruvo://unlock", BrowserCommand::Unlock);
    row("settings", "ruvo://settings", BrowserCommand::Settings);
    row("certificate back", "ruvo://cert-back", BrowserCommand::CertificateBack);
    row("certificate proceed", "ruvo://cert-proceed", BrowserCommand::CertificateProceed);
    row("upper case host is read lower case", "ruvo://ONIONIZE", BrowserCommand::Onionize);
    row("encoded host", "ruvo://%6Fnionize", BrowserCommand::Onionize);
    row("unknown host", "ruvo://shutdown", BrowserCommand::None);
    // Only an exact host name matches; a longer host that starts with a command name is no
    // command.
    row("host with a suffix", "ruvo://onionize.example", BrowserCommand::None);
    // ruvo:onionize has no authority part, so onionize is the path and the host is empty.
    row("command as a path", "ruvo:onionize", BrowserCommand::None);
    // The same host under another scheme is no command.
    row("other scheme", "https://onionize/", BrowserCommand::None);
}

void TestCommandGate::commandNames() {
    QFETCH(QUrl, url);
    QFETCH(BrowserCommand, command);
    QCOMPARE(commandOf(url), command);
}

// internalPageOf identifies pages by the qrc scheme and the path. The query and the fragment do
// not change the result.
void TestCommandGate::pageNames_data() {
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<InternalPage>("page");
    auto row = [](const char* name, const char* url, InternalPage page) {
        QTest::newRow(name) << QUrl(QString::fromLatin1(url)) << page;
    };
    row("new-tab page", "qrc:/newtab.html", InternalPage::NewTab);
    row("new-tab page with Onionize on", "qrc:/newtab.html#onion", InternalPage::NewTab);
    row("blocked page", "qrc:/blocked.html?url=x&host=y&why=user", InternalPage::Blocked);
    row("certificate page", "qrc:/cert-error.html?host=bad.test&id=1", InternalPage::CertificateError);
    row("switching page", "qrc:/onionize.html", InternalPage::Switching);
    // A qrc page that is none of the four named ones is Other, which the decision table refuses
    // for Onionize.
    row("explanation page", "qrc:/about-filter.html", InternalPage::Other);
    // The path alone is not enough: the same file name served over https is a web page.
    row("web page with the same path", "https://example.org/newtab.html", InternalPage::None);
    row("blank", "about:blank", InternalPage::None);
}

void TestCommandGate::pageNames() {
    QFETCH(QUrl, url);
    QFETCH(InternalPage, page);
    QCOMPARE(internalPageOf(url), page);
}

// QTEST_GUILESS_MAIN starts only a QCoreApplication. That is enough for functions that read URLs
// and request fields.
QTEST_GUILESS_MAIN(TestCommandGate)

#include "tst_command_gate.moc"
