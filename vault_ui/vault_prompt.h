#pragma once

#include "vault_ui/secret_text.h"

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QProgressBar;

/// How strong a new master password looks: 0 weak, 1 fair, 2 good, 3 strong. A hint only; the rule that counts is
/// the eight-character minimum.
int passwordStrength(const QString& password);

/// The master-password prompt: unlock an existing vault, create a new one (password twice, with a strength hint),
/// or change the password (current, new, repeat). OK emits submitted(); the owner checks the fields and either
/// closes the prompt or switches it to its working state while the key derivation runs elsewhere. While working,
/// the fields and buttons are disabled and the prompt cannot be dismissed.
class VaultPrompt : public QDialog {
    Q_OBJECT
public:
    enum Mode { Unlock, Create, Change };

    VaultPrompt(Mode mode, QWidget* parent);

    Mode mode() const { return m_mode; }
    /// The master password (the new one when creating or changing); the field is emptied.
    SecretText takePassword();
    SecretText takeRepeat();
    SecretText takeCurrent();
    void setWorking(bool working);
    bool isWorking() const { return m_working; }

Q_SIGNALS:
    void submitted();

public Q_SLOTS:
    void reject() override;

private:
    QLineEdit* addPasswordField(const char* labelKey, const char* objectName);
    void updateHint();

    Mode m_mode;
    bool m_working = false;
    QLineEdit* m_current = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_repeat = nullptr;
    QLabel* m_hint = nullptr;
    QProgressBar* m_busy = nullptr;
    QLabel* m_busyText = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};
