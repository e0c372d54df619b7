/*
 * Shows the unlocked vault's logins in a modal list. Each button goes either to the controller
 * (copy, change of master password, lock, export, import) or straight to the vault store (add,
 * delete). Each direct write first checks that the vault is unlocked and no job owns it. Each
 * change is followed by refill, so the list mirrors the store. New logins come from the local
 * AddLoginDialog, and savedSiteFor turns the typed site into the key under which they are saved.
 */
#include "vault_ui/vault_dialog.h"

#include "i18n/ui_text.h"
#include "platform/file_ops.h"
#include "storage/vault_store.h"
#include "vault_ui/autofill.h"
#include "vault_ui/vault_controller.h"
#include "window/window_motion.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Item data roles hold the raw host and user name, so copy and delete never parse the displayed
// text.
constexpr int kHostRole = Qt::UserRole;
constexpr int kUserRole = Qt::UserRole + 1;

// autoDefault is off so Enter does not press whichever button has focus; a dialog that wants Enter
// marks its own default button.
QPushButton* makeButton(const char* textKey, QWidget* parent, const char* objectName = nullptr) {
    auto* button = new QPushButton(uiText(textKey), parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    if (objectName)
        button->setObjectName(QLatin1String(objectName));
    return button;
}

// One form for a new login: site, user name and password.
class AddLoginDialog : public QDialog {
public:
    // Parented to the saved-passwords dialog, so closeSecretDialogs finds and rejects it when the
    // vault locks.
    explicit AddLoginDialog(QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("vaultAddDialog"));
        setWindowTitle(uiText("add"));
        setMinimumWidth(420);
        auto* form = new QFormLayout(this);
        form->setContentsMargins(18, 18, 18, 18);
        form->setSpacing(10);
        m_site = new QLineEdit(this);
        m_site->setObjectName(QStringLiteral("vaultAddSite"));
        m_site->setPlaceholderText(QStringLiteral("example.com"));
        m_user = new QLineEdit(this);
        m_user->setObjectName(QStringLiteral("vaultAddUser"));
        m_password = new QLineEdit(this);
        m_password->setObjectName(QStringLiteral("vaultAddPassword"));
        m_password->setEchoMode(QLineEdit::Password);
        auto* hostLabel = new QLabel(uiText("vault.host"), this);
        hostLabel->setWordWrap(true);
        form->addRow(hostLabel);
        form->addRow(m_site);
        form->addRow(uiText("username"), m_user);
        form->addRow(uiText("password"), m_password);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
        QPushButton* add = makeButton("add", buttons, "vaultAddButton");
        add->setDefault(true);
        buttons->addButton(add, QDialogButtonBox::AcceptRole);
        form->addRow(buttons);
        // An empty or blank site leaves the form open with what was typed.
        connect(buttons, &QDialogButtonBox::accepted, this, [this] {
            // A login needs a site; the other fields may stay empty.
            if (!m_site->text().trimmed().isEmpty())
                accept();
        });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        m_site->setFocus();
    }
    QString site() const { return m_site->text(); }
    QString user() const { return m_user->text(); }
    // Empties the field as it reads it, so the password does not stay in the widget.
    QString takePassword() {
        const QString password = m_password->text();
        m_password->setText(QString());
        return password;
    }

private:
    QLineEdit* m_site;
    QLineEdit* m_user;
    QLineEdit* m_password;
};

} // namespace

// Text without a scheme separator is only trimmed: "  example.com " becomes "example.com". With a
// scheme, loginSiteFor gives the site; when it gives none, the trimmed text is kept.
QString savedSiteFor(const QString& typed) {
    const QString text = typed.trimmed();
    if (!text.contains(QLatin1String("://")))
        return text;
    const QString site = loginSiteFor(QUrl(text));
    return site.isEmpty() ? text : site;
}

