/*
 * Builds the extensions section of the settings page and keeps it in step with the browser
 * profile. An ephemeral profile gets only a hint, and a profile without extension support gets the
 * switch and a restart hint. Otherwise the section gets install buttons, a status line and a list
 * of installed extensions. Installs and removals are handed to the profile, whose finished and
 * changed signals update the status line and rebuild the list. Each row's switch edits the enabled
 * list in the settings and applies it through the page.
 */
#include "settings_ui/extension_card.h"

#include "i18n/ui_text.h"
#include "settings_ui/settings_page.h"
#include "settings_ui/switch_box.h"
#include "storage/settings.h"
#include "web/browser_profile.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kLongestDescription = 140;
constexpr int kShortenedDescription = 137;

QString shortDescription(const QString& text) {
    // simplified collapses line breaks and runs of spaces first, so the length counts what is
    // shown.
    const QString simple = text.simplified();
    // Example: a 200-character description becomes its first 137 characters, trimmed, plus "...",
    // at most 140 in all; one of exactly 140 is kept whole.
    if (simple.size() <= kLongestDescription)
        return simple;
    return simple.left(kShortenedDescription).trimmed() + QStringLiteral("...");
}

QLabel* errorLabel(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("rowError"));
    label->setWordWrap(true);
    // Plain text keeps an error message from being read as rich-text markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QPushButton* pointingButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(SettingsPage::escapeMnemonic(text), parent);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

ExtensionCard::ExtensionCard(SettingsPage* page)
    : QObject(page), m_page(page), m_settings(page->m_settings), m_profile(page->m_profile) {
    const QString title = uiText("settings.extensions");
    // An ephemeral profile returns before any switch or install control is added.
    if (m_profile->isEphemeral()) {
        QVBoxLayout* card = page->addSection(title);
        page->addHint(card, uiText("ext.offhere"));
        return;
    }
    QVBoxLayout* card = page->addSection(title, &m_switch, m_settings->extensionsOn);
    page->addHint(card, uiText("ext.note"), "rowDesc");
    if (!m_profile->supportsExtensions()) {
        // Switching on needs the disk profile, which only a restart brings; the page's restart hint says so.
        card->addSpacing(8);
        page->addHint(card, uiText("ext.memory"));
        return;
    }
    card->addSpacing(10);
    buildFull(card);
}

void ExtensionCard::buildFull(QVBoxLayout* card) {
    QWidget* group = m_page->addGroup(card, m_switch);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    QPushButton* fromFolder = pointingButton(uiText("ext.install.folder"), group);
    QPushButton* fromFile = pointingButton(uiText("ext.install.file"), group);
    buttons->addWidget(fromFolder);
    buttons->addWidget(fromFile);
    buttons->addStretch();
    layout->addLayout(buttons);

    layout->addSpacing(6);
    // The status line starts hidden and is shown by showStatus when an install begins.
    m_status = m_page->addHint(layout, QString());
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->hide();
    layout->addSpacing(4);
    auto* listBox = new QWidget(group);
    m_list = new QVBoxLayout(listBox);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    layout->addWidget(listBox);
    layout->addSpacing(8);
    QLabel* path =
        m_page->addHint(layout, uiText("ext.path").arg(QDir::toNativeSeparators(m_profile->extensionInstallPath())));
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);

    connect(fromFolder, &QPushButton::clicked, this, [this] {
        startInstall(QFileDialog::getExistingDirectory(m_page, uiText("ext.pick.folder"), QDir::homePath()));
    });
    connect(fromFile, &QPushButton::clicked, this, [this] {
        startInstall(QFileDialog::getOpenFileName(m_page, uiText("ext.pick.file"), QDir::homePath(),
                                                  uiText("ext.filter") + QStringLiteral(" (*.zip *.crx)")));
    });
    connect(m_profile, &BrowserProfile::extensionInstallFinished, this, &ExtensionCard::showInstallResult);
    // Queued, so the rebuild runs from the event loop after the code that emitted the signal has
    // returned, not inside it.
    connect(m_profile, &BrowserProfile::extensionsChanged, this, &ExtensionCard::rebuildExtensionList,
            Qt::QueuedConnection);
    rebuildExtensionList();
}

