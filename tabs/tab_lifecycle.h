#pragma once

// Background tabs in low-RAM mode: a sweep every few seconds freezes them (their scripts stop) and later discards
// them (their renderer memory goes; the page reloads when the tab is shown again), never deeper than the engine
// recommends for the page. Selecting a tab wakes it whether or not the mode is on.

#include <QObject>
#include <QPointer>
#include <QWebEnginePage>

#include <optional>

class QTabWidget;
class QTimer;
class QWebEngineView;

namespace TabSweep {

using State = QWebEnginePage::LifecycleState;

inline constexpr int kIntervalMs = 5000;
inline constexpr qint64 kDefaultFreezeMs = 20000;
inline constexpr qint64 kDefaultDiscardMs = 60000;

/// A delay given as text (an environment value): its integer value when it is one above 0, else `fallback`.
qint64 delayFromText(const QByteArray& text, qint64 fallback);
/// "RUVO_FREEZE_MS" and "RUVO_DISCARD_MS" as they are now, or their defaults.
qint64 freezeDelayMs();
qint64 discardDelayMs();

/// The state a background page should be put in after `hiddenMs` in the background, or none to leave it. A page
/// already due for discarding is discarded directly; the engine's recommendation is never exceeded.
std::optional<State> target(qint64 hiddenMs, State state, State recommended, qint64 freezeMs, qint64 discardMs);

} // namespace TabSweep

class TabLifecycle : public QObject {
    Q_OBJECT
public:
    /// The dynamic property of a tab's view: milliseconds since the epoch from which it counts as in the background.
    static constexpr char kHiddenSince[] = "ruvoHiddenSince";

    TabLifecycle(QTabWidget* tabs, QObject* parent);

    /// Low-RAM mode on: the sweep runs now and every five seconds. Off: it stops and frozen tabs wake; discarded
    /// ones stay so until they are shown.
    void apply(bool lowRamMode);
    void sweepBackgroundTabs();
    /// The tab of `view` became current: it no longer counts as hidden and its page becomes active (a discarded
    /// page reloads).
    static void wake(QWebEngineView* view);

private:
    QPointer<QTabWidget> m_tabs;
    QTimer* m_timer = nullptr;
    bool m_lowRamMode = false;
};
