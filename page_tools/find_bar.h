#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QWebEngineFindTextResult;
class QWebEngineView;

/// The find bar above the tabs (object name "findBar"): searches the current tab as the user types, steps forward
/// and back, and shows where the current match is ("3 of 7") or that there is none.
class FindBar : public QWidget {
    Q_OBJECT
public:
    /// `currentView` answers the current tab's view, or null when the current tab is not a web page.
    FindBar(std::function<QWebEngineView*()> currentView, QWidget* parent);

    /// Slides the bar open, focuses the field with its text selected, and searches for that text.
    void open();
    /// Slides the bar closed and removes the highlight; nothing when it is hidden.
    void close();
    /// Searches the current view for the field's text, forward or backward.
    void find(bool backward);
    /// The current tab changed: its own matches count now.
    void currentViewChanged();
    void retranslate();

    /// Open and not sliding closed.
    bool isOpen() const;
    QLineEdit* field() const { return m_edit; }

private:
    void showResult(QWebEngineView* view, const QWebEngineFindTextResult& result);

    std::function<QWebEngineView*()> m_currentView;
    QLineEdit* m_edit = nullptr;
    QLabel* m_count = nullptr;
    quint64 m_serial = 0;
};
