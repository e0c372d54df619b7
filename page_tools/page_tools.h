#pragma once

#include <QObject>

#include <functional>

class FindBar;
class FullscreenController;
class PagePrinter;
class QMainWindow;
class QShortcut;
class QTabWidget;
class QUrl;
class QWebEngineView;

/// The page tools of a window: find in page, printing, the page's context menu and full screen, with their
/// keyboard shortcuts ("Ctrl+F", Escape, "F11", "Ctrl+P" for a PDF, "Ctrl+Shift+P" for the system print dialog).
/// The window places the find bar, attaches every new tab and opens the links the menu asks for.
class PageTools : public QObject {
    Q_OBJECT
public:
    /// `pdfFolder` answers the folder printed PDFs go to.
    PageTools(QMainWindow* window, QTabWidget* tabs, std::function<QString()> pdfFolder);

    /// The find bar (object name "findBar"), hidden until "Ctrl+F".
    FindBar* findBar() const { return m_findBar; }
    FullscreenController* fullscreen() const { return m_fullscreen; }
    /// Wires a new tab's view: its context menu.
    void attach(QWebEngineView* view);
    /// Wires the page the view shows (again whenever it gets a new one): full screen.
    void attachPage(QWebEngineView* view);
    void retranslate();

    /// Escape: leaves full screen; else closes the find bar; else stops the current page's load; else the key
    /// goes on to the focused widget (a page's own dialog, for example).
    void escape();
    /// "Ctrl+P": the current page as a new PDF file in the PDF folder.
    void printToPdf();
    /// "Ctrl+Shift+P": the system's print dialog, or a PDF where the system has no printer.
    void printWithDialog();

Q_SIGNALS:
    void openInNewTabRequested(const QUrl& url);
    /// A printed PDF was written (ok) or could not be.
    void pdfSaved(const QString& path, bool ok);

private:
    QWebEngineView* currentView() const;

    QMainWindow* m_window;
    QTabWidget* m_tabs;
    std::function<QString()> m_pdfFolder;
    FindBar* m_findBar = nullptr;
    PagePrinter* m_printer = nullptr;
    FullscreenController* m_fullscreen = nullptr;
    QShortcut* m_escape = nullptr;
};