void ExtensionCard::startInstall(const QString& path) {
    // A cancelled file dialog yields an empty path, and nothing is installed.
    if (path.isEmpty())
        return;
    SettingsPage::showStatus(m_status, uiText("ext.installing"), false);
    m_profile->installExtension(path);
}

void ExtensionCard::showInstallResult(const QString& id, const QString& name, const QString& error) {
    if (!error.isEmpty()) {
        SettingsPage::showStatus(m_status, uiText("ext.install.fail").arg(error), true);
        return;
    }
    SettingsPage::showStatus(m_status, uiText("ext.installed").arg(name), false);
    // On success the new extension is also added to the enabled list, so installing it turns it
    // on.
    setExtensionWanted(id, true);
}

void ExtensionCard::rebuildExtensionList() {
    if (!m_list)
        return;
    // deleteLater keeps each old row alive until control returns to the event loop, so a row whose
    // own button led to this rebuild is not destroyed beneath it.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const QList<ExtensionInfo> extensions = m_profile->userExtensions();
    if (extensions.isEmpty()) {
        QLabel* none = m_page->addHint(m_list, uiText("ext.none"), "rowDesc");
        none->setContentsMargins(0, 10, 0, 4);
        return;
    }
    for (qsizetype i = 0; i < extensions.size(); ++i) {
        if (i > 0)
            m_page->addDivider(m_list);
        addRow(extensions.at(i));
    }
}

void ExtensionCard::addRow(const ExtensionInfo& extension) {
    const QString id = extension.id;
    const QString title = extension.name.isEmpty() ? id : extension.name;
    // One that cannot run shows off, whatever the enabled list says.
    const bool runnable = extension.isLoaded && extension.error.isEmpty() && extension.unsupported.isEmpty();
    auto* row = new ToggleRow(title, shortDescription(extension.description),
                              runnable && m_settings->enabledExtensions.contains(id), m_list->parentWidget());
    // Relies on the row's layout being horizontal with the text column as its first item; the
    // error label goes below the title and description.
    auto* columns = qobject_cast<QHBoxLayout*>(row->layout());
    auto* text = qobject_cast<QVBoxLayout*>(columns->itemAt(0)->layout());
    // A load error or a not-loaded extension takes precedence over unsupported needs, so each row
    // shows at most one message.
    if (!extension.error.isEmpty() || !extension.isLoaded) {
        const QString reason = extension.error.isEmpty() ? uiText("ext.notloaded") : extension.error;
        text->addWidget(errorLabel(row, uiText("ext.error").arg(reason)));
    } else if (!extension.unsupported.isEmpty()) {
        text->addWidget(errorLabel(row, uiText("ext.needs").arg(extension.unsupported.join(QStringLiteral(", ")))));
    }
    row->switchBox()->setEnabled(runnable);

    QPushButton* remove = pointingButton(uiText("ext.remove"), row);
    remove->setObjectName(QStringLiteral("dangerBtn"));
    // Index 1 places the remove button right after the text column.
    columns->insertWidget(1, remove, 0, Qt::AlignVCenter);
    m_list->addWidget(row);

    connect(row->switchBox(), &QCheckBox::toggled, this, [this, id](bool checked) { setExtensionWanted(id, checked); });
    connect(remove, &QPushButton::clicked, this, [this, id, title] { confirmRemove(id, title); });
}

void ExtensionCard::confirmRemove(const QString& id, const QString& title) {
    const auto answer = QMessageBox::question(m_page, uiText("ext.remove"), uiText("ext.remove.body").arg(title),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // Out of the enabled list first, so that nothing enables it again while it goes.
    if (!id.isEmpty()) {
        m_settings->enabledExtensions.removeAll(id);
        m_page->applyFromControls();
    }
    m_profile->uninstallExtension(id);
}

void ExtensionCard::setExtensionWanted(const QString& id, bool wanted) {
    if (id.isEmpty())
        return;
    // Removing before appending keeps each id at most once: enabling twice leaves one entry, and
    // disabling removes every copy.
    m_settings->enabledExtensions.removeAll(id);
    if (wanted)
        m_settings->enabledExtensions.append(id);
    m_page->applyFromControls();
}
