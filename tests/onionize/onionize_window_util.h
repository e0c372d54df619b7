#pragma once

// Helpers of the Onionize tests that drive real windows: message boxes answered and recorded, and scripts run in
// engine pages.

#include "tests/support/engine_test.h"
#include "window/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

namespace onionize_test {

inline constexpr int kLoadTimeout = 20000;

/// Answers every message box at once with one button (or closes it) and records its title, text and detail. A
/// window that should show none is checked with boxes().isEmpty(): nothing blocks the test meanwhile.
class BoxAnswer : public QObject {
public:
    explicit BoxAnswer(QMessageBox::StandardButton answer = QMessageBox::Ok) {
        connect(&m_timer, &QTimer::timeout, this, [this, answer] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            auto* box = qobject_cast<QMessageBox*>(modal);
            m_boxes << (box ? QStringList{box->windowTitle(), box->text(), box->informativeText()} : QStringList());
            QAbstractButton* button = box ? box->button(answer) : nullptr;
            if (button)
                button->click();
            else
                modal->close();
        });
        m_timer.start(20);
    }
    const QList<QStringList>& boxes() const { return m_boxes; }

private:
    QTimer m_timer;
    QList<QStringList> m_boxes;
};

/// True once the page's document, scripts included, has loaded.
inline bool documentComplete(QWebEngineView* view) {
    return QTest::qWaitFor(
        [view] { return evaluate(view, QStringLiteral("document.readyState === 'complete'")).toBool(); }, kLoadTimeout);
}

inline QWebEngineView* viewAt(MainWindow& window, int index) {
    return qobject_cast<QWebEngineView*>(window.tabs()->widget(index));
}

} // namespace onionize_test
