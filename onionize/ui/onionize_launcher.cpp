/*
 * Carries out the onion toggle for one window. A window that does not browse through Tor verifies
 * the Tor bundle and the SOCKS port, and on success starts its own executable detached with
 * "--anon" "--tor" and an environment naming the bundle and the search template. An Onionize
 * window closes itself instead, and the flag given at construction fixes which of the two toggle()
 * does. A failed check shows a warning and emits openRefused(), while a failed start only shows a
 * warning.
 */
#include "onionize/ui/onionize_launcher.h"

#include "i18n/ui_text.h"
#include "onionize/onionize_os.h"
#include "onionize/port_owner.h"
#include "onionize/tor_bundle.h"
#include "platform/test_seam.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <QWidget>

OnionizeLauncher::OnionizeLauncher(QWidget* window, bool onionWindow, std::function<int()> tabCount,
                                   std::function<QString()> searchTemplate)
    : QObject(window), m_window(window), m_onionWindow(onionWindow), m_tabCount(std::move(tabCount)),
      m_searchTemplate(std::move(searchTemplate)) {}

void OnionizeLauncher::toggle() {
    if (m_onionWindow)
        turnOff();
    else
        openOnionizeWindow();
}

bool OnionizeLauncher::openOnionizeWindow() {
    // The bundle and port checks run synchronously, so the wait cursor covers them and is restored
    // before any dialog appears.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TorBundleCheck check = verifyTorBundle();
    const bool passed = check.status == TorBundleStatus::Passed;
    QString reason;
    // The port is checked only once the bundle has passed. A failed bundle counts the port as
    // free, so the dialog below reports the bundle rather than the port.
    const int port = passed ? checkSocksPort(check, &reason) : int(TorPortFree);
    QApplication::restoreOverrideCursor();

    if (!passed || port == TorPortForeign) {
        QMessageBox box(QMessageBox::Warning, uiText("integrity.title"),
                        uiText(passed ? "integrity.port" : "integrity.body.fetch"), QMessageBox::Ok, m_window);
        box.setInformativeText(passed ? reason : integrityReport(check));
        box.exec();
        Q_EMIT openRefused();
        return false;
    }

    // A test program names a stand-in here; the shipped program always starts itself.
    QString program = testSeam("onionize.program");
    if (program.isEmpty())
        program = ownExecutablePath();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("RUVO_TOR_DIR"), check.bundlePath);
    environment.insert(QStringLiteral("RUVO_SEARCH"), m_searchTemplate());
    QProcess child;
    child.setProgram(program);
    child.setArguments({QStringLiteral("--anon"), QStringLiteral("--tor")});
    child.setProcessEnvironment(environment);
    // startDetached lets the child outlive this window. An empty program path is reported the same
    // way as a start that failed.
    if (program.isEmpty() || !child.startDetached()) {
        QMessageBox::warning(m_window, uiText("onionize"), uiText("onion.start.fail").arg(program));
        return false;
    }
    return true;
}

bool OnionizeLauncher::turnOff() {
    if (m_tabCount() > 1) {
        const auto answer = QMessageBox::question(m_window, uiText("onion.off.title"), uiText("onion.off.body"),
                                                  QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes);
        if (answer != QMessageBox::Yes)
            return false;
    }
    // Closing from inside an engine callback (the page's switch) would pull the page out from under it.
    QTimer::singleShot(0, m_window, &QWidget::close);
    return true;
}
