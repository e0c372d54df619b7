#pragma once

// Plays the modal dialogs a user action opens, in order: each step waits until the top modal widget matches, then
// acts on it on a later event-loop turn, so an act may open the next modal dialog without blocking the script.
// A step that never comes records a failure and closes every modal dialog, so the blocked call returns.

#include "i18n/ui_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <functional>
#include <utility>

class ModalScript : public QObject {
public:
    using Match = std::function<bool(QWidget*)>;
    using Act = std::function<void(QWidget*)>;

    explicit ModalScript(int stepTimeoutMs = 120000) : m_stepTimeoutMs(stepTimeoutMs) {
        m_poll.setInterval(20);
        connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        m_poll.start();
    }

    /// `again`: the step may match a dialog acted on before (one that shows again once a dialog above it closed).
    void expect(const QString& what, Match match, Act act, bool again = false) {
        m_steps.push_back({what, std::move(match), std::move(act), again});
        if (m_steps.size() == 1)
            m_clock.start();
    }

    /// A message box with the text of `textKey`, answered with `answer`.
    void expectMessage(const char* textKey, QMessageBox::StandardButton answer = QMessageBox::Ok) {
        expectMessageText(uiText(textKey), answer);
    }
    void expectMessageText(const QString& text, QMessageBox::StandardButton answer = QMessageBox::Ok) {
        expect(
            QStringLiteral("message \"%1\"").arg(text),
            [text](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                return box && box->text() == text;
            },
            [answer](QWidget* w) { static_cast<QMessageBox*>(w)->button(answer)->click(); });
    }

    /// A dialog by object name whose fields (by object name) get texts before `then` acts on it.
    void expectDialog(const QString& name, const QList<std::pair<QString, QString>>& fields, Act then) {
        expect(
            QStringLiteral("dialog %1").arg(name), [name](QWidget* w) { return w->objectName() == name; },
            [fields, then](QWidget* w) {
                for (const auto& [field, text] : fields) {
                    // A deep copy: password fields are wiped in place when taken, which would also wipe the
                    // caller's string if the field shared its buffer.
                    if (auto* edit = w->findChild<QLineEdit*>(field))
                        edit->setText(QString(text.constData(), text.size()));
                }
                then(w);
            });
    }

    /// A dialog acted on before, once it is on top again.
    void expectDialogAgain(const QString& name, Act act) {
        expect(
            QStringLiteral("dialog %1 again").arg(name), [name](QWidget* w) { return w->objectName() == name; },
            std::move(act), true);
    }

    /// The master-password prompt, filled in and confirmed.
    void expectPrompt(const QList<std::pair<QString, QString>>& fields) {
        expectDialog("vaultPrompt", fields, pressOk);
    }

    /// A file dialog that chooses `path`, or is cancelled when it is empty.
    void expectFile(const QString& path) {
        expect(
            QStringLiteral("file dialog for %1").arg(path), [](QWidget* w) { return qobject_cast<QFileDialog*>(w); },
            [path](QWidget* w) {
                auto* dialog = static_cast<QFileDialog*>(w);
                if (path.isEmpty())
                    return dialog->reject();
                // The name field is what the dialog returns; selectFile leaves a suggested name in place.
                if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    name->setText(path);
                else
                    dialog->selectFile(path);
                // accept() is protected in QFileDialog; through the meta-object it still runs its checks.
                QMetaObject::invokeMethod(dialog, "accept");
            });
    }

    static void pressOk(QWidget* w) {
        if (auto* buttons = w->findChild<QDialogButtonBox*>())
            buttons->button(QDialogButtonBox::Ok)->click();
    }
    static void clickButton(QWidget* w, const QString& objectName) {
        if (auto* button = w->findChild<QAbstractButton*>(objectName))
            button->click();
    }

    bool done() const { return m_steps.empty() && m_failure.isEmpty(); }
    QString failure() const {
        return m_failure.isEmpty() && !m_steps.empty() ? QStringLiteral("still waiting for ") + m_steps.front().what
                                                       : m_failure;
    }

private:
    struct Step {
        QString what;
        Match match;
        Act act;
        bool again = false;
    };

    void poll() {
        QWidget* top = QApplication::activeModalWidget();
        if (!m_failure.isEmpty()) {
            // Unwind: every modal dialog goes, so the call that opened them returns.
            if (auto* dialog = qobject_cast<QDialog*>(top))
                dialog->reject();
            return;
        }
        if (m_steps.empty())
            return;
        if (m_clock.elapsed() > m_stepTimeoutMs) {
            m_failure = QStringLiteral("timed out waiting for ") + m_steps.front().what;
            return;
        }
        // A dialog acted on stays on screen a while (the prompt while it works); it is never the next step.
        if (m_acting || !top || !top->isVisible() || (m_actedOn.contains(top) && !m_steps.front().again) ||
            !m_steps.front().match(top))
            return;
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        m_acting = true;
        m_actedOn.removeAll(nullptr);
        m_actedOn.append(top);
        QTimer::singleShot(0, top, [this, top, act = std::move(step.act)] {
            m_acting = false;
            m_clock.start();
            act(top);
        });
    }

    QTimer m_poll;
    QElapsedTimer m_clock;
    QList<QPointer<QWidget>> m_actedOn;
    std::deque<Step> m_steps;
    QString m_failure;
    int m_stepTimeoutMs;
    bool m_acting = false;
};
