/*
 * Moves the background tabs of a tab widget through freeze and discard steps while low-RAM mode is
 * on, driven by a repeating timer that calls the sweep. The first sweep that finds a view in the
 * background stamps it with the time, and later sweeps give target the elapsed time, the page's
 * state and the engine's recommendation to choose a new state. The stamp lives as a dynamic
 * property on the view, so apply, the sweep and wake share it; wake and turning the mode off clear
 * it.
 */
#include "tabs/tab_lifecycle.h"

#include <QDateTime>
#include <QTabWidget>
#include <QTimer>
#include <QWebEngineView>

qint64 TabSweep::delayFromText(const QByteArray& text, qint64 fallback) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // Text that is not a base-10 integer, or is zero or negative, gives the fallback: "abc", "0"
    // and "-5" all give it, while "15000" gives 15000.
    return ok && value > 0 ? value : fallback;
}

qint64 TabSweep::freezeDelayMs() {
    return delayFromText(qgetenv("RUVO_FREEZE_MS"), kDefaultFreezeMs);
}

qint64 TabSweep::discardDelayMs() {
    return delayFromText(qgetenv("RUVO_DISCARD_MS"), kDefaultDiscardMs);
}

std::optional<TabSweep::State> TabSweep::target(qint64 hiddenMs, State state, State recommended, qint64 freezeMs,
                                                qint64 discardMs) {
    // Discarding is checked first, so a page hidden past discardMs can go straight from Active to
    // Discarded: with the defaults, 70000 ms hidden and a Discarded recommendation give Discarded
    // even when the page was never frozen.
    if (hiddenMs >= discardMs && state != State::Discarded && recommended == State::Discarded)
        return State::Discarded;
    // Only an Active page is frozen, and only when the engine recommends at least Frozen, so a
    // page that is already frozen is left alone until its discard is due.
    if (hiddenMs >= freezeMs && state == State::Active && recommended != State::Active)
        return State::Frozen;
    return std::nullopt;
}

TabLifecycle::TabLifecycle(QTabWidget* tabs, QObject* parent) : QObject(parent), m_tabs(tabs) {}

void TabLifecycle::apply(bool lowRamMode) {
    m_lowRamMode = lowRamMode;
    if (lowRamMode) {
        // The timer is created once and reused by later calls to apply(true).
        if (!m_timer) {
            m_timer = new QTimer(this);
            m_timer->setInterval(TabSweep::kIntervalMs);
            connect(m_timer, &QTimer::timeout, this, &TabLifecycle::sweepBackgroundTabs);
        }
        m_timer->start();
        sweepBackgroundTabs();
        return;
    }
    if (m_timer)
        m_timer->stop();
    if (!m_tabs)
        return;
    for (int i = 0; i < m_tabs->count(); ++i) {
        auto* view = qobject_cast<QWebEngineView*>(m_tabs->widget(i));
        if (!view)
            continue;
        // Clearing the stamp makes counting start again at the first sweep after the mode is
        // turned on again.
        view->setProperty(kHiddenSince, QVariant());
        if (view->page()->lifecycleState() == TabSweep::State::Frozen)
            view->page()->setLifecycleState(TabSweep::State::Active);
    }
}

void TabLifecycle::sweepBackgroundTabs() {
    if (!m_tabs || !m_lowRamMode)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The delays are read from the environment on each sweep, so a change to those variables takes
    // effect at the next sweep.
    const qint64 freezeMs = TabSweep::freezeDelayMs();
    const qint64 discardMs = TabSweep::discardDelayMs();
    const QWidget* current = m_tabs->currentWidget();
    for (int i = 0; i < m_tabs->count(); ++i) {
        auto* view = qobject_cast<QWebEngineView*>(m_tabs->widget(i));
        if (!view || view == current)
            continue;
        // A tab starts counting at the first sweep that finds it in the background.
        const QVariant since = view->property(kHiddenSince);
        if (!since.isValid()) {
            view->setProperty(kHiddenSince, now);
            continue;
        }
        QWebEnginePage* page = view->page();
        // A view stamped at 1000 with now at 26000 has been hidden 25000 ms, which is past the
        // default freeze delay of 20000.
        const auto state = TabSweep::target(now - since.toLongLong(), page->lifecycleState(), page->recommendedState(),
                                            freezeMs, discardMs);
        if (state)
            page->setLifecycleState(*state);
    }
}

void TabLifecycle::wake(QWebEngineView* view) {
    view->setProperty(kHiddenSince, QVariant());
    if (view->page()->lifecycleState() != TabSweep::State::Active)
        view->page()->setLifecycleState(TabSweep::State::Active);
}
