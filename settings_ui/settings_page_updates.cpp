// The Onionize and About cards and the footer of the settings page, with the update actions their buttons start.

#include "settings_ui/settings_page.h"
#include "settings_ui/update_checks.h"

#include "desktop/default_browser.h"
#include "i18n/ui_text.h"
#include "onionize/tor_bundle.h"
#include "onionize/tor_launcher.h"
#include "theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// The captured output of the bundle update shows its latest lines only; the card must not grow without end.
constexpr int kShownOutputLines = 40;

// Buttons get the translated text for key, passed through escapeMnemonic, and a pointing-hand
// cursor.
QPushButton* makeButton(QWidget* parent, const char* key) {
    auto* button = new QPushButton(SettingsPage::escapeMnemonic(uiText(key)), parent);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Keeps the last count lines of text, e.g. 45 lines with count 40 drop the first 5; 40 or fewer
// come back unchanged. A trailing newline leaves an empty last line that counts as one of the kept
// lines.
QString lastLines(const QString& text, int count) {
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > count)
        lines = lines.mid(lines.size() - count);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// The bundle is verified once while the card is built, and that result drives the status mark, the
// installed-path label and the version probe below.
void SettingsPage::buildOnionizeCard() {
    QVBoxLayout* layout = addSection(uiText("settings.anon"));
    QWidget* card = layout->parentWidget();
    addHint(layout, uiText("tor.help"));
    layout->addSpacing(10);

    // Passed shows the ok text; Failed and every other status get the cross and the statusBad
    // name, but Failed reads as a failure and the rest as the "tor.integrity.none" text.
    const TorBundleCheck check = verifyTorBundle();
    const bool passed = check.status == TorBundleStatus::Passed;
    const char* statusKey =
        passed ? "tor.integrity.ok"
               : (check.status == TorBundleStatus::Failed ? "tor.integrity.fail" : "tor.integrity.none");
    // The mark is part of the label text, and the object name set next lets the passed and other
    // cases be styled apart.
    auto* status =
        new QLabel(QString(passed ? QChar(0x2713) : QChar(0x2715)) + QStringLiteral("  ") + uiText(statusKey), card);
    status->setObjectName(passed ? QStringLiteral("statusOk") : QStringLiteral("statusBad"));
    // The tooltip carries the full integrity report whatever the status.
    status->setToolTip(integrityReport(check));
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(status);
    statusRow->addStretch();
    layout->addLayout(statusRow);
    layout->addSpacing(6);

    // The hint's tooltip holds the control cookie file path.
    addHint(layout, uiText("tor.control.win"))->setToolTip(controlCookieFile());
    layout->addSpacing(6);
    // When the check passed this label starts with the bundle path alone and is extended once tor
    // answers; otherwise it holds the integrity report itself. Either way it is selectable so it
    // can be copied.
    QLabel* installed = addHint(layout, passed ? check.bundlePath : integrityReport(check), "mono");
    installed->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (passed) {
        // The probe is a child of the label, and the connection's receiver is the label too, so a
        // page closed before tor answers takes both with it.
        auto* probe = new TorVersionProbe(check.torExe, installed);
        const QString bundlePath = check.bundlePath;
        // The text becomes the bundle path, then the first line tor printed, then the first line
        // of bakedBundleInfo when that is non-empty, so two or three lines in all. The probe is
        // deleted later, after it has emitted.
        connect(probe, &TorVersionProbe::finished, installed, [installed, probe, bundlePath](const QString& line) {
            QString text = bundlePath + QLatin1Char('\n') + line;
            const QString baked = bakedBundleInfo().section(QLatin1Char('\n'), 0, 0);
            if (!baked.isEmpty())
                text += QLatin1Char('\n') + baked;
            installed->setText(text);
            probe->deleteLater();
        });
        // The connection is made before start so that a failure reported during start still
        // reaches the lambda.
        probe->start();
    }

    layout->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    QPushButton* checkTor = makeButton(card, "check.tor");
    m_updateTorButton = makeButton(card, "update.tor");
    buttons->addWidget(checkTor);
    buttons->addWidget(m_updateTorButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addSpacing(6);
    m_torStatus = addHint(layout, QString());
    m_torStatus->setAccessibleName(uiText("check.tor"));
    m_torStatus->hide();
    // Output stays hidden until the update's output handler fills it and shows it.
    m_torOutput = addHint(layout, QString(), "mono");
    m_torOutput->setAccessibleName(uiText("update.tor"));
    m_torOutput->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_torOutput->hide();

    // An empty path, as when no fetch script exists beside the program, disables the update button
    // with the "tor.update.installed" tooltip; updateTor also returns at once on an empty path.
    const QString script = torUpdateScriptPath();
    if (script.isEmpty()) {
        m_updateTorButton->setEnabled(false);
        m_updateTorButton->setToolTip(uiText("tor.update.installed"));
    }
    connect(checkTor, &QPushButton::clicked, this, &SettingsPage::checkLatestTor);
    // The script path is captured now, so every later click runs the path found while the card was
    // built.
    connect(m_updateTorButton, &QPushButton::clicked, this, [this, script] { updateTor(script); });
}

// The version row's button starts a release check whose result goes in the hidden label below;
// links in that result are handed on through openUrlRequested rather than opened by the label.
void SettingsPage::buildAboutCard() {
    QVBoxLayout* layout = addSection(uiText("settings.about"));
    QWidget* card = layout->parentWidget();
    auto* row = new QHBoxLayout;
    auto* version = new QLabel(uiText("about.version").arg(programVersion()), card);
    version->setObjectName(QStringLiteral("rowTitle"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_updateCheckButton = makeButton(card, "update.check");
    row->addWidget(version);
    row->addStretch();
    row->addWidget(m_updateCheckButton);
    layout->addLayout(row);
    layout->addSpacing(6);

    m_updateResultLabel = new QLabel(card);
    m_updateResultLabel->setObjectName(QStringLiteral("hint"));
    m_updateResultLabel->setWordWrap(true);
    // Rich text is needed for the link a Newer result adds; checkForRelease HTML-escapes every
    // text it puts here.
    m_updateResultLabel->setTextFormat(Qt::RichText);
    m_updateResultLabel->setAccessibleName(uiText("update.check"));
    m_updateResultLabel->hide();
    layout->addWidget(m_updateResultLabel);
    layout->addSpacing(6);
    addHint(layout, uiText("update.note"), "rowDesc");
    layout->addSpacing(12);
    buildDefaultBrowserRow(layout);

    connect(m_updateResultLabel, &QLabel::linkActivated, this,
            [this](const QString& link) { Q_EMIT openUrlRequested(QUrl(link)); });
    connect(m_updateCheckButton, &QPushButton::clicked, this, &SettingsPage::checkForRelease);
}

// Whether links from other programs open here, asked of the desktop in the background each time the page opens (the
// user may have changed it elsewhere), and a button that makes it so.
void SettingsPage::buildDefaultBrowserRow(QVBoxLayout* layout) {
    // The make-default button starts disabled; showDefaultBrowserState enables it once a state
    // arrives.
    QWidget* card = layout->parentWidget();
    auto* row = new QHBoxLayout;
    auto* title = new QLabel(uiText("desktop.default"), card);
    title->setObjectName(QStringLiteral("rowTitle"));
    m_makeDefaultButton = makeButton(card, "desktop.default.make");
    m_makeDefaultButton->setEnabled(false);
    row->addWidget(title);
    row->addStretch();
    row->addWidget(m_makeDefaultButton);
    layout->addLayout(row);
    m_defaultBrowserState = addHint(layout, QString(), "rowDesc");
    m_defaultBrowserState->setAccessibleName(uiText("desktop.default"));
    m_defaultBrowserError = addHint(layout, QString());
    m_defaultBrowserError->setAccessibleName(uiText("desktop.default.make"));
    m_defaultBrowserError->hide();

    // A new DefaultBrowser is created, as a child of the page, each time this row is built.
    m_defaultBrowser = new DefaultBrowser(this);
    connect(m_defaultBrowser, &DefaultBrowser::stateChanged, this, &SettingsPage::showDefaultBrowserState);
    // Success only hides the error line; the state text and button are not touched here. On
    // failure the error text is shown and its reason goes in the tooltip.
    connect(m_defaultBrowser, &DefaultBrowser::makeDefaultFinished, this, [this](bool ok) {
        if (ok) {
            m_defaultBrowserError->hide();
            return;
        }
        showStatus(m_defaultBrowserError, uiText("desktop.default.fail"), true);
        m_defaultBrowserError->setToolTip(m_defaultBrowser->lastError());
    });
    // Disabling before the call keeps a second click from starting another attempt; only
    // showDefaultBrowserState enables the button again.
    connect(m_makeDefaultButton, &QPushButton::clicked, this, [this] {
        m_makeDefaultButton->setEnabled(false);
        m_defaultBrowser->makeDefault();
    });
    // refresh runs after the connections so its stateChanged is not missed.
    m_defaultBrowser->refresh();
}

void SettingsPage::showDefaultBrowserState() {
    // The button is enabled in every state but Default and only while no attempt runs; e.g.
    // NotDefault with isBusy false enables it.
    const DefaultBrowser::State state = m_defaultBrowser->state();
    const char* key = state == DefaultBrowser::State::Default      ? "desktop.default.yes"
                      : state == DefaultBrowser::State::NotDefault ? "desktop.default.no"
                                                                   : "desktop.default.unknown";
    m_defaultBrowserState->setText(uiText(key));
    m_defaultBrowserState->setToolTip(m_defaultBrowser->lastError());
    // Where the desktop gave no answer a try may still work, and its failure tells why.
    m_makeDefaultButton->setEnabled(state != DefaultBrowser::State::Default && !m_defaultBrowser->isBusy());
}

// The footer sits below every card; plain text shows a folder path containing < or & as it is, and
// it is selectable for copying.
void SettingsPage::buildFooter() {
    m_content->addSpacing(4);
    auto* footer =
        new QLabel(uiText("data.dir").arg(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)) +
                       QLatin1Char('\n') + uiText("data.note"),
                   m_content->parentWidget());
    footer->setObjectName(QStringLiteral("footer"));
    footer->setWordWrap(true);
    footer->setTextFormat(Qt::PlainText);
    footer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_content->addWidget(footer);
}

// The member forwards to the free checkForRelease, written with :: so the call does not resolve to
// itself. The button stays disabled for one request; the callback enables it again whatever the
// result.
void SettingsPage::checkForRelease() {
    m_updateCheckButton->setEnabled(false);
    showStatus(m_updateResultLabel, uiText("update.checking").toHtmlEscaped(), false);
    ::checkForRelease(this, m_viaTor, [this](const ReleaseCheckResult& result) {
        m_updateCheckButton->setEnabled(true);
        switch (result.status) {
        case ReleaseStatus::Failed:
            showStatus(m_updateResultLabel, uiText("update.error").toHtmlEscaped(), true);
            break;
        case ReleaseStatus::Latest:
            showStatus(m_updateResultLabel, uiText("update.latest").toHtmlEscaped(), false);
            break;
        case ReleaseStatus::Newer: {
            // The download URL is fully encoded and then HTML-escaped for the href, the colour
            // goes through Theme::qss, and the label is escaped too.
            const QString link =
                QStringLiteral("<a href=\"%1\" style=\"color:%2;\">%3</a>")
                    .arg(releaseDownloadPage().toString(QUrl::FullyEncoded).toHtmlEscaped(),
                         QColor(Theme::qss(QStringLiteral("#e6c07b"))).name(), uiText("update.open").toHtmlEscaped());
            // The offered version comes from the network, so it is escaped before going into the
            // rich text; the link follows after one space.
            showStatus(m_updateResultLabel,
                       uiText("update.available").toHtmlEscaped().arg(result.version.toHtmlEscaped()) +
                           QLatin1Char(' ') + link,
                       false);
            break;
        }
        }
    });
}

// The status label is the owner, so the request's network manager is its child and goes away with
// it.
void SettingsPage::checkLatestTor() {
    ::checkLatestTor(m_torStatus, [this](const QString& version) {
        // An empty version means the request failed or the page named no bundle for this system.
        showStatus(m_torStatus, version.isEmpty() ? uiText("tor.latest.fail") : uiText("tor.latest").arg(version),
                   false);
    });
}

// Only one update runs at a time: an empty path, or a run still held in m_torUpdate, returns at
// once.
void SettingsPage::updateTor(const QString& scriptPath) {
    if (scriptPath.isEmpty() || m_torUpdate)
        return;
    m_torUpdate = new TorBundleUpdate(scriptPath, uiText("tor.update.close"), this);
    m_torOutput->clear();
    m_torOutput->hide();
    // Each chunk is appended to the text already shown and cut to the newest kShownOutputLines
    // lines; e.g. 35 lines shown plus a 10-line chunk keep the newest 40.
    connect(m_torUpdate, &TorBundleUpdate::output, m_torOutput, [this](const QString& text) {
        m_torOutput->setText(lastLines(m_torOutput->text() + text, kShownOutputLines));
        m_torOutput->show();
    });
    // here means the run was captured rather than in a terminal, which picks the failure text;
    // success shows the same text in both modes. Clearing the pointer lets the next click start a
    // new run.
    connect(m_torUpdate, &TorBundleUpdate::finished, this, [this](bool ok) {
        const bool here = !m_torUpdate->inTerminal();
        if (ok)
            showStatus(m_torStatus, uiText("tor.update.rebuild"), false);
        else
            showStatus(m_torStatus, uiText(here ? "tor.update.fail.here" : "tor.update.fail"), true);
        m_updateTorButton->setEnabled(true);
        m_torUpdate->deleteLater();
        m_torUpdate = nullptr;
    });
    // On a failed start the object is deleted at once and the pointer cleared, with its error in
    // the status; the button stays enabled for another try.
    if (!m_torUpdate->start()) {
        showStatus(m_torStatus, uiText("tor.update.nostart").arg(m_torUpdate->errorString()), true);
        delete m_torUpdate;
        m_torUpdate = nullptr;
        return;
    }
    // The button is disabled only once the start succeeded; the finished handler enables it again.
    showStatus(m_torStatus, uiText(m_torUpdate->inTerminal() ? "tor.updating" : "tor.updating.here"), false);
    m_updateTorButton->setEnabled(false);
}
