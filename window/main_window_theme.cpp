// Re-theming one window: the shell design, the page theme script, every themed widget and the open pages.

#include "window/main_window.h"

#include "theme/theme.h"
#include "web/browser_profile.h"

#include <QTabWidget>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

void MainWindow::applyTheme() {
    setStyleSheet(Theme::qss(shellStyleSheet()));
    for (BrowserProfile* profile : {m_profile.get(), m_secondProfile.get()}) {
        if (profile)
            installThemeScript(profile->webProfile());
    }
    reapplyThemedWidgets(this);
    if (!m_tabs)
        return; // at construction, before any widget exists
    for (int i = 0; i < m_tabs->count(); ++i) {
        auto* view = qobject_cast<QWebEngineView*>(m_tabs->widget(i));
        if (!view)
            continue;
        view->page()->setBackgroundColor(pageBackgroundColor(view->url()));
        view->setStyleSheet(Theme::qss(QStringLiteral("background:#0e0e0e;")));
        // Open internal pages switch at once; the profile script only reaches later loads.
        if (view->url().scheme() == QLatin1String("qrc"))
            view->page()->runJavaScript(themePageScript(), QWebEngineScript::ApplicationWorld);
    }
}
