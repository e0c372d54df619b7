#pragma once

#include <QDialog>

class QLineEdit;

/// The sign-in dialog of HTTP authentication: the site's host, a user name and a password. Saved logins are not
/// offered here; what is typed is saved after the page accepts the dialog.
class SignInDialog : public QDialog {
    Q_OBJECT
public:
    SignInDialog(const QString& host, QWidget* parent);

    QString user() const;
    /// The typed password; the field is emptied, the caller wipes the copy.
    QString takePassword();

private:
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
};
