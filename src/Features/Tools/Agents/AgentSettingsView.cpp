#include "Features/Tools/Agents/AgentSettingsView.h"

#include "Core/FeatureStore.h"
#include "Core/Format.h"
#include "Design/RowLabel.h"
#include "Design/Theme.h"
#include "Features/Tools/Agents/AgentUsage.h"
#include "Features/Tools/Agents/AgentWindow.h"
#include "Features/Tools/ToolsSettings.h"
#include "Settings/FeatureToggleRow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmar {

namespace {
QString totalTokensText(const UsageTotals& t) { return AgentFormat::tokens(t.tokens.total()); }
}  // namespace

AgentSettingsView::AgentSettingsView(AgentUsage& usage, QWidget* parent)
    : SettingsForm(parent), m_usage(usage), m_settings(ToolsSettings::shared()) {
    setObjectName(QStringLiteral("agentSettings"));
    auto enabled = [] { return FeatureStore::shared().isEnabled(FeatureID::aiAgents); };

    FormSection* first = addSection();
    first->addRow(new FeatureToggleRow(FeatureID::aiAgents));
    auto* open = new QPushButton(QStringLiteral("Open AI agents"));
    open->setObjectName(QStringLiteral("openAgents"));
    connect(open, &QPushButton::clicked, this, [] { AgentWindowController::shared().show(); });
    first->addLabeledRow(QStringLiteral("Usage"), open);

    FormSection* agents = addSection(
        QStringLiteral("Agents"),
        QStringLiteral(
            "Quillmar reads only token counts, models, projects and times from the logs these agents keep in "
            "your home folder. Prompts, replies and code are never stored, and the agents' sign-in details "
            "are never touched."));
    std::vector<std::tuple<AgentKind, SwitchButton*, IconBadge*, TextLabel*>> rows;
    for (AgentKind k : AgentKinds::all) {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(12);
        auto* badge = new IconBadge(AgentKinds::symbol(k), std::nullopt, 26);
        h->addWidget(badge);
        auto* texts = new QWidget;
        auto* v = new QVBoxLayout(texts);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(1);
        v->addWidget(new TextLabel(AgentKinds::title(k), Theme::rowTitle(), TextStyle::primary));
        auto* line = new TextLabel(QString(), Theme::caption(), TextStyle::secondary);
        line->setObjectName(QStringLiteral("agentStatus.") + QString::fromLatin1(AgentKinds::rawValue(k)));
        v->addWidget(line);
        h->addWidget(texts, 1);
        auto* toggle = new SwitchButton;
        toggle->setCheckable(true);
        toggle->setObjectName(QStringLiteral("track.") + QString::fromLatin1(AgentKinds::rawValue(k)));
        connect(toggle, &QAbstractButton::toggled, this, [this, k](bool on) {
            if (on == !m_usage.hiddenAgents().count(k)) return;
            m_settings.setTracked(QString::fromLatin1(AgentKinds::rawValue(k)), on);
            m_usage.settingsChanged();
        });
        h->addWidget(toggle);
        agents->addRow(row);
        rows.emplace_back(k, toggle, badge, line);
    }

    FormSection* limits = addSection(
        QStringLiteral("Plan limits"),
        QStringLiteral(
            "Without checks, Quillmar shows the limits Claude Code last saved and the ones Codex writes into "
            "its logs. Checks run every minute while limits are on screen and every five minutes while "
            "Claude Code is busy."));
    SwitchButton* checks = limits->addToggle(QStringLiteral("Check plan limits with each agent's own tool"),
                                             m_settings.checkAgentLimits.get(), [this](bool on) {
                                                 m_settings.checkAgentLimits.set(on);
                                                 m_usage.settingsChanged();
                                             });
    checks->setObjectName(QStringLiteral("checkLimits"));
    auto* note = new TextLabel(
        QStringLiteral("Runs claude and codex in the background with no tools, plugins or hooks "
                       "to ask your account. They sign in by themselves."),
        Theme::caption(), TextStyle::secondary);
    note->setMaxLines(0);
    limits->addRow(note);
    QStringList warningLabels;
    for (int v : ToolsSettings::warningChoices())
        warningLabels << (v == 0 ? QStringLiteral("Never") : QStringLiteral("%1%").arg(v));
    auto indexOf = [](const auto& list, qint64 v) {
        return int(std::find(list.begin(), list.end(), v) - list.begin());
    };
    QComboBox* warning = limits->addPicker(
        QStringLiteral("Warn when a limit reaches"), warningLabels,
        indexOf(ToolsSettings::warningChoices(), m_settings.agentLimitWarning.get()),
        [this](int i) { m_settings.agentLimitWarning.set(ToolsSettings::warningChoices()[size_t(i)]); });
    warning->setObjectName(QStringLiteral("limitWarning"));

    FormSection* notices = addSection(QStringLiteral("Notifications"));
    QStringList notifyLabels;
    for (int v : ToolsSettings::notifyChoices()) notifyLabels << notifyTitle(v);
    QComboBox* notify = notices->addPicker(
        QStringLiteral("When a task finishes"), notifyLabels,
        indexOf(ToolsSettings::notifyChoices(), m_settings.agentNotifyAfter.get()),
        [this](int i) { m_settings.agentNotifyAfter.set(ToolsSettings::notifyChoices()[size_t(i)]); });
    notify->setObjectName(QStringLiteral("notifyAfter"));

    FormSection* history = addSection(
        QStringLiteral("History"),
        QStringLiteral(
            "Quillmar keeps the last %1 days of counts in its caches folder so it doesn't reread big logs. "
            "Prices are public API list prices reviewed %2, shown as estimates.")
            .arg(35)
            .arg(QStringLiteral("November 2026")));
    auto* counted = new TextLabel(QString(), Theme::rowSubtitle(), TextStyle::secondary);
    counted->setObjectName(QStringLiteral("counted"));
    history->addLabeledRow(QStringLiteral("Counted"), counted);
    auto* again = new QPushButton(QStringLiteral("Read all logs again"));
    again->setObjectName(QStringLiteral("rescan"));
    connect(again, &QPushButton::clicked, this, [this] { m_usage.rescan(); });
    history->addRow(again);

    m_refresh = [=, this] {
        const AgentSnapshot& snap = m_usage.snapshot();
        const bool on = enabled();
        open->setEnabled(on);
        again->setEnabled(on && !snap.isScanning);
        const AgentSet hidden = m_usage.hiddenAgents();
        for (const auto& [k, toggle, badge, line] : rows) {
            QSignalBlocker block(toggle);
            toggle->setChecked(!hidden.count(k));
            badge->setTint(snap.installed.count(k) && !hidden.count(k)
                               ? std::optional<QColor>(Theme::accent())
                               : std::nullopt);
            line->setText(status(k));
        }
        QSignalBlocker blockChecks(checks);
        checks->setChecked(m_settings.checkAgentLimits.get());
        counted->setText(snap.isScanning
                             ? QStringLiteral("Reading ") +
                                   Format::bytes(uint64_t(std::max<int64_t>(0, snap.scannedBytes)),
                                                 Format::ByteStyle::file) +
                                   QStringLiteral("…")
                             : countedText());
    };
    connect(&m_usage, &AgentUsage::snapshotChanged, this, [this] { m_refresh(); });
    connect(&m_usage, &AgentUsage::runningChanged, this, [this] { m_refresh(); });
    m_settings.watchAgentSettings(this, [this] { m_refresh(); });
    connect(&FeatureStore::shared(), &FeatureStore::enabledChanged, this, [this] { m_refresh(); });
    m_refresh();
}

