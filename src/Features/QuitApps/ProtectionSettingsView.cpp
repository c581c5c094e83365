#include "Features/QuitApps/ProtectionSettingsView.h"
#include "Features/QuitApps/AppIdentity.h"
#include "Features/QuitApps/QuitOnClose.h"
#include "Features/WindowLayout/WindowsPreferences.h"

#include "Core/FeatureStore.h"
#include "Core/Permissions.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/PermissionRow.h"
#include "Settings/SettingsPermissions.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

const GuardMode kModes[] = {GuardMode::hold, GuardMode::doublePress, GuardMode::extraModifier};
const ExtraModifier kExtras[] = {ExtraModifier::option, ExtraModifier::shift, ExtraModifier::control};

QWidget* sliderRow(QSlider*& slider, TextLabel*& text, int from, int to) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    slider = new QSlider(Qt::Horizontal);
    slider->setRange(from, to);  // steps of 0.05 s
    slider->setFixedWidth(180);
    text = new TextLabel({}, Theme::font(13), TextStyle::secondary);
    text->setFixedWidth(52);
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(slider);
    layout->addWidget(text);
    return row;
}

}  // namespace

GuardSections::GuardSections(GuardedShortcut shortcut, FeatureID feature, const SettingsEnvironment& env,
                             QWidget* parent)
    : QWidget(parent), m_shortcut(shortcut), m_feature(feature), m_env(env) {
    setObjectName(u"guard."_s + rawValue(shortcut));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    m_first = new FormSection(shortcut == GuardedShortcut::quit ? u"Quitting"_s : u"Closing windows"_s);
    m_first->addRow(new FeatureToggleRow(feature));
    auto& settings = ProtectionSettings::shared();
    m_mode = m_first->addPicker(u"To "_s + verb(shortcut), {u""_s, u""_s, u""_s}, 0, [this](int i) {
        ProtectionSettings::shared().update(m_shortcut, [i](GuardConfig& c) { c.mode = kModes[i]; });
    });
    m_mode->setObjectName(u"guardMode"_s);
    m_modeRow = m_mode->parentWidget();
    m_holdRow = m_first->addLabeledRow(u"Hold for"_s, sliderRow(m_hold, m_holdText, 5, 40));
    m_intervalRow =
        m_first->addLabeledRow(u"Second press within"_s, sliderRow(m_interval, m_intervalText, 4, 30));
    m_hold->setObjectName(u"guardHold"_s);
    m_interval->setObjectName(u"guardInterval"_s);
    connect(m_hold, &QSlider::valueChanged, this, [this](int step) {
        ProtectionSettings::shared().update(m_shortcut,
                                            [step](GuardConfig& c) { c.holdDuration = step * 0.05; });
    });
    connect(m_interval, &QSlider::valueChanged, this, [this](int step) {
        ProtectionSettings::shared().update(m_shortcut,
                                            [step](GuardConfig& c) { c.doublePressInterval = step * 0.05; });
    });
    QStringList extras;
    for (ExtraModifier e : kExtras) extras << keyLabel(shortcut, e);
    m_extra = m_first->addPicker(u"Extra key"_s, extras, 0, [this](int i) {
        ProtectionSettings::shared().update(m_shortcut,
                                            [i](GuardConfig& c) { c.extraModifier = kExtras[i]; });
    });
    m_extra->setObjectName(u"guardExtra"_s);
    m_extraRow = m_extra->parentWidget();
    layout->addWidget(m_first);

    m_rules = new FormSection;
    m_scope = m_rules->addPicker(u"Protect"_s, {u"All apps"_s, u"Only apps you choose"_s}, 0, [this](int i) {
        ProtectionSettings::shared().update(m_shortcut, [i](GuardConfig& c) {
            c.scope = i == 0 ? GuardScope::allApps : GuardScope::onlyListed;
        });
    });
    m_scope->setObjectName(u"guardScope"_s);
    layout->addWidget(m_rules);

    connect(&settings, &ProtectionSettings::changed, this, [this](GuardedShortcut s) {
        if (s == m_shortcut) refresh();
    });
    if (m_env.features)
        connect(m_env.features, &FeatureStore::enabledChanged, this, [this](FeatureID, bool) { refresh(); });
    refresh();
}

