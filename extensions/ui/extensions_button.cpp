/*
 * Ties the toolbar's extensions button to the profile's running extensions. A click builds a fresh
 * menu from activeExtensions, and its entries open an ExtensionPopup. update keeps the action's
 * visibility and any open popup in step with the running set. Only one popup is open at a time. It
 * is held by a QPointer, so a popup that deleted itself on close reads as null. m_popupExtension
 * records the host of its URL for comparison with extension ids. New-window requests from both the
 * host and the popup are forwarded as openUrlRequested.
 */
#include "extensions/ui/extensions_button.h"

#include "extensions/ui/extension_popup.h"
#include "i18n/ui_text.h"
#include "storage/settings.h"
#include "web/browser_profile.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QWebEngineProfile>

#include <algorithm>

ExtensionsButton::ExtensionsButton(QWidget* window, QPushButton* button, QAction* action, BrowserProfile* profile,
                                   const Settings* settings, bool privateWindow,
                                   std::function<QWebEnginePage*()> currentPage)
    : QObject(window), m_window(window), m_button(button), m_action(action), m_profile(profile), m_settings(settings),
      m_private(privateWindow), m_currentPage(std::move(currentPage)) {
    connect(m_button, &QPushButton::clicked, this, &ExtensionsButton::showMenu);
    if (ExtensionHost* host = m_profile->extensionHost())
        connect(host, &ExtensionHost::openUrlRequested, this, &ExtensionsButton::openUrlRequested);
}

bool ExtensionsButton::usable() const {
    return !m_private && m_profile->supportsExtensions();
}

void ExtensionsButton::update() {
    // When the button is unusable or extensions are off, the list is empty, so the action hides
    // and any open popup finds no match and closes.
    const QList<ExtensionInfo> active =
        usable() && m_settings->extensionsOn ? m_profile->activeExtensions() : QList<ExtensionInfo>();
    m_action->setVisible(!active.isEmpty());
    if (!m_popup)
        return;
    // An open popup goes with the button, and when its extension stopped running.
    const bool stillRuns = std::any_of(active.cbegin(), active.cend(), [this](const ExtensionInfo& extension) {
        return extension.id == m_popupExtension;
    });
    if (!stillRuns)
        closePopup();
}

void ExtensionsButton::showMenu() {
    if (!usable())
        return;
    QMenu menu(m_window);
    const QList<ExtensionInfo> active = m_profile->activeExtensions();
    for (const ExtensionInfo& extension : active) {
        const QString label = extension.name.isEmpty() ? extension.id : extension.name;
        QAction* entry = menu.addAction(label);
        const QUrl url = extension.actionPopupUrl;
        // An extension without a popup URL still appears, as a disabled entry with explanatory
        // text.
        if (url.isEmpty()) {
            entry->setEnabled(false);
            entry->setText(uiText("ext.nopopup").arg(label));
        } else {
            // The URL is captured by value because the extension list is local to this call.
            connect(entry, &QAction::triggered, this, [this, url] { openPopup(url); });
        }
    }
    if (!active.isEmpty())
        menu.addSeparator();
    connect(menu.addAction(uiText("ext.manage")), &QAction::triggered, this, &ExtensionsButton::manageRequested);
    // exec blocks until the menu closes; it opens at the button's bottom-left corner.
    menu.exec(m_button->mapToGlobal(QPoint(0, m_button->height())));
}

void ExtensionsButton::openPopup(const QUrl& url) {
    if (!usable() || !url.isValid())
        return;
    // This replaces any earlier popup, so at most one is open.
    closePopup();
    auto* popup = new ExtensionPopup(m_window, m_profile->webProfile(), m_button);
    connect(popup, &ExtensionPopup::openUrlRequested, this, &ExtensionsButton::openUrlRequested);
    if (ExtensionHost* host = m_profile->extensionHost())
        host->attachPopup(popup->page(), m_currentPage ? m_currentPage() : nullptr);
    m_popup = popup;
    // The URL's host is taken as the extension id, which update and the accessible-name loop
    // compare against.
    m_popupExtension = url.host();
    // A frameless popup has no title to read out: the reader names it after its extension.
    const QList<ExtensionInfo> active = m_profile->activeExtensions();
    for (const ExtensionInfo& extension : active) {
        if (extension.id == m_popupExtension)
            popup->setAccessibleName(extension.name.isEmpty() ? extension.id : extension.name);
    }
    popup->open(url);
}

ExtensionPopup* ExtensionsButton::popup() const {
    return m_popup;
}

void ExtensionsButton::closePopup() {
    // Deleting null does nothing, and the QPointer clears itself afterwards.
    delete m_popup.data();
}