AgentSettingsView::~AgentSettingsView() { m_usage.release(QStringLiteral("settings")); }

void AgentSettingsView::showEvent(QShowEvent* event) {
    SettingsForm::showEvent(event);
    m_usage.claim(QStringLiteral("settings"));
}

void AgentSettingsView::hideEvent(QHideEvent* event) {
    SettingsForm::hideEvent(event);
    m_usage.release(QStringLiteral("settings"));
}

QString AgentSettingsView::status(AgentKind agent) const {
    if (!m_usage.snapshot().installed.count(agent)) return QStringLiteral("Not found on this computer");
    const UsageTotals today = m_usage.totals(AgentPeriod::today, agent);
    const UsageTotals week = m_usage.totals(AgentPeriod::week, agent);
    if (week.requests == 0) return QStringLiteral("Found, no use in the last week");
    return totalTokensText(today) + QStringLiteral(" today · ") + totalTokensText(week) +
           QStringLiteral(" this week");
}

QString AgentSettingsView::notifyTitle(qint64 seconds) {
    switch (seconds) {
        case -1: return QStringLiteral("Don't notify");
        case 0: return QStringLiteral("Always");
        case 30: return QStringLiteral("If it took 30 seconds or more");
        case 60: return QStringLiteral("If it took a minute or more");
        default: return QStringLiteral("If it took %1 minutes or more").arg(seconds / 60);
    }
}

QString AgentSettingsView::countedText() const {
    const UsageTotals month = m_usage.totals(AgentPeriod::month, std::nullopt);
    if (month.requests == 0) return QStringLiteral("Nothing yet");
    return QLocale().toString(qlonglong(month.requests)) + QStringLiteral(" responses in 30 days");
}

void AgentSettingsView::refresh() { m_refresh(); }

}  // namespace quillmar
