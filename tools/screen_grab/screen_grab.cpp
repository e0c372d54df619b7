// Saves the whole X screen as a PNG: used by scripts/screenshot.sh, which runs the browser under Xvfb.
// Usage: ruvo-screen-grab OUTPUT.png [WIDTHxHEIGHT+X+Y]

#include <QGuiApplication>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>

#include <cstdio>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    // A missing output path exits with 2, apart from the status 1 of a failed grab or write.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [WxH+X+Y]\n", argv[0]);
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "Ruvo: no screen to grab\n");
        return 1;
    }
    // Window id 0 grabs the whole screen, which on X is the root window.
    QPixmap shot = screen->grabWindow(0);
    if (argc > 2) {
        static const QRegularExpression geometry(QStringLiteral("^(\\d+)x(\\d+)\\+(\\d+)\\+(\\d+)$"));
        const auto m = geometry.match(QString::fromLocal8Bit(argv[2]));
        // An argument not in the WxH+X+Y form is ignored and the whole screen is kept.
        // "800x600+60+50" copies an 800 by 600 area whose corner is at x 60, y 50.
        if (m.hasMatch())
            shot =
                shot.copy(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
    }
    // A null pixmap means the grab failed; either that or a failed save gives status 1.
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "Ruvo: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
