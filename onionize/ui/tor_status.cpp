#include "onionize/ui/tor_status.h"

#include "i18n/ui_text.h"
#include "onionize/port_owner.h"
#include "onionize/tor_control.h"
#include "onionize/tor_gate.h"
#include "onionize/tor_watch.h"
#include "window/window_motion.h"

#include <QLabel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>

namespace {

constexpr int kMaxProbeFailures = 10;
constexpr int kRetryMs = 3000;
constexpr int kFadeMs = 180;
// A new route is read once the reloaded page is in, or after this long when it never finishes.
constexpr int kReloadWaitMs = 20000;

QString exitDescription(const TorExitInfo& info) {
    QStringList about;
    for (const QString& part : {info.nickname, info.country, info.asName}) {
        if (!part.isEmpty())
            about << part;
    }
    return about.isEmpty() ? info.ip : info.ip + QStringLiteral(" (") + about.join(QStringLiteral(", ")) + u')';
}

} // namespace

TorStatus::TorStatus(QLabel* label, TorWatch* watch, std::function<QWebEngineView*()> currentView, QWidget* window)
    : QObject(window), m_label(label), m_watch(watch), m_currentView(std::move(currentView)) {
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &TorStatus::runProbe);
    if (m_watch)
        connect(m_watch, &TorWatch::holdingChanged, this, &TorStatus::onHoldingChanged);
}

QString TorStatus::currentHost() const {
    QWebEngineView* view = m_currentView ? m_currentView() : nullptr;
    if (!view)
        return QString();
    const QUrl url = view->url();
    if (!url.scheme().startsWith(QLatin1String("http")))
        return QString();
    return url.host(QUrl::FullyDecoded);
}

void TorStatus::startProbe() {
    if (m_probing)
        return;
    m_probing = true;
    m_probeFailures = 0;
    showStatus("torbar.checking");
    runProbe();
}

void TorStatus::runProbe() {
    // The probe goes to 127.0.0.1:9250 like the pages do: only while the verified Tor holds it. Until then it
    // waits for the watch to hold one again.
    if (!m_watch || !m_watch->holding() || !m_watch->checkNow())
        return;
    // Through a gate that asks the watch before each connection it opens to the port, so that a request sent again
    // by the network stack after Tor went away reaches nothing.
    if (!m_network) {
        m_gate = new TorGate(m_watch, TorSocksPort, this);
        m_network = makeTorNetwork(this, m_gate->port());
    }
    m_sent = true;
    probeTorExit(m_network, [this](const TorExitInfo& info) { onProbeResult(info); });
}

void TorStatus::onHoldingChanged(bool holding) {
    if (!holding) {
        m_retry.stop();
        return;
    }
    // A Tor that came back (a restart) is checked anew.
    if (!m_probing)
        startProbe();
    else if (!m_sent && !m_retry.isActive())
        runProbe();
}

void TorStatus::onProbeResult(const TorExitInfo& info) {
    m_sent = false;
    if (!info.ok && ++m_probeFailures < kMaxProbeFailures) {
        m_retry.start(kRetryMs);
        // Tor's own view tells at once what a hanging probe cannot: whether it has any way out right now.
        readCircuit();
        return;
    }
    m_probing = false;
    m_lastExit = info;
    Q_EMIT exitChecked(info);
    readCircuit();
    if (!info.ok)
        showStatus("torbar.fail", info.error);
    else if (info.isTor)
        showStatus("torbar.ok", exitDescription(info));
    else
        showStatus("torbar.nottor");
}

void TorStatus::readCircuit() {
    if (m_reading)
        return;
    fetchCircuit(nullptr);
}

void TorStatus::fetchCircuit(std::function<void(const TorControl::Circuit&)> then) {
    m_reading = true;
    Q_EMIT circuitReading();
    const QString host = currentHost();
    const QString exit = m_lastExit.ok && m_lastExit.isTor ? m_lastExit.ip : QString();
    TorControl::fetchCircuit(this, host, exit, [this, host, then](const TorControl::Circuit& circuit) {
        if (then && circuit.ok) {
            then(circuit);
            return;
        }
        m_reading = false;
        m_lastCircuit = circuit;
        m_circuitHost = host;
        if (!circuit.ok) {
            std::fprintf(stderr, "Ruvo: circuit unknown: %s\n", circuit.error.toLocal8Bit().constData());
            if (m_probing && circuit.errorKind == TorControl::ErrorNoCircuit)
                showStatus("torbar.nocircuit");
        }
        Q_EMIT circuitRead(circuit);
    });
}

void TorStatus::newRouteForSite() {
    if (m_reading)
        return;
    fetchCircuit([this](const TorControl::Circuit& circuit) {
        TorControl::closeCircuits(
            this, QStringList{circuit.id} + circuit.legIds, [this](bool closed, const QString& error) {
                m_reading = false;
                if (!closed)
                    std::fprintf(stderr, "Ruvo: new route failed: %s\n", error.toLocal8Bit().constData());
                reloadAndRead();
            });
    });
}

void TorStatus::reloadAndRead() {
    QWebEngineView* view = m_currentView ? m_currentView() : nullptr;
    if (!view || currentHost().isEmpty()) {
        readCircuit();
        return;
    }
    // The page's next requests build the new route; it is read once they went out.
    auto pending = std::make_shared<bool>(true);
    auto readOnce = [this, pending] {
        if (!*pending)
            return;
        *pending = false;
        readCircuit();
    };
    connect(view, &QWebEngineView::loadFinished, this, readOnce, Qt::SingleShotConnection);
    QTimer::singleShot(kReloadWaitMs, this, readOnce);
    view->reload();
}

void TorStatus::openCheckPage() {
    if (QWebEngineView* view = m_currentView ? m_currentView() : nullptr)
        view->load(exitCheckUrl(QStringLiteral("/")));
}

void TorStatus::watchView(QWebEngineView* view) {
    connect(view->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
            info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain)
            startProbe();
    });
}

void TorStatus::showStatus(const char* key, const QString& argument) {
    m_statusKey = key;
    m_statusArgument = argument;
    const QString text = argument.isNull() ? uiText(key) : uiText(key).arg(argument);
    if (m_label->text() == text)
        return;
    m_label->setText(text);
    // Only a result is faded in; the line says "checking" without ado.
    if (qstrcmp(key, "torbar.checking") != 0)
        fadeIn(m_label, kFadeMs, 0);
}

void TorStatus::retranslate() {
    if (!m_statusKey)
        return;
    m_label->setText(m_statusArgument.isNull() ? uiText(m_statusKey) : uiText(m_statusKey).arg(m_statusArgument));
}
