#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;
class VaultController;

/// The saved-passwords dialog ("vaultDialog"): the logins of the unlocked vault by site and user name, with add,
/// delete, copy, change of master password, lock, export and import. Locking the vault closes it.
class VaultDialog : public QDialog {
    Q_OBJECT
public:
    VaultDialog(VaultController& controller, QWidget* parent);

    /// Lists the vault's entries in their order; the empty hint shows only without any.
    void refill();

private:
    void addLogin();
    void deleteSite();
    void copyPassword();

    VaultController& m_controller;
    QListWidget* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QPushButton* m_copy = nullptr;
};

/// The site under which a typed login is saved: for an http or https address its origin (loginSiteFor), so that the
/// login is filled only on that scheme, host and port; otherwise the trimmed text (a bare host stands for HTTPS).
QString savedSiteFor(const QString& typed);
