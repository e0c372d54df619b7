#pragma once

// The small frameless window that shows an extension's action popup under the extensions button. It follows the
// size of the page it shows, within bounds, and keeps its top-right corner under the button's bottom-right one.
// The engine reports a contents size never smaller than the view, so the page's own size is measured in it.

#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QWidget>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

/// The popup's size for a page whose contents are `contents` large, on a screen whose available area is
/// `available` (null: no screen): two pixels of frame added, at least 240 x 120, at most 800 x 600 and the
/// screen less 24 pixels.
QSize extensionPopupSize(const QSizeF& contents, const QRect& available);

class ExtensionPopup : public QWidget {
    Q_OBJECT
public:
    /// A popup of `window` on `profile`, placed under `anchor`. It deletes itself when it closes.
    ExtensionPopup(QWidget* window, QWebEngineProfile* profile, QWidget* anchor);

    QWebEnginePage* page() const;
    /// Loads the popup page, places the popup and shows it.
    void open(const QUrl& url);

Q_SIGNALS:
    /// The page asked for a new window; the popup closes after this.
    void openUrlRequested(const QUrl& url);

private:
    void measureContents();
    void fitToContents(const QSizeF& contents);
    void placeUnderAnchor();

    QWidget* m_anchor;
    QWebEngineView* m_view = nullptr;
};
