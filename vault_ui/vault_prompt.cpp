/*
 * Builds the master-password prompt for one of three modes and keeps its strength hint current as
 * the user types. OK only emits submitted. The owner then takes the fields' texts, which empties
 * them, and may call setWorking. That disables input, shows an indefinite progress bar and makes
 * reject do nothing until the owner ends the dialog with done.
 */
#include "vault_ui/vault_prompt.h"

#include "i18n/ui_text.h"
#include "theme/theme.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Same minimum as the controller enforces; here it only chooses the "vault.short" hint.
constexpr int kMinimumLength = 8;
} // namespace

// Any non-ASCII character adds one 100-character class. Any ASCII character that is not a letter
// or digit, space included, counts as a symbol. Example: "Abcdefgh1!" uses all four ASCII classes,
// so the pool is 26+26+10+33 = 95. It has ten distinct characters, so length 10, and bits are 10 ×
// log2 95 ≈ 65.7, giving 1, fair. "aaaaaaaaaaaa" counts as length 2, about 9.4 bits, weak.
int passwordStrength(const QString& password) {
    // Bits of a random pick from the character classes used, counting each distinct character at most twice, so
    // that "aaaaaaaaaaaa" or "abababababab" do not pass for long passwords.
    bool lower = false, upper = false, digit = false, symbol = false, other = false;
    QSet<QChar> distinct;
    for (const QChar c : password) {
        distinct.insert(c);
        if (c.unicode() > 0x7f)
            other = true;
        else if (c.isLower())
            lower = true;
        else if (c.isUpper())
            upper = true;
        else if (c.isDigit())
            digit = true;
        else
            symbol = true;
    }
    const int pool = 26 * lower + 26 * upper + 10 * digit + 33 * symbol + 100 * other;
    // Only the empty string uses no class.
    if (pool == 0)
        return 0;
    const double length = std::min<double>(password.size(), 2.0 * distinct.size());
    const double bits = length * std::log2(double(pool));
    // Under 45 bits weak, under 65 fair, under 85 good, otherwise strong.
    return bits < 45 ? 0 : bits < 65 ? 1 : bits < 85 ? 2 : 3;
}

VaultPrompt::VaultPrompt(Mode mode, QWidget* parent) : QDialog(parent), m_mode(mode) {
    setObjectName(QStringLiteral("vaultPrompt"));
    setWindowTitle(uiText("vault"));
    setModal(true);
    setMinimumWidth(440);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(10);

    const char* titleKey = mode == Unlock ? "vault.master" : mode == Create ? "vault.create" : "vault.change.btn";
    auto* title = new QLabel(uiText(titleKey), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setWordWrap(true);
    layout->addWidget(title);

    // Fields appear on screen in call order: current, new, repeat. Unlock mode has one unlabeled
    // field, no repeat and no hint, so updateHint is connected only in the other modes.
    if (mode == Change)
        m_current = addPasswordField("vault.current", "vaultCurrent");
    if (mode == Unlock) {
        m_password = addPasswordField(nullptr, "vaultPassword");
    } else {
        m_password = addPasswordField("vault.new", "vaultPassword");
        m_repeat = addPasswordField("vault.repeat", "vaultRepeat");
        m_hint = new QLabel(this);
        m_hint->setObjectName(QStringLiteral("dialogHint"));
        m_hint->setWordWrap(true);
        layout->addWidget(m_hint);
        connect(m_password, &QLineEdit::textChanged, this, &VaultPrompt::updateHint);
        connect(m_repeat, &QLineEdit::textChanged, this, &VaultPrompt::updateHint);
        updateHint();
    }

    m_busy = new QProgressBar(this);
    m_busy->setObjectName(QStringLiteral("vaultBusy"));
    // A range of 0 to 0 makes the bar indefinite; the bar and its text stay hidden until
    // setWorking.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedHeight(4);
    setThemedStyleSheet(m_busy, QStringLiteral("QProgressBar#vaultBusy { background: #1f1f1f; border: 0; "
                                               "border-radius: 2px; }QProgressBar#vaultBusy::chunk { "
                                               "background: #e6c07b; border-radius: 2px; }"));
    m_busyText = new QLabel(uiText("vault.working"), this);
    m_busyText->setObjectName(QStringLiteral("dialogHint"));
    m_busyText->setWordWrap(true);
    m_busy->hide();
    m_busyText->hide();
    layout->addWidget(m_busy);
    layout->addWidget(m_busyText);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    for (QAbstractButton* b : m_buttons->buttons()) {
        b->setCursor(Qt::PointingHandCursor);
        // Some desktop styles put stock icons on OK and Cancel; the shell's buttons carry text only.
        b->setIcon(QIcon());
    }
    layout->addWidget(m_buttons);
    // The buttons are disabled while working as well; this check stops a submit that arrives
    // anyway.
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] {
        if (!m_working)
            Q_EMIT submitted();
    });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &VaultPrompt::reject);
    (m_current ? m_current : m_password)->setFocus();
}

// Uses the vertical layout set in the constructor, so it must be called after that layout exists.
QLineEdit* VaultPrompt::addPasswordField(const char* labelKey, const char* objectName) {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    if (labelKey)
        layout->addWidget(new QLabel(uiText(labelKey), this));
    auto* field = new QLineEdit(this);
    field->setObjectName(QLatin1String(objectName));
    field->setEchoMode(QLineEdit::Password);
    // Typed master passwords stay out of input-method dictionaries and predictive text.
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    layout->addWidget(field);
    return field;
}

void VaultPrompt::updateHint() {
    const QString password = m_password->text();
    const QString repeat = m_repeat->text();
    QString hint;
    if (password.isEmpty())
        hint = QString();
    else if (password.size() < kMinimumLength)
        hint = uiText("vault.short");
    else if (!repeat.isEmpty() && repeat.size() >= password.size() && repeat != password)
        hint = uiText("vault.mismatch");
    else {
        static const char* const levels[] = {"vault.strength.weak", "vault.strength.fair", "vault.strength.good",
                                             "vault.strength.strong"};
        hint = uiText(levels[passwordStrength(password)]);
    }
    m_hint->setText(hint);
}

SecretText VaultPrompt::takePassword() {
    return SecretText::takeFrom(m_password);
}

// Without the field the result is empty; unlockVault reads the repeat only when creating.
SecretText VaultPrompt::takeRepeat() {
    return m_repeat ? SecretText::takeFrom(m_repeat) : SecretText();
}

SecretText VaultPrompt::takeCurrent() {
    return m_current ? SecretText::takeFrom(m_current) : SecretText();
}

// Fields the mode does not have are null and skipped.
void VaultPrompt::setWorking(bool working) {
    m_working = working;
    for (QLineEdit* field : {m_current, m_password, m_repeat}) {
        if (field)
            field->setEnabled(!working);
    }
    m_buttons->setEnabled(!working);
    m_busy->setVisible(working);
    m_busyText->setVisible(working);
    setCursor(working ? Qt::BusyCursor : Qt::ArrowCursor);
}

// Escape and the window's close button also come here. The owner ends a working prompt with done,
// which does not pass through reject.
void VaultPrompt::reject() {
    // The derivation cannot be stopped half-way; the prompt closes when it ends.
    if (!m_working)
        QDialog::reject();
}
