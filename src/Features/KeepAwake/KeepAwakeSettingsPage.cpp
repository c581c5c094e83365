#include "Features/KeepAwake/KeepAwakeSettingsPage.h"

#include "Core/FeatureStore.h"
#include "Core/Preferences.h"
#include "Design/ConfirmationDialog.h"
#include "Design/PopUpButton.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Design/ToggleCircle.h"
#include "Features/KeepAwake/KeepAwake.h"
#include "Features/KeepAwake/KeepAwakeAutomation.h"
#include "Features/KeepAwake/KeepAwakeClosedLid.h"
#include "Features/KeepAwake/KeepAwakePreferences.h"
#include "Platform/Platform.h"
#include "Platform/PowerAssertions/PowerAssertions.h"
#include "Platform/Workspace/Workspace.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/SettingsForm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

/// A switch row with a second, explanatory line under its title.
SwitchButton* explainedToggle(FormSection* section, const QString& title, const QString& detail, bool on,
                              std::function<void(bool)> write) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(12);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(new TextLabel(title, Theme::font(13), TextStyle::primary));
    column->addWidget(new WrappingLabel(detail, Theme::rowSubtitle(), TextStyle::secondary));
    layout->addLayout(column, 1);
    auto* toggle = new SwitchButton;
    toggle->setChecked(on);
    toggle->setAccessibleName(title);
    QObject::connect(toggle, &QAbstractButton::clicked, toggle, std::move(write));
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    section->addRow(row);
    return toggle;
}

/// An orange line of warning text, with a symbol when given.
QWidget* warningLine(const QString& text) {
    auto* label = new WrappingLabel(text, Theme::rowSubtitle(), TextStyle::custom);
    label->setColor(Theme::orange());
    return label;
}

QString appName(const QString& id) {
    for (const auto& app : Platform::services().workspace->runningApplications())
        if (app && app->bundleIdentifier() == id && !app->localizedName().isEmpty())
            return app->localizedName();
    return id;
}

void rulesChanged() { KeepAwakeAutomation::shared().rulesChanged(); }

}  // namespace

KeepAwakeSettingsPage::KeepAwakeSettingsPage(QWidget* parent)
    : QWidget(parent), m_env(SettingsEnvironment::current()), m_session(m_env.keepAwake) {
    setObjectName(u"keepAwakeSettings"_s);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    KeepAwakePreferences& prefs = KeepAwakePreferences::shared();
    const auto structural = [this] { scheduleRebuild(); };
    for (SettingSignals* s : std::initializer_list<SettingSignals*>{
             &prefs.appsRule, &prefs.apps, &prefs.powerRule, &prefs.displayRule, &prefs.downloadsRule,
             &prefs.batteryProtection, &prefs.closedLid, &prefs.clickMinutes, &prefs.ruleModeRaw,
             &prefs.batteryThreshold, &prefs.dimsWhenLidClosed})
        connect(s, &SettingSignals::changed, this, structural);
    if (m_env.features)
        connect(m_env.features, &FeatureStore::enabledChanged, this, [this](FeatureID id, bool) {
            if (id == FeatureID::keepAwake) scheduleRebuild();
        });
    connect(&KeepAwakeClosedLid::shared(), &KeepAwakeClosedLid::changed, this, structural);
    connect(&KeepAwakeAutomation::shared(), &KeepAwakeAutomation::changed, this, [this] { refreshStatus(); });
    if (m_session) connect(m_session, &KeepAwake::changed, this, [this] { refreshStatus(); });
    rebuild();
}

