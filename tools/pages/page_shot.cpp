// Shows one of the browser's own pages the way a tab shows it (theme script of the profile, the shell's language
// script after the load) and saves a PNG of it. Used by scripts/page-shots.sh under Xvfb. RUVO_SHOT_SCRIPT, when
// set, is run in the page after the language script (for example the shell's pin script with a few rows).
// Usage: ruvo-page-shot OUTPUT.png URL [ruvo|system|light] [en|de|fr|it|zh] [scroll offset in pixels]

#include "i18n/ui_text.h"
#include "theme/theme.h"
#include "window/main_window.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.png URL [ruvo|system|light] [en|de|fr|it|zh] [scroll]\n", argv[0]);
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    const QUrl url(QString::fromLocal8Bit(argv[2]));
    setActiveTheme(argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("ruvo"));
    setUiLanguage(argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("en"));

    QWebEngineProfile profile;
    installThemeScript(&profile);
    QWebEngineView view;
    auto* page = new QWebEnginePage(&profile, &view);
    page->setBackgroundColor(themeBackgroundColor());
    view.setPage(page);
    view.setGeometry(0, 0, 1280, 800);
    view.show();

    int status = 1;
    QObject::connect(page, &QWebEnginePage::loadFinished, &view, [&](bool ok) {
        if (!ok) {
            std::fprintf(stderr, "Ruvo: %s did not load\n", argv[2]);
            app.exit(1);
            return;
        }
        page->runJavaScript(MainWindow::langScript());
        if (const QString extra = qEnvironmentVariable("RUVO_SHOT_SCRIPT"); !extra.isEmpty())
            page->runJavaScript(extra);
        if (argc > 5)
            page->runJavaScript(QStringLiteral("window.scrollTo(0, %1)").arg(QString::fromLocal8Bit(argv[5]).toInt()));
        // Past the entrance animation and while the first quote bubble is up.
        QTimer::singleShot(1800, &view, [&] {
            const QPixmap shot = view.screen()->grabWindow(view.winId());
            status = !shot.isNull() && shot.save(output, "PNG") ? 0 : 1;
            if (status != 0)
                std::fprintf(stderr, "Ruvo: could not save %s\n", argv[1]);
            app.exit(status);
        });
    });
    page->load(url);
    QTimer::singleShot(30000, &app, [&] { app.exit(1); });
    app.exec();
    // The page goes before its profile.
    delete page;
    return status;
}
