#pragma once

#include <QUrl>

/// The browser's commands. Internal pages ask for them with "ruvo:" addresses (the host names the command) or, for
/// the new-tab page's Onionize switch, with their title; loading the switching page asks for Onionize as well.
enum class BrowserCommand { None, Search, Onionize, Unlock, Settings, CertificateBack, CertificateProceed };

/// How a request reached the tab, as far as the engine tells. A link the user clicks and a script that sets
/// location arrive alike (a link), and so does a navigation that another window starts through a handle on the tab.
enum class CommandWay { Typed, Link, Form, Title, PageLoad, History, Reload, Redirect, Other };

/// The browser's own pages, by what they may ask for.
enum class InternalPage { None, NewTab, Blocked, CertificateError, Switching, Other };

/// Everything the decision looks at: plain facts that the tab gathers from the engine.
struct CommandRequest {
    BrowserCommand command = BrowserCommand::None;
    CommandWay way = CommandWay::Other;
    bool mainFrame = false;
    /// The internal page the request comes from: one the browser loaded into this tab and that has been shown (for
    /// PageLoad, the page being loaded); None for a web page or an internal page still loading.
    InternalPage page = InternalPage::None;
    /// No other page can script or steer the tab: the browser made its page object, no page asked for it as a
    /// window, and it has opened no window itself.
    bool tabApart = false;
};

/// Whether a request may run its command. The right belongs only to a tab that no other page can reach, showing an
/// internal page that the browser loaded, and covers only what that page offers in the way it offers it: the new-tab
/// page its search form, its pins' unlock link and its Onionize switch; the blocked page its settings link; the
/// certificate page its two links; the switching page its own load. The blocked and certificate pages let their
/// links go only on a click of the user, which they check themselves: no one else can run script in a tab apart.
/// What the browser loads on its own ("typed") never runs a command, nor does a frame, a redirect or a step through
/// the history.
[[nodiscard]] bool mayRunCommand(const CommandRequest& request);

/// The command a "ruvo:" address asks for (the host, compared exactly); None for any other address.
BrowserCommand commandOf(const QUrl& url);
/// Which internal page an address shows; None for an address that is not one of the browser's pages.
InternalPage internalPageOf(const QUrl& url);
