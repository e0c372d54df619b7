#pragma once

// The window's extensions button: shown in a normal window while extensions are on and at least one runs; its
// menu lists the running extensions and opens their action popups, and leads to the settings to manage them.

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class BrowserProfile;
class ExtensionPopup;
class QAction;
class QPushButton;
class QWebEnginePage;
struct Settings;

class ExtensionsButton : public QObject {
    Q_OBJECT
public:
    /// `button` sits in the toolbar through `action`; `currentPage` answers the page of the current tab, which
    /// the popup's tabs calls reach. `privateWindow`: a private or Onionize window, where nothing of this shows.
    ExtensionsButton(QWidget* window, QPushButton* button, QAction* action, BrowserProfile* profile,
                     const Settings* settings, bool privateWindow, std::function<QWebEnginePage*()> currentPage);

    /// Shows or hides the button; a hidden button takes its open popup with it.
    void update();
    void showMenu();
    void openPopup(const QUrl& url);
    /// Deletes an open popup at once (the window does so before its profiles go).
    void closePopup();
    ExtensionPopup* popup() const;

Q_SIGNALS:
    void openUrlRequested(const QUrl& url);
    void manageRequested();

private:
    bool usable() const;

    QWidget* m_window;
    QPushButton* m_button;
    QAction* m_action;
    BrowserProfile* m_profile;
    const Settings* m_settings;
    bool m_private;
    std::function<QWebEnginePage*()> m_currentPage;
    QPointer<ExtensionPopup> m_popup;
    QString m_popupExtension; // the id of the extension whose popup is open
};