// The object name "vaultDialog" is what closeSecretDialogs looks for when the vault locks.
VaultDialog::VaultDialog(VaultController& controller, QWidget* parent) : QDialog(parent), m_controller(controller) {
    setObjectName(QStringLiteral("vaultDialog"));
    setWindowTitle(uiText("vault.title"));
    setModal(true);
    fitToScreen(this, 640, 440);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(10);

    auto* title = new QLabel(uiText("vault.title"), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    auto* desc = new QLabel(uiText("vault.desc"), this);
    desc->setObjectName(QStringLiteral("dialogHint"));
    desc->setWordWrap(true);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("dialogList"));
    m_list->setUniformItemSizes(true);
    // Named as the dialog, not by the description above it.
    m_list->setAccessibleName(uiText("vault.title"));
    m_empty = new QLabel(uiText("vault.empty"), this);
    m_empty->setObjectName(QStringLiteral("dialogHint"));
    layout->addWidget(title);
    layout->addWidget(desc);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_empty);

    auto* entryRow = new QHBoxLayout;
    entryRow->setSpacing(8);
    QPushButton* add = makeButton("add", this, "vaultAdd");
    QPushButton* remove = makeButton("delete", this, "dangerBtn");
    QPushButton* copy = m_copy = makeButton("vault.copy", this, "vaultCopy");
    QPushButton* change = makeButton("vault.change.btn", this, "vaultChange");
    QPushButton* lock = makeButton("vault.lock", this, "vaultLock");
    for (QPushButton* b : {add, remove, copy, change, lock})
        entryRow->addWidget(b);
    entryRow->addStretch();
    layout->addLayout(entryRow);

    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(8);
    QPushButton* exportButton = makeButton("export", this, "vaultExport");
    QPushButton* importButton = makeButton("import", this, "vaultImport");
    QPushButton* close = makeButton("close", this, "vaultClose");
    fileRow->addWidget(exportButton);
    fileRow->addWidget(importButton);
    fileRow->addStretch();
    fileRow->addWidget(close);
    layout->addLayout(fileRow);

    connect(add, &QPushButton::clicked, this, &VaultDialog::addLogin);
    connect(remove, &QPushButton::clicked, this, &VaultDialog::deleteSite);
    connect(copy, &QPushButton::clicked, this, &VaultDialog::copyPassword);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &VaultDialog::copyPassword);
    connect(change, &QPushButton::clicked, this, [this] { m_controller.changeMasterPassword(); });
    // The lock normally rejects this dialog through closeSecretDialogs, so the message is parented
    // to the window rather than to the closing dialog.
    connect(lock, &QPushButton::clicked, this, [this] {
        m_controller.lockVault(true);
        QMessageBox::information(parentWidget(), uiText("vault"), uiText("vault.locked"));
    });
    connect(exportButton, &QPushButton::clicked, this, [this] { m_controller.exportVault(); });
    // The dialog closes after any import instead of refilling, whatever the import did.
    connect(importButton, &QPushButton::clicked, this, [this] {
        m_controller.importVault();
        reject();
    });
    // Close accepts while lock and import reject; showVaultDialog ignores the result either way.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    refill();
}

// Updates are suspended while items are added so a long vault repaints once. The hint under the
// list shows only for an empty vault.
void VaultDialog::refill() {
    m_list->clear();
    const QList<VaultEntry> entries = m_controller.vault().entries();
    m_list->setUpdatesEnabled(false);
    for (const VaultEntry& entry : entries) {
        auto* item = new QListWidgetItem(entry.host + QStringLiteral("  ·  ") + entry.user);
        item->setData(kHostRole, entry.host);
        item->setData(kUserRole, entry.user);
        m_list->addItem(item);
    }
    m_list->setUpdatesEnabled(true);
    m_empty->setVisible(entries.isEmpty());
}

// The form's exec ends rejected if the vault locks meanwhile, and the unlocked and idle checks
// still guard the save. The result of saveEntry is not used; the password copy is wiped and the
// list refilled either way.
void VaultDialog::addLogin() {
    AddLoginDialog form(this);
    if (form.exec() != QDialog::Accepted)
        return;
    QString password = form.takePassword();
    if (m_controller.vault().isUnlocked() && !m_controller.isBusy())
        (void)m_controller.vault().saveEntry({savedSiteFor(form.site()), form.user(), password});
    cleanse(password);
    refill();
}

// Removes by the selected item's host alone; the user name is not passed to removeHost. Without a
// selection, or with the vault locked or busy, nothing happens.
void VaultDialog::deleteSite() {
    const QListWidgetItem* item = m_list->currentItem();
    if (!item || !m_controller.vault().isUnlocked() || m_controller.isBusy())
        return;
    (void)m_controller.vault().removeHost(item->data(kHostRole).toString());
    refill();
}

// The entry sent carries no password; the controller finds it by host and user name. The button
// reads "copied" for 1500 ms. The timer is tied to the button, so it does not fire after the
// dialog is gone.
void VaultDialog::copyPassword() {
    const QListWidgetItem* item = m_list->currentItem();
    if (!item)
        return;
    m_controller.copyPassword({item->data(kHostRole).toString(), item->data(kUserRole).toString(), QString()});
    m_copy->setText(uiText("vault.copied"));
    QTimer::singleShot(1500, m_copy, [copy = m_copy] { copy->setText(uiText("vault.copy")); });
}