std::vector<GuardRule>& GuardSections::currentList(GuardConfig& c) const {
    return c.scope == GuardScope::allApps ? c.exceptions : c.included;
}

QString GuardSections::footer(GuardedShortcut shortcut, const GuardConfig& config) {
    const QString k = keyLabel(shortcut);
    switch (config.mode) {
        case GuardMode::hold:
            return u"Hold "_s + k + u" until the ring fills. A quick press shows a reminder instead."_s;
        case GuardMode::doublePress:
            return u"Press "_s + k + u" twice in a row. One press shows a reminder."_s;
        case GuardMode::extraModifier:
            if (shortcut == GuardedShortcut::quit && config.extraModifier != ExtraModifier::option)
                return keyLabel(shortcut, config.extraModifier) +
                       u" is also a system shortcut; protected apps will use it to quit instead."_s;
            return u"Plain "_s + k + u" shows a reminder; "_s + keyLabel(shortcut, config.extraModifier) +
                   u" goes through."_s;
    }
    return {};
}

void GuardSections::refresh() {
    const GuardConfig& c = ProtectionSettings::shared().config(m_shortcut);
    const bool on = m_env.features && m_env.features->isEnabled(m_feature);
    {
        QSignalBlocker b1(m_mode), b2(m_extra), b3(m_scope), b4(m_hold), b5(m_interval);
        for (int i = 0; i < 3; ++i) m_mode->setItemText(i, title(kModes[i], m_shortcut, c.extraModifier));
        m_mode->setCurrentIndex(int(c.mode));
        m_extra->setCurrentIndex(int(c.extraModifier));
        m_scope->setCurrentIndex(c.scope == GuardScope::allApps ? 0 : 1);
        m_hold->setValue(int(std::lround(std::clamp(c.holdDuration, 0.25, 2.0) / 0.05)));
        m_interval->setValue(int(std::lround(std::clamp(c.doublePressInterval, 0.2, 1.5) / 0.05)));
    }
    m_holdText->setText(QString::asprintf("%.2f s", c.holdDuration));
    m_intervalText->setText(QString::asprintf("%.2f s", c.doublePressInterval));
    m_modeRow->setVisible(on);
    m_holdRow->setVisible(on && c.mode == GuardMode::hold);
    m_intervalRow->setVisible(on && c.mode == GuardMode::doublePress);
    m_extraRow->setVisible(on && c.mode == GuardMode::extraModifier);
    m_first->setFooter(footer(m_shortcut, c));
    m_rules->setVisible(on);
    rebuildRules();
}

void GuardSections::rebuildRules() {
    for (QWidget* w : m_ruleRows) w->deleteLater();
    m_ruleRows.clear();
    GuardConfig c = ProtectionSettings::shared().config(m_shortcut);
    const bool all = c.scope == GuardScope::allApps;
    m_rules->setHeader(all ? u"Exceptions"_s : u"Protected apps"_s);
    m_rules->setFooter(
        all ? u"Apps here either aren't protected or use their own way to "_s + verb(m_shortcut) + u"."_s
            : u"Only these apps are protected. Each can use its own way to "_s + verb(m_shortcut) + u"."_s);
    QStringList listed;
    for (const GuardRule& rule : currentList(c)) {
        if (listed.contains(rule.bundleID)) continue;
        listed << rule.bundleID;
        auto* mode = new QComboBox;
        mode->setObjectName(u"ruleMode"_s);
        mode->addItem(all ? u"Don't protect"_s : u"Same as above"_s);
        mode->insertSeparator(1);
        for (GuardMode m : kModes) mode->addItem(title(m, m_shortcut, c.extraModifier));
        mode->setCurrentIndex(rule.mode ? int(*rule.mode) + 2 : 0);
        const QString id = rule.bundleID;
        connect(mode, &QComboBox::activated, this, [this, id](int index) {
            ProtectionSettings::shared().update(m_shortcut, [&](GuardConfig& cfg) {
                for (GuardRule& r : currentList(cfg))
                    if (r.bundleID == id) {
                        r.mode = index >= 2 ? std::optional<GuardMode>(kModes[index - 2]) : std::nullopt;
                        break;
                    }
            });
        });
        auto* row = new AppListRow(
            id,
            [this, id] {
                ProtectionSettings::shared().update(m_shortcut, [&](GuardConfig& cfg) {
                    std::erase_if(currentList(cfg), [&](const GuardRule& r) { return r.bundleID == id; });
                });
            },
            mode);
        m_rules->addRow(row);
        m_ruleRows.push_back(row);
    }
    auto* add = new AddAppMenu(u"Add app\u2026"_s, QSet<QString>(listed.begin(), listed.end()),
                               [this](const QString& id) {
                                   ProtectionSettings::shared().update(m_shortcut, [&](GuardConfig& cfg) {
                                       currentList(cfg).push_back({id, std::nullopt});
                                   });
                               });
    add->setObjectName(u"addRuleApp"_s);
    m_rules->addRow(add);
    m_ruleRows.push_back(add);
}

