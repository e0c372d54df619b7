#pragma once

#include <QPointer>
#include <QWebEnginePage>

class MainWindow;

/// The page of one tab. It sees every navigation first: internal "ruvo:" commands are answered by the shell and
/// never reach the engine.
class RuvoPage : public QWebEnginePage {
    Q_OBJECT
public:
    RuvoPage(QWebEngineProfile* profile, MainWindow* window, QObject* parent);

    MainWindow* window() const { return m_window; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    QPointer<MainWindow> m_window;
};