void KeepAwakeSettingsPage::scheduleRebuild() {
    if (m_rebuildPending) return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

void KeepAwakeSettingsPage::rebuild() {
    m_rebuildPending = false;
    int scroll = 0;
    if (m_form) {
        scroll = m_form->verticalScrollBar()->value();
        m_layout->removeWidget(m_form);
        m_form->hide();
        m_form->deleteLater();
    }
    m_form = new SettingsForm;
    m_circle = nullptr;
    m_title = m_subtitle = nullptr;
    m_layout->addWidget(m_form);
    m_form->addWidget(new FeatureSwitchSection(FeatureID::keepAwake, std::nullopt));
    const bool on = m_env.features && m_env.features->isEnabled(FeatureID::keepAwake);
    if (on && m_session) {
        addStatusSection();
        addBasicsSection();
        addRulesSection();
        addBatterySection();
        addClosedLidSection();
    }
    QTimer::singleShot(0, m_form, [form = m_form, scroll] { form->verticalScrollBar()->setValue(scroll); });
}

QString KeepAwakeSettingsPage::statusSubtitle(const KeepAwake& session) {
    const QString reason = session.reason();
    if (!reason.isEmpty()) return reason;
    const KeepAwakeAutomation& automation = KeepAwakeAutomation::shared();
    const auto& verdict = automation.verdict();
    using Kind = KeepAwakeRules::Verdict::Kind;
    if (automation.isSuppressed() && verdict.kind == Kind::keepAwake)
        return u"Rules are waiting: you turned it off while "_s + KeepAwakeRules::reason(verdict.conditions);
    if (verdict.kind == Kind::batteryLow)
        return u"Off to save the battery ("_s + QString::number(verdict.batteryPercent) + u"%)"_s;
    const auto config = KeepAwakePreferences::shared().ruleConfig();
    if (!config.apps.isEmpty() || config.powerRule || config.displayRule || config.downloadsRule)
        return u"Rules start it when they're true"_s;
    return u"Turn it on from the panel or here"_s;
}

void KeepAwakeSettingsPage::refreshStatus() {
    if (!m_session || !m_circle) return;
    const bool active = m_session->isActive();
    if (active != m_lastActive) {
        scheduleRebuild();  // the button changes between "Turn off" and "Turn on"
        return;
    }
    m_circle->setOn(active);
    m_circle->setSymbol(active ? u"cup.and.heat.waves.fill"_s : u"cup.and.saucer.fill"_s);
    m_title->setText(active ? u"Keeping your computer awake"_s : u"Your computer sleeps as usual"_s);
    m_subtitle->setText(statusSubtitle(*m_session));
}

QString KeepAwakeSettingsPage::mechanismsText() {
    QStringList names;
    for (const Platform::KeepAwakeMechanism& m : Platform::services().powerAssertions->keepAwakeMechanisms())
        if (m.available) names << m.name;
    if (names.isEmpty())
        return u"Nothing on this desktop can keep it awake: no login manager, screen saver service, session "
               u"manager, desktop portal or X server answers."_s;
    const QString last = names.takeLast();
    return u"On this desktop, keep awake works through "_s +
           (names.isEmpty() ? last : names.join(u", "_s) + u" and "_s + last) + u"."_s;
}

void KeepAwakeSettingsPage::addStatusSection() {
    FormSection* section = m_form->addSection({}, mechanismsText());
    KeepAwake* session = m_session;
    const bool active = session->isActive();
    m_lastActive = active;
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(12);
    m_circle = new ToggleCircle(active ? u"cup.and.heat.waves.fill"_s : u"cup.and.saucer.fill"_s, active, 32);
    layout->addWidget(m_circle, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_title = new TextLabel(active ? u"Keeping your computer awake"_s : u"Your computer sleeps as usual"_s,
                            Theme::rowTitle(), TextStyle::primary);
    m_subtitle = new TextLabel(statusSubtitle(*session), Theme::rowSubtitle(), TextStyle::secondary);
    m_subtitle->setObjectName(u"keepAwakeStatus"_s);
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    layout->addLayout(column, 1);
    layout->addSpacing(8);
    const auto haptic = [env = m_env] { env.playHaptic(HapticPattern::levelChange); };
    if (active) {
        auto* off = new QPushButton(u"Turn off"_s);
        off->setObjectName(u"keepAwakeTurnOff"_s);
        connect(off, &QPushButton::clicked, this, [session, haptic] {
            haptic();
            session->stop();
        });
        layout->addWidget(off, 0, Qt::AlignVCenter);
    } else {
        auto* onButton = new PopUpButton(u"Turn on"_s);
        onButton->setObjectName(u"keepAwakeTurnOn"_s);
        auto* menu = new QMenu(onButton);
        for (const KeepAwake::Duration& d : KeepAwake::Duration::presets()) {
            QAction* a = menu->addAction(d.title());
            a->setObjectName(d.id());
            connect(a, &QAction::triggered, this, [session, haptic, d] {
                haptic();
                session->start(d);
            });
        }
        onButton->setMenu(menu);
        layout->addWidget(onButton, 0, Qt::AlignVCenter);
    }
    section->addRow(row);
}

void KeepAwakeSettingsPage::addBasicsSection() {
    FormSection* section = m_form->addSection(
        u"Turning it on"_s,
        u"Hold the Keep awake toggle in the panel to pick a different length each time."_s);
    KeepAwakePreferences& prefs = KeepAwakePreferences::shared();
    QStringList labels;
    std::vector<int> values;
    int current = 0;
    for (const KeepAwake::Duration& d : KeepAwake::Duration::presets()) {
        labels << (d.minutes ? u"For "_s + d.title() : u"Until you turn it off"_s);
        values.push_back(d.minutes.value_or(0));
        if (values.back() == std::max(prefs.clickMinutes.get(), 0)) current = int(values.size()) - 1;
    }
    section
        ->addPicker(u"Clicking Keep awake keeps it on"_s, labels, current,
                    [values, &prefs](int i) { prefs.clickMinutes.set(values.at(size_t(i))); })
        ->setObjectName(u"keepAwakeClickMinutes"_s);
    if (!m_env.preferences) return;
    Preferences* preferences = m_env.preferences;
    KeepAwake* session = m_session;
    // Where every way of this desktop holds the display, the screen stays on: the switch shows
    // that, and why, instead of a choice that would keep nothing awake.
    const QString staysOn = KeepAwake::displayStaysOnReason();
    SwitchButton* display = explainedToggle(
        section, u"Keep the display on too"_s,
        staysOn.isEmpty()
            ? u"Off keeps the computer running but lets the screen turn off, for downloads and long tasks."_s
            : staysOn,
        staysOn.isEmpty() ? preferences->keepDisplayAwake.get() : true, [preferences, session](bool on) {
            preferences->keepDisplayAwake.set(on);
            // The kind of assertion is chosen when it is taken: take a new one now.
            if (session->isActive()) session->createAssertion();
        });
    display->setObjectName(u"keepAwakeDisplay"_s);
    display->setEnabled(staysOn.isEmpty());
}

void KeepAwakeSettingsPage::addRulesSection() {
    FormSection* section = m_form->addSection(
        u"Keep awake automatically"_s,
        u"Quillmar checks the rules when apps open and quit, the power source changes or a display connects. "
        u"If you turn keep awake off while a rule is true, it waits until the rule stops being true before "
        u"starting again."_s);
    KeepAwakePreferences& prefs = KeepAwakePreferences::shared();
    const auto rule = [](Setting<bool>& s) {
        return [&s](bool on) {
            s.set(on);
            rulesChanged();
        };
    };
    explainedToggle(section, u"While apps are open"_s, u"Such as a build, a render or a video call."_s,
                    prefs.appsRule.get(), rule(prefs.appsRule))
        ->setObjectName(u"ruleApps"_s);
    if (prefs.appsRule.get()) {
        for (const QString& id : prefs.apps.get()) {
            auto* row = new QWidget;
            row->setObjectName(u"ruleApp:"_s + id);
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(16, 2, 0, 2);
            layout->addWidget(new TextLabel(appName(id), Theme::font(13), TextStyle::primary), 1);
            auto* remove = new QPushButton(u"Remove"_s);
            remove->setObjectName(u"removeApp"_s);
            connect(remove, &QPushButton::clicked, this, [&prefs, id] {
                QStringList list = prefs.apps.get();
                list.removeAll(id);
                prefs.apps.set(list);
                rulesChanged();
            });
            layout->addWidget(remove);
            section->addRow(row);
        }
        auto* add = new PopUpButton(u"Add app…"_s);
        add->setObjectName(u"addApp"_s);
        auto* menu = new QMenu(add);
        const QStringList listed = prefs.apps.get();
        QStringList offered;
        for (const auto& app : Platform::services().workspace->runningApplications()) {
            if (!app || app->activationPolicy() != Platform::ActivationPolicy::regular) continue;
            const QString id = app->bundleIdentifier();
            if (id.isEmpty() || listed.contains(id) || offered.contains(id)) continue;
            offered << id;
            QAction* a = menu->addAction(app->localizedName().isEmpty() ? id : app->localizedName());
            a->setObjectName(id);
            connect(a, &QAction::triggered, this, [&prefs, id] {
                QStringList list = prefs.apps.get();
                list << id;
                prefs.apps.set(list);
                rulesChanged();
            });
        }
        if (offered.isEmpty()) menu->addAction(u"No other apps are running"_s)->setEnabled(false);
        add->setMenu(menu);
        auto* addRow = new QWidget;
        auto* addLayout = new QHBoxLayout(addRow);
        addLayout->setContentsMargins(16, 2, 0, 2);
        addLayout->addWidget(add);
        addLayout->addStretch(1);
        section->addRow(addRow);
    }
    section->addToggle(u"While plugged in"_s, prefs.powerRule.get(), rule(prefs.powerRule))
        ->setObjectName(u"rulePower"_s);
    section
        ->addToggle(u"While an external display is connected"_s, prefs.displayRule.get(),
                    rule(prefs.displayRule))
        ->setObjectName(u"ruleDisplay"_s);
    explainedToggle(
        section, u"While files download or copy"_s,
        u"Firefox, Chrome and other browsers, and copies into Downloads, Desktop or Documents that "
        u"write under a partial-download name (.part, .crdownload)."_s,
        prefs.downloadsRule.get(), rule(prefs.downloadsRule))
        ->setObjectName(u"ruleDownloads"_s);
    const int inEffect = int(prefs.appsRule.get() && !prefs.apps.get().isEmpty()) +
                         int(prefs.powerRule.get()) + int(prefs.displayRule.get()) +
                         int(prefs.downloadsRule.get());
    if (inEffect >= 2) {
        section
            ->addPicker(u"Keep awake when"_s, {u"Any rule is true"_s, u"All rules are true"_s},
                        prefs.ruleMode() == KeepAwakeRules::Mode::all ? 1 : 0,
                        [&prefs](int i) {
                            prefs.setRuleMode(i == 1 ? KeepAwakeRules::Mode::all : KeepAwakeRules::Mode::any);
                            rulesChanged();
                        })
            ->setObjectName(u"ruleMode"_s);
    }
}

void KeepAwakeSettingsPage::addBatterySection() {
    if (!Platform::services().powerAssertions->powerSource().hasBattery) return;
    FormSection* section = m_form->addSection(
        u"Battery"_s,
        u"On battery power at or below this charge, keep awake turns off and rules don't start it."_s);
    KeepAwakePreferences& prefs = KeepAwakePreferences::shared();
    section
        ->addToggle(u"Turn off when the battery is low"_s, prefs.batteryProtection.get(),
                    [&prefs](bool on) {
                        prefs.batteryProtection.set(on);
                        rulesChanged();
                    })
        ->setObjectName(u"batteryProtection"_s);
    if (!prefs.batteryProtection.get()) return;
    static const std::vector<int> thresholds{5, 10, 20, 30, 50};
    QStringList labels;
    int current = 1;
    for (size_t i = 0; i < thresholds.size(); ++i) {
        labels << QString::number(thresholds[i]) + u"% or less"_s;
        if (thresholds[i] == prefs.batteryThreshold.get()) current = int(i);
    }
    section
        ->addPicker(u"Low means"_s, labels, current,
                    [&prefs](int i) {
                        prefs.batteryThreshold.set(thresholds.at(size_t(i)));
                        rulesChanged();
                    })
        ->setObjectName(u"batteryThreshold"_s);
}

void KeepAwakeSettingsPage::addClosedLidSection() {
    if (!KeepAwakeClosedLid::hasLid()) return;
    FormSection* section = m_form->addSection(
        u"With the lid closed"_s,
        u"Quillmar asks the system's login manager to ignore the lid only while keep awake is on, nothing "
        u"else. When keep awake ends, your computer sleeps again, even if the lid is still closed. Use this "
        u"on "
        u"a desk: a closed computer in a bag can get hot."_s);
    KeepAwakePreferences& prefs = KeepAwakePreferences::shared();
    KeepAwakeClosedLid& mode = KeepAwakeClosedLid::shared();
    SwitchButton* toggle = explainedToggle(
        section, u"Stay awake with the lid closed"_s,
        u"While keep awake is on, closing the lid doesn't put your computer to sleep."_s,
        prefs.closedLid.get(), [this, &mode, &prefs](bool on) {
            if (!on) {
                mode.switchOff();
                return;
            }
            scheduleRebuild();  // the switch shows the preference until permission is given
            ConfirmationDialog box(
                ConfirmationDialog::Symbol::question, u"Keep your computer awake with the lid closed?"_s,
                u"Quillmar then turns lid sleep off only while keep awake is on, and back on when "
                u"it ends, even after a crash. Don't use this with your computer in a bag."_s,
                {{u"Continue"_s, ConfirmationDialog::Role::primary},
                 {u"Cancel"_s, ConfirmationDialog::Role::cancel}},
                this);
            if (box.ask()) mode.enable();
            (void)prefs;
        });
    toggle->setObjectName(u"closedLid"_s);
    toggle->setEnabled(!mode.isWorking());
    if (prefs.closedLid.get()) {
        section
            ->addToggle(u"Turn the built-in screen down while the lid is closed"_s,
                        prefs.dimsWhenLidClosed.get(), [&prefs](bool on) { prefs.dimsWhenLidClosed.set(on); })
            ->setObjectName(u"closedLidDim"_s);
        if (mode.ruleState() == KeepAwakeClosedLid::RuleState::missing)
            section->addRow(
                warningLine(u"⚠ Quillmar lost its permission. Turn this off and on again to restore it."_s));
    }
    if (mode.lastError()) section->addRow(warningLine(*mode.lastError()));
}

}  // namespace quillmar
