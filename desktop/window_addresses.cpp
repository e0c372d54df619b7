/*
 * Connects outside addresses with a MainWindow. The free functions serve a starting process: they
 * filter command-line arguments into hand-off form and try to pass them to a running window
 * through the address socket. WindowAddresses, owned by its window, may run an AddressServer, and
 * opens initial or received addresses in new tabs, classifying each again with an empty working
 * folder, since hand-off text is already a file URL or plain text.
 */
#include "desktop/window_addresses.h"

#include "desktop/address_socket.h"
#include "desktop/outside_address.h"
#include "window/main_window.h"

#include <QApplication>
#include <QTabWidget>
#include <QWebEngineView>

#include <cstdio>

QStringList commandLineOutsideAddresses(const QStringList& addressArguments, const QString& workingDir,
                                        bool normalWindow) {
    QStringList accepted;
    for (const QString& argument : addressArguments) {
        const OutsideAddress address = classifyOutsideAddress(argument, workingDir);
        // A refused address carries its own reason; an accepted one may still be refused for this
        // kind of window, such as a local file for a window that is not normal.
        const QString refusal =
            address.kind == OutsideAddress::Kind::Refused ? address.reason : windowRefusal(address, normalWindow);
        if (!refusal.isEmpty())
            reportRefusedAddress(argument, refusal);
        else
            accepted.append(address.handOffText());
    }
    return accepted;
}

bool handOffToRunningWindow(const QStringList& addresses) {
    if (addresses.isEmpty())
        return false;
    QString reason;
    // Failed is printed so the user sees why this process opens the addresses itself; NoWindow is
    // the quiet case.
    switch (handOffAddresses(addresses, addressSocketPath(), &reason)) {
    case HandOff::Delivered:
        return true;
    case HandOff::Failed:
        std::fprintf(stderr, "Ruvo: the running window did not take the addresses (%s); opening them here\n",
                     reason.toLocal8Bit().constData());
        return false;
    case HandOff::NoWindow:
        return false;
    }
    return false;
}

WindowAddresses::WindowAddresses(MainWindow* window, bool listen) : QObject(window), m_window(window) {
    if (!listen)
        return;
    // Parented to this object, which is a child of the window, so the server lives and dies with
    // the window.
    m_server = new AddressServer(QString(), this);
    QString reason;
    if (!m_server->listen(&reason)) {
        // Only one window receives addresses; this one still browses normally.
        std::fprintf(stderr, "Ruvo: this window does not receive addresses from other programs: %s\n",
                     reason.toLocal8Bit().constData());
        return;
    }
    connect(m_server, &AddressServer::addressesReceived, this, &WindowAddresses::onReceived);
}

WindowAddresses::~WindowAddresses() = default;

bool WindowAddresses::isListening() const {
    return m_server && m_server->isListening();
}

void WindowAddresses::openInitial(const QStringList& addresses) {
    if (!m_window)
        return;
    // The first tab is remembered only when it is the lone tab, and closed only when at least one
    // address opened, so a start whose addresses all fail still keeps a tab.
    QWidget* firstTab = m_window->tabs()->count() == 1 ? m_window->tabs()->widget(0) : nullptr;
    if (open(addresses) > 0 && firstTab) {
        // Looked up again by widget because opening tabs can shift indexes.
        const int index = m_window->tabs()->indexOf(firstTab);
        if (index >= 0)
            m_window->closeTab(index);
    }
}

int WindowAddresses::open(const QStringList& addresses) {
    if (!m_window)
        return 0;
    // A window that is neither isAnon nor isTor counts as normal for the local-file rule.
    const bool normalWindow = !m_window->isAnon() && !m_window->isTor();
    const auto searchUrlFor = [this](const QString& text) {
        return m_window->searchUrlFor(text);
    };
    int opened = 0;
    for (const QString& text : addresses) {
        QString reason;
        // The empty working folder resolves no relative paths; the sending process already turned
        // them into file URLs.
        const QUrl target = outsideAddressTarget(classifyOutsideAddress(text, QString()), normalWindow,
                                                 m_window->settings().httpsOnly, searchUrlFor, &reason);
        if (target.isEmpty()) {
            reportRefusedAddress(text, reason);
            continue;
        }
        m_window->openInNewTab(target);
        ++opened;
    }
    return opened;
}

void WindowAddresses::onReceived(const QStringList& addresses) {
    // Nothing is raised when no address opened, so a refused hand-off leaves the window where it
    // is.
    if (open(addresses) == 0 || !m_window)
        return;
    // The user clicked a link elsewhere and expects to see it: bring the window forward.
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
    // Window managers may keep another program's focus; then the window at least asks for attention.
    QApplication::alert(m_window);
}
