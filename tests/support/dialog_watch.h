#pragma once

// Closes every modal dialog as soon as it shows and counts them: a test that must prove that nothing asked the user
// anything (an internal command that got through would) runs with one of these.

#include <QApplication>
#include <QTimer>
#include <QWidget>

class DialogWatch : public QObject {
public:
    DialogWatch() {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                ++m_seen;
                dialog->close();
            }
        });
        m_timer.start(20);
    }
    int seen() const { return m_seen; }

private:
    QTimer m_timer;
    int m_seen = 0;
};