ProtectionSettingsView::ProtectionSettingsView(QWidget* parent)
    : SettingsForm(parent), m_env(SettingsEnvironment::current()) {
    setObjectName(u"protectionSettings"_s);
    SettingsEnvironment::Scope scope(m_env);
    if (m_env.permissions && !m_env.permissions->accessibility()) {
        FormSection* access = addSection();
        access->addRow(new PermissionRow(PermissionKind::accessibility, *m_env.permissions));
    }
    addWidget(settingsSection(new GuardSections(GuardedShortcut::quit, FeatureID::quitProtection, m_env),
                              FeatureID::quitProtection));
    addWidget(settingsSection(new GuardSections(GuardedShortcut::close, FeatureID::closeProtection, m_env),
                              FeatureID::closeProtection));
}

QuitOnCloseSettingsView::QuitOnCloseSettingsView(QWidget* parent)
    : SettingsForm(parent), m_env(SettingsEnvironment::current()) {
    setObjectName(u"quitOnCloseSettings"_s);
    SettingsEnvironment::Scope scope(m_env);
    addWidget(new FeatureSwitchSection(FeatureID::quitOnClose, PermissionKind::accessibility));
    m_apps = addSection(u"Apps"_s,
                        u"These apps quit about two seconds after you close their last window, once "
                        u"nothing else of theirs is open. They can still ask to save your work. The "
                        u"desktop's file manager never quits."_s);
    m_apps->setObjectName(u"quitOnCloseApps"_s);
    if (m_env.features)
        connect(m_env.features, &FeatureStore::enabledChanged, this, [this](FeatureID, bool) { refresh(); });
    connect(&WindowsPreferences::shared().quitOnCloseApps, &SettingSignals::changed, this,
            [this] { refresh(); });
    refresh();
}

void QuitOnCloseSettingsView::setApps(const QStringList& apps) {
    WindowsPreferences::shared().quitOnCloseApps.set(apps);
    QuitOnClose::shared().sync();
}

void QuitOnCloseSettingsView::refresh() {
    for (QWidget* w : m_rows) w->deleteLater();
    m_rows.clear();
    const QStringList apps = WindowsPreferences::shared().quitOnCloseApps.get();
    if (apps.isEmpty()) {
        auto* empty =
            new TextLabel(u"No apps yet. Add the apps you'd like to quit when you close their last window."_s,
                          Theme::font(13), TextStyle::secondary);
        empty->setMaxLines(0);
        m_rows.push_back(empty);
    }
    QStringList seen;
    for (const QString& id : apps) {
        if (seen.contains(id)) continue;
        seen << id;
        m_rows.push_back(new AppListRow(id, [this, id] {
            QStringList list = WindowsPreferences::shared().quitOnCloseApps.get();
            list.removeAll(id);
            setApps(list);
        }));
    }
    QSet<QString> excluded(apps.begin(), apps.end());
    for (const QString& id : QuitOnClose::neverQuit()) excluded.insert(id);
    m_rows.push_back(new AddAppMenu(u"Add app\u2026"_s, excluded, [this](const QString& id) {
        QStringList list = WindowsPreferences::shared().quitOnCloseApps.get();
        list.append(id);
        setApps(list);
    }));
    for (QWidget* row : m_rows) m_apps->addRow(row);
    m_apps->setVisible(m_env.features && m_env.features->isEnabled(FeatureID::quitOnClose));
}

}  // namespace quillmar
