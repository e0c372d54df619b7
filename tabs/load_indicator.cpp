/*
 * Mirrors the current tab's load on the bar and the reload button, with a dynamic property on each
 * view as the only store of progress. Signals from every watched view update that view's own
 * property. Only the current view's changes reach the widgets, and the button's click reads the
 * same property to choose between stop and reload.
 */
#include "tabs/load_indicator.h"

#include "i18n/ui_text.h"
#include "theme/theme.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QWebEngineView>

#include <algorithm>

LoadIndicator::LoadIndicator(QTabWidget* tabs, QProgressBar* loadBar, QPushButton* reloadButton, QObject* parent)
    : QObject(parent), m_tabs(tabs), m_loadBar(loadBar), m_reloadButton(reloadButton) {
    connect(m_reloadButton, &QPushButton::clicked, this, [this] {
        QWebEngineView* view = currentView();
        if (!view)
            return;
        if (view->property(kProgress).isValid())
            view->stop();
        else
            view->reload();
    });
}

QWebEngineView* LoadIndicator::currentView() const {
    return m_tabs ? qobject_cast<QWebEngineView*>(m_tabs->currentWidget()) : nullptr;
}

void LoadIndicator::watch(QWebEngineView* view) {
    connect(view, &QWebEngineView::loadStarted, this, [this, view] {
        view->setProperty(kProgress, 0);
        update(view);
    });
    connect(view, &QWebEngineView::loadProgress, this, [this, view](int progress) {
        view->setProperty(kProgress, progress);
        update(view);
    });
    connect(view, &QWebEngineView::loadFinished, this, [this, view] {
        // An invalid QVariant marks the view as idle, which hides the bar and brings back the
        // reload icon.
        view->setProperty(kProgress, QVariant());
        update(view);
    });
}

void LoadIndicator::update(QWebEngineView* view) {
    if (view != currentView())
        return;
    const QVariant progress = view ? view->property(kProgress) : QVariant();
    if (progress.isValid()) {
        // Raised to at least 8, so a load at 3 percent shows as 8.
        m_loadBar->setValue(std::max(progress.toInt(), kMinimumShown));
        m_loadBar->show();
    } else {
        m_loadBar->hide();
    }
    showStop(progress.isValid());
}

void LoadIndicator::showStop(bool stop) {
    // Progress arrives many times per load; the icon is only re-made when the mode changes.
    if (stop == m_stop)
        return;
    m_stop = stop;
    setThemedIcon(m_reloadButton, stop ? QStringLiteral(":/icons/stop.svg") : QStringLiteral(":/icons/reload.svg"));
    retranslate();
}

void LoadIndicator::retranslate() {
    const QString text = uiText(m_stop ? "stop" : "reload");
    m_reloadButton->setToolTip(text);
    m_reloadButton->setAccessibleName(text);
}
