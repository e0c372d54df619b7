#include "tabs/tab_features.h"

#include "i18n/ui_text.h"
#include "tabs/load_indicator.h"
#include "tabs/tab_lifecycle.h"
#include "theme/theme.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QShortcut>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QWebEngineView>

TabFeatures::TabFeatures(QTabWidget* tabs, std::function<QWebEngineView*()> newTab, std::function<void(int)> closeTab,
                         QProgressBar* loadBar, QPushButton* reloadButton, QWidget* window)
    : QObject(window), m_host{tabs, std::move(newTab), std::move(closeTab)} {
    m_lifecycle = new TabLifecycle(m_host.tabs, this);
    m_loads = new LoadIndicator(m_host.tabs, loadBar, reloadButton, this);
    QTabBar* bar = m_host.tabs->tabBar();
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar, &QWidget::customContextMenuRequested, this, &TabFeatures::showTabMenu);
    bar->installEventFilter(this);
    buildShortcuts(window);
}

void TabFeatures::buildShortcuts(QWidget* window) {
    auto bind = [this, window](const QKeySequence& keys, auto action) {
        auto* shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    bind(QKeySequence(QStringLiteral("Ctrl+Shift+T")), [this] { reopenClosedTab(); });
    for (int number = 1; number <= 9; ++number)
        bind(QKeySequence(QStringLiteral("Ctrl+%1").arg(number)), [this, number] { selectTabByNumber(number); });
}

QWebEngineView* TabFeatures::viewAt(int index) const {
    return qobject_cast<QWebEngineView*>(m_host.tabs->widget(index));
}

void TabFeatures::watch(QWebEngineView* view) {
    m_loads->watch(view);
}

void TabFeatures::watchPage(QWebEngineView* view) {
    // The page's own signal: a view that loses its page reports an empty address, and asking it for its page then
    // would make a new one.
    QWebEnginePage* page = view->page();
    connect(page, &QWebEnginePage::urlChanged, this,
            [page](const QUrl& url) { page->setBackgroundColor(pageBackgroundColor(url)); });
}

void TabFeatures::currentChanged(QWebEngineView* current) {
    if (current)
        TabLifecycle::wake(current);
    m_loads->update(current);
}

void TabFeatures::tabClosing(int index) {
    if (QWebEngineView* view = viewAt(index))
        m_closed.remember(view, index);
}

void TabFeatures::applyLowRamMode(bool on) {
    m_lifecycle->apply(on);
}

void TabFeatures::forgetClosedTabs() {
    m_closed.clear();
}

void TabFeatures::retranslate() {
    m_loads->retranslate();
    nameTabBarButtons();
}

void TabFeatures::nameTabBarButtons() {
    // The toolkit names the tab bar's buttons once, in the language of the moment; this keeps them in the window's.
    QTabBar* bar = m_host.tabs->tabBar();
    for (const auto& [object, text] :
         {std::pair{"ScrollLeftButton", "Scroll Left"}, {"ScrollRightButton", "Scroll Right"}}) {
        if (auto* button = bar->findChild<QToolButton*>(QLatin1String(object), Qt::FindDirectChildrenOnly))
            button->setAccessibleName(QCoreApplication::translate("QTabBar", text));
    }
    const auto side =
        QTabBar::ButtonPosition(bar->style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, bar));
    const QString text = uiText("tab.close");
    for (int i = 0; i < bar->count(); ++i) {
        QWidget* button = bar->tabButton(i, side);
        if (button && button->toolTip() != text)
            button->setToolTip(text);
    }
}

bool TabFeatures::reopenClosedTab() {
    return m_closed.reopen(m_host);
}

void TabFeatures::duplicateTab(int index) {
    QWebEngineView* original = viewAt(index);
    if (!original)
        return;
    const QByteArray history = ClosedTabs::saveHistory(original);
    const QUrl url = original->url();
    QWebEngineView* copy = m_host.newTab();
    m_host.tabs->tabBar()->moveTab(m_host.tabs->indexOf(copy), m_host.tabs->indexOf(original) + 1);
    ClosedTabs::restoreHistory(copy, history, url);
}

void TabFeatures::closeOtherTabs(int index) {
    QWidget* kept = m_host.tabs->widget(index);
    if (!kept)
        return;
    // From the right, so that every closed tab is remembered at its own index and reopening them one after the
    // other restores the order.
    for (int i = m_host.tabs->count() - 1; i >= 0; --i) {
        if (m_host.tabs->widget(i) != kept)
            m_host.closeTab(i);
    }
}

void TabFeatures::selectTabByNumber(int number) {
    const int count = m_host.tabs->count();
    if (count == 0)
        return;
    if (number == 9)
        m_host.tabs->setCurrentIndex(count - 1);
    else if (number >= 1 && number <= count)
        m_host.tabs->setCurrentIndex(number - 1);
}

void TabFeatures::showTabMenu(const QPoint& pos) {
    QTabBar* bar = m_host.tabs->tabBar();
    const int index = bar->tabAt(pos);
    if (index < 0)
        return;
    // The menu acts on the tab it was opened for, wherever that tab has moved meanwhile.
    QPointer<QWidget> tab = m_host.tabs->widget(index);
    auto indexOfTab = [this, tab] {
        return tab ? m_host.tabs->indexOf(tab) : -1;
    };
    auto* menu = new QMenu(bar);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool isView = viewAt(index) != nullptr;

    QAction* reload = menu->addAction(uiText("reload"), this, [this, indexOfTab] {
        if (QWebEngineView* view = viewAt(indexOfTab()))
            view->reload();
    });
    reload->setEnabled(isView);
    QAction* duplicate = menu->addAction(uiText("tab.duplicate"), this, [this, indexOfTab] {
        if (indexOfTab() >= 0)
            duplicateTab(indexOfTab());
    });
    duplicate->setEnabled(isView);
    menu->addSeparator();
    menu->addAction(uiText("tab.close"), this, [this, indexOfTab] {
        if (indexOfTab() >= 0)
            m_host.closeTab(indexOfTab());
    });
    QAction* others = menu->addAction(uiText("tab.close.others"), this, [this, indexOfTab] {
        if (indexOfTab() >= 0)
            closeOtherTabs(indexOfTab());
    });
    others->setEnabled(m_host.tabs->count() > 1);
    QAction* reopen = menu->addAction(uiText("tab.reopen"), this, [this] { reopenClosedTab(); });
    reopen->setEnabled(closedTabCount() > 0);
    menu->popup(bar->mapToGlobal(pos));
}

bool TabFeatures::eventFilter(QObject* watched, QEvent* event) {
    // A close button is made, and polished, before the tab bar knows it as one of its tab buttons.
    if (watched == m_host.tabs->tabBar() && event->type() == QEvent::ChildAdded)
        QMetaObject::invokeMethod(this, &TabFeatures::nameTabBarButtons, Qt::QueuedConnection);
    // A middle click on a tab closes it, as in every browser.
    // The event type is checked first: the bar still sends events while the tab widget around it is being
    // destroyed, and the widget must not be asked anything then.
    if (event->type() == QEvent::MouseButtonRelease && watched == m_host.tabs->tabBar()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const int index = m_host.tabs->tabBar()->tabAt(mouse->position().toPoint());
        if (mouse->button() == Qt::MiddleButton && index >= 0) {
            m_host.closeTab(index);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
