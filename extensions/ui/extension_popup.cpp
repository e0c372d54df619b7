/*
 * Shows an extension's popup page in a frameless popup that deletes itself when closed, fits
 * itself to the page's measured content and stays under its anchor button. open loads the URL,
 * places the popup at its initial size and shows it. Each contents-size change and each successful
 * load, plus one later re-check, runs the measuring script. Its result arrives asynchronously,
 * goes through extensionPopupSize and reaches fitToContents, which resizes and re-places the popup
 * only when the size differs. A page that closes itself closes the popup, and a new-window request
 * is passed on as openUrlRequested before the popup closes.
 */
#include "extensions/ui/extension_popup.h"

#include "theme/theme.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace {

constexpr int kInitialWidth = 360;
constexpr int kInitialHeight = 480;
constexpr int kMinWidth = 240;
constexpr int kMinHeight = 120;
constexpr int kMaxWidth = 800;
constexpr int kMaxHeight = 600;
constexpr int kScreenMargin = 24;
constexpr int kFrame = 2;
constexpr int kGapBelowButton = 4;
constexpr int kLateMeasureMs = 300;

// The width the page's content wants (its max-content width) and the height it then takes. The root element's
// width is set for the measurement and put back at once.
constexpr char kMeasureScript[] = R"((function () {
  const root = document.documentElement;
  if (!root) return null;
  const value = root.style.getPropertyValue('width');
  const priority = root.style.getPropertyPriority('width');
  root.style.setProperty('width', 'max-content', 'important');
  const box = root.getBoundingClientRect();
  if (value) root.style.setProperty('width', value, priority); else root.style.removeProperty('width');
  // Whole pixels, rounded up: a fraction cut off would leave the page a scroll bar.
  return [Math.ceil(box.width), Math.ceil(box.height)];
})())";

} // namespace

// int() truncates, and the script already rounds up. qMax comes last, so the minimum wins over a
// small screen. For example, contents 300.6 x 90.2 on a 1920 x 1080 area give limits of 800 and
// 600, a width of 300 + 2 = 302 and a height of 90 + 2 = 92, which is raised to 120: the result is
// 302 x 120.
QSize extensionPopupSize(const QSizeF& contents, const QRect& available) {
    const int maxWidth = available.isNull() ? kMaxWidth : qMin(kMaxWidth, available.width() - kScreenMargin);
    const int maxHeight = available.isNull() ? kMaxHeight : qMin(kMaxHeight, available.height() - kScreenMargin);
    return QSize(qMax(kMinWidth, qMin(maxWidth, int(contents.width()) + kFrame)),
                 qMax(kMinHeight, qMin(maxHeight, int(contents.height()) + kFrame)));
}

ExtensionPopup::ExtensionPopup(QWidget* window, QWebEngineProfile* profile, QWidget* anchor)
    : QWidget(window, Qt::Popup | Qt::FramelessWindowHint), m_anchor(anchor) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("extensionPopup"));
    // Coloured once for the active theme; the popup lives too briefly to follow a theme change.
    setStyleSheet(Theme::qss(QStringLiteral("background:#151515;")));
    auto* layout = new QVBoxLayout(this);
    // One pixel on each side matches the kFrame of 2 per dimension, so the view keeps exactly the
    // measured size.
    layout->setContentsMargins(1, 1, 1, 1);
    m_view = new QWebEngineView(this);
    auto* page = new QWebEnginePage(profile, m_view);
    m_view->setPage(page);
    layout->addWidget(m_view);
    resize(kInitialWidth, kInitialHeight);

    connect(page, &QWebEnginePage::contentsSizeChanged, this, &ExtensionPopup::measureContents);
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!ok)
            return;
        measureContents();
        // Fonts and images may still change the size after the load.
        QTimer::singleShot(kLateMeasureMs, this, &ExtensionPopup::measureContents);
    });
    connect(page, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
    connect(page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        Q_EMIT openUrlRequested(request.requestedUrl());
        close();
    });
}

QWebEnginePage* ExtensionPopup::page() const {
    return m_view->page();
}

void ExtensionPopup::open(const QUrl& url) {
    m_view->load(url);
    placeUnderAnchor();
    show();
}

void ExtensionPopup::measureContents() {
    // The popup may be closed and deleted before the script answers, so the callback checks this
    // guard first.
    QPointer<ExtensionPopup> self(this);
    // ApplicationWorld keeps the script apart from the page's own scripts. A null result, when
    // there is no root element, becomes an empty list and is ignored.
    page()->runJavaScript(QString::fromLatin1(kMeasureScript), QWebEngineScript::ApplicationWorld,
                          [self](const QVariant& result) {
                              const QVariantList size = result.toList();
                              if (self && size.size() == 2)
                                  self->fitToContents(QSizeF(size.at(0).toDouble(), size.at(1).toDouble()));
                          });
}

void ExtensionPopup::fitToContents(const QSizeF& contents) {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QSize size = extensionPopupSize(contents, screen ? screen->availableGeometry() : QRect());
    // An equal size returns early, so a measurement that changes nothing neither resizes nor moves
    // the popup.
    if (size == this->size())
        return;
    resize(size);
    placeUnderAnchor();
}

void ExtensionPopup::placeUnderAnchor() {
    // This is the anchor's bottom-right corner plus the gap, in global coordinates. Subtracting
    // the width lines up the right edges, so the popup must be placed again after every resize.
    const QPoint corner = m_anchor->mapToGlobal(QPoint(m_anchor->width(), m_anchor->height() + kGapBelowButton));
    move(corner.x() - width(), corner.y());
}
