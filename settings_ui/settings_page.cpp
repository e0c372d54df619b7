/*
 * Builds the frame of the settings page and the small building blocks the card builders share, and
 * moves values between the controls, the settings record, the profile and the store. The
 * constructor lays out a centred column and calls the card builders in page order; each card
 * enters m_cards through addSection. It then wires the switches and fades the cards in one after
 * another. A switch change goes through applyFromControls, which applies and saves at once. A
 * host-list edit goes through applyListEdit, which applies at once but leaves the save to a
 * single-shot timer; the destructor performs any save still pending.
 */
#include "settings_ui/settings_page.h"

#include "i18n/ui_text.h"
#include "settings_ui/extension_card.h"
#include "settings_ui/switch_box.h"
#include "storage/settings.h"
#include "theme/theme.h"
#include "web/browser_profile.h"
#include "window/window_motion.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kHintFadeMs = 140;
constexpr int kCardFadeMs = 180;
constexpr int kCardFadeStepMs = 25;
constexpr int kMaxColumnWidth = 760;
// Typing in a filter list applies every keystroke at once; the list is written to disk once typing pauses, since
// a long list takes far longer to write than to apply.
constexpr int kListSaveDelayMs = 400;

} // namespace

SettingsPage::SettingsPage(Settings* settings, BrowserProfile* profile, SettingsStore* store, bool viaTor,
                           QWidget* parent)
    : QWidget(parent), m_settings(settings), m_profile(profile), m_store(store), m_viaTor(viaTor) {
    setObjectName(QStringLiteral("settingsRoot"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(Theme::qss(settingsPageStyleSheet()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_listSaveTimer = new QTimer(this);
    m_listSaveTimer->setSingleShot(true);
    m_listSaveTimer->setInterval(kListSaveDelayMs);
    // Each restart of the timer pushes the save later, so a burst of keystrokes ends in one save
    // 400 ms after the last one.
    connect(m_listSaveTimer, &QTimer::timeout, this, [this] { m_store->save(*m_settings); });

    auto* frame = new QHBoxLayout(this);
    frame->setContentsMargins(24, 0, 24, 0);
    frame->addStretch(1);
    auto* column = new QWidget(this);
    column->setMaximumWidth(kMaxColumnWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // With stretch factors of 1, 100 and 1, the column takes nearly all the width up to
    // kMaxColumnWidth, and the two stretches keep it centred once it reaches that limit.
    frame->addWidget(column, 100);
    frame->addStretch(1);

    m_content = new QVBoxLayout(column);
    m_content->setContentsMargins(0, 36, 0, 40);
    m_content->setSpacing(16);
    auto* title = new QLabel(uiText("settings"), column);
    title->setObjectName(QStringLiteral("pageTitle"));
    m_content->addWidget(title);
    auto* subtitle = new QLabel(uiText("settings.subtitle"), column);
    subtitle->setObjectName(QStringLiteral("pageSubtitle"));
    subtitle->setWordWrap(true);
    m_content->addWidget(subtitle);
    m_content->addSpacing(6);

    buildLanguageCard();
    buildThemeCard();
    buildPrivacyCard();
    buildPasswordsCard();
    buildVaultLockCard();
    buildBookmarksCard();
    buildSearchCard();
    buildFilesCard();
    buildPerformanceCard();
    // The extension card appends itself to m_content. Its header switch may be null; otherwise it
    // joins the page's switches, so connectSwitches and copyControlsIntoRecord read it.
    m_extensionCard = new ExtensionCard(this);
    m_extensions = m_extensionCard->headerSwitch();
    buildOnionizeCard();
    buildAboutCard();
    buildFooter();
    m_content->addStretch();

    // Runs only after every builder, because it needs all the switch pointers. The switches got
    // their starting states while unconnected, so building triggers no apply.
    connectSwitches();
    updateKeepLoginsHint();
    // Each card gets a value 25 ms larger than the card before it (0, 25, 50, ...), so the cards
    // appear from top to bottom.
    for (int i = 0; i < m_cards.size(); ++i)
        fadeIn(m_cards.at(i), kCardFadeMs, kCardFadeStepMs * i);
}

SettingsPage::~SettingsPage() {
    // The timer is a child of the page and dies with it, so a list edit still waiting for its save
    // is written here.
    if (m_listSaveTimer->isActive())
        m_store->save(*m_settings);
}

QString SettingsPage::escapeMnemonic(const QString& text) {
    QString escaped = text;
    // For example, "Save & quit" becomes "Save && quit", which the button shows with a single "&".
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void SettingsPage::showStatus(QLabel* label, const QString& text, bool error) {
    if (!label)
        return;
    label->setObjectName(error ? QStringLiteral("rowError") : QStringLiteral("hint"));
    // The style sheet picks the look by object name, so the label is re-polished for the new name
    // to take effect.
    label->style()->unpolish(label);
    label->style()->polish(label);
    label->setText(text);
    label->show();
}

QVBoxLayout* SettingsPage::addSection(const QString& title, SwitchBox** headerSwitch, bool state) {
    auto* card = new QFrame(m_content->parentWidget());
    card->setObjectName(QStringLiteral("card"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(0);
    if (headerSwitch) {
        // The header row is created without a title and then given the section title in the
        // sectionTitle style. This puts the switch on the card's title line.
        auto* header = new ToggleRow(QString(), QString(), state, card);
        header->titleLabel()->setObjectName(QStringLiteral("sectionTitle"));
        header->titleLabel()->setText(title);
        header->layout()->setContentsMargins(0, 0, 0, 6);
        header->switchBox()->setAccessibleName(title);
        layout->addWidget(header);
        *headerSwitch = header->switchBox();
    } else {
        auto* label = new QLabel(title, card);
        label->setObjectName(QStringLiteral("sectionTitle"));
        layout->addWidget(label);
        layout->addSpacing(10);
    }
    m_content->addWidget(card);
    m_cards.append(card);
    return layout;
}

SwitchBox* SettingsPage::addToggleRow(QBoxLayout* layout, const QString& title, bool state,
                                      const QString& description) {
    auto* row = new ToggleRow(title, description, state, layout->parentWidget());
    layout->addWidget(row);
    return row->switchBox();
}

QFrame* SettingsPage::addDivider(QBoxLayout* layout) {
    auto* divider = new QFrame(layout->parentWidget());
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFixedHeight(1);
    layout->addWidget(divider);
    return divider;
}

QLabel* SettingsPage::addFieldLabel(QBoxLayout* layout, const QString& text) {
    return addHint(layout, text, "fieldLabel");
}

QLabel* SettingsPage::addHint(QBoxLayout* layout, const QString& text, const char* objectName) {
    auto* label = new QLabel(text, layout->parentWidget());
    label->setObjectName(QLatin1String(objectName));
    label->setWordWrap(true);
    // Hints may carry what the user typed; it is never read as markup.
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    return label;
}

QLabel* SettingsPage::addLockedHint(QBoxLayout* layout) {
    // The sealed values are neither shown nor editable while the vault is locked; this says why they are missing.
    return addHint(layout, uiText("sensitive.hidden"));
}

QWidget* SettingsPage::addGroup(QBoxLayout* layout, SwitchBox* follows) {
    auto* group = new QWidget(layout->parentWidget());
    // The group starts enabled only while the switch is on and then follows every toggle. Turning
    // the switch off disables every child in the group.
    group->setEnabled(follows->isChecked());
    connect(follows, &QCheckBox::toggled, group, &QWidget::setEnabled);
    layout->addWidget(group);
    return group;
}

QPushButton* SettingsPage::addButton(QBoxLayout* layout, const QString& text) {
    auto* row = new QHBoxLayout;
    auto* button = new QPushButton(escapeMnemonic(text), layout->parentWidget());
    button->setCursor(Qt::PointingHandCursor);
    row->addWidget(button);
    row->addStretch();
    layout->addLayout(row);
    return button;
}

void SettingsPage::connectSwitches() {
    const SwitchBox* switches[] = {m_autofill,      m_clearCookies, m_clearCache, m_blockPopups,   m_keepLogins,
                                   m_httpsOnly,     m_filter,       m_ubol,       m_savePasswords, m_bookmarksOn,
                                   m_showBookmarks, m_lowRam,       m_extensions, m_lockBookmarks, m_lockOnSleep};
    // A null entry, such as m_extensions when the extension card has no header switch, is skipped.
    for (const SwitchBox* box : switches) {
        if (box)
            connect(box, &QCheckBox::toggled, this, &SettingsPage::applyFromControls);
    }
    // buildPrivacyCard always creates m_keepLogins, so it is connected without a check.
    connect(m_keepLogins, &QCheckBox::toggled, this, &SettingsPage::updateKeepLoginsHint);
    if (m_extensions)
        connect(m_extensions, &QCheckBox::toggled, this, &SettingsPage::updateKeepLoginsHint);
}

void SettingsPage::updateKeepLoginsHint() {
    // The test runs on a copy carrying the switch positions, so the hint can show before the
    // record changes, and the record is left untouched.
    Settings next = *m_settings;
    next.keepLogins = m_keepLogins->isChecked();
    if (m_extensions)
        next.extensionsOn = m_extensions->isChecked();
    // The hint shows only when the storage of the profile no longer matches the switches. For
    // example, a memory profile with keepLogins turned on shows it, and so does a disk profile
    // with both keepLogins and extensions off. An ephemeral profile never shows it.
    if (m_profile->isEphemeral() || m_profile->isDiskBacked() == (next.keepLogins || next.extensionsOn)) {
        m_keepLoginsRestartHint->hide();
        return;
    }
    // Fading in only from the hidden state keeps repeated toggles from restarting the animation.
    if (m_keepLoginsRestartHint->isHidden())
        fadeIn(m_keepLoginsRestartHint, kHintFadeMs, 0);
}

void SettingsPage::applyFromControls() {
    // A pending list save is dropped because the full save below writes the record, and the list
    // text is already in it.
    m_listSaveTimer->stop();
    copyControlsIntoRecord();
    m_profile->applySettings(*m_settings);
    m_store->save(*m_settings);
    Q_EMIT settingsApplied();
}

void SettingsPage::applyListEdit() {
    copyControlsIntoRecord();
    m_profile->applySettings(*m_settings);
    Q_EMIT settingsApplied();
    // This differs from applyFromControls only in the save: the profile gets every keystroke, and
    // the store gets the text once typing pauses.
    m_listSaveTimer->start();
}

void SettingsPage::copyControlsIntoRecord() {
    Settings& s = *m_settings;
    s.savePasswords = m_savePasswords->isChecked();
    s.autofillLogins = m_autofill->isChecked();
    s.bookmarksEnabled = m_bookmarksOn->isChecked();
    s.showBookmarksOnHome = m_showBookmarks->isChecked();
    s.clearCookiesOnExit = m_clearCookies->isChecked();
    s.clearCacheOnExit = m_clearCache->isChecked();
    s.blockPopups = m_blockPopups->isChecked();
    s.keepLogins = m_keepLogins->isChecked();
    s.httpsOnly = m_httpsOnly->isChecked();
    s.ruvoFilter = m_filter->isChecked();
    s.ubolLists = m_ubol->isChecked();
    // While the vault is locked the sealed values are not on the page and stay as they are in the record.
    // The list editors write their text into the record on every change themselves (a long list is read out of
    // its editor once per keystroke, not once per control).
    if (!s.sensitiveLocked) {
        if (m_searchEngineCombo)
            s.searchEngine = m_searchEngineCombo->currentData().toString();
        if (m_customTemplateEdit)
            s.searchTemplate = m_acceptedTemplate;
    }
    s.lockBookmarks = m_lockBookmarks->isChecked();
    s.autoLockMinutes = m_autoLockSpin->value();
    s.lockOnSleep = m_lockOnSleep->isChecked();
    s.lowRamMode = m_lowRam->isChecked();
    if (m_extensions)
        s.extensionsOn = m_extensions->isChecked();
    // Kept logins need their cookies: the switch keeps its position, the record does not clear them.
    if (s.keepLogins)
        s.clearCookiesOnExit = false;
}
