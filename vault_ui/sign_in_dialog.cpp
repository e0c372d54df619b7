/*
 * Builds a modal form with the host as a plain-text label, a user-name field, a masked password
 * field and a default button that accepts the dialog. Once it is accepted, the caller reads user
 * and takePassword. takePassword returns the password and empties its field.
 */
#include "vault_ui/sign_in_dialog.h"

#include "i18n/ui_text.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

SignInDialog::SignInDialog(const QString& host, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("signInDialog"));
    setWindowTitle(uiText("sign.in"));
    setModal(true);
    setMinimumWidth(380);
    auto* form = new QFormLayout(this);
    form->setContentsMargins(18, 18, 18, 18);
    form->setSpacing(10);
    auto* site = new QLabel(host, this);
    site->setObjectName(QStringLiteral("signInSite"));
    // A host is shown as it is, never as rich text.
    site->setTextFormat(Qt::PlainText);
    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("signInUser"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("signInPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    auto* logIn = new QPushButton(uiText("log.in"), this);
    logIn->setObjectName(QStringLiteral("signInButton"));
    logIn->setCursor(Qt::PointingHandCursor);
    // As the default button, it is pressed by Return in either field, which accepts the dialog.
    logIn->setDefault(true);
    form->addRow(uiText("site"), site);
    form->addRow(uiText("username"), m_user);
    form->addRow(uiText("password"), m_password);
    form->addRow(QString(), logIn);
    connect(logIn, &QPushButton::clicked, this, &QDialog::accept);
    m_user->setFocus();
}

QString SignInDialog::user() const {
    return m_user->text();
}

QString SignInDialog::takePassword() {
    const QString password = m_password->text();
    // setText, unlike clear, also drops the field's undo history of typed characters.
    m_password->setText(QString());
    return password;
}
