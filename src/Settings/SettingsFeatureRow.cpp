#include "Settings/SettingsFeatureRow.h"

#include "Core/FeatureStore.h"
#include "Core/Permissions.h"
#include "Settings/SettingsPermissions.h"

using namespace Qt::StringLiterals;

namespace quillmar {

SettingsFeatureRow::SettingsFeatureRow(FeatureID feature, bool isSelected, std::function<void()> select,
                                       QWidget* parent)
    : ColumnRow(title(feature), symbol(feature), isSelected, false, false, std::nullopt, std::move(select),
                new MiniSwitch(false), parent),
      m_feature(feature),
      m_env(SettingsEnvironment::current()) {
    setObjectName(u"settingsFeatureRow."_s + rawValue(feature));
    m_toggle = findChild<MiniSwitch*>();
    m_toggle->setAccessibleName(title(feature));
    connect(m_toggle, &QAbstractButton::clicked, this, [this](bool on) {
        if (!m_env.features) return;
        m_env.features->set(m_feature, on);
        m_env.playHaptic(HapticPattern::levelChange);
    });
    if (m_env.features) {
        connect(m_env.features, &FeatureStore::enabledChanged, this, &SettingsFeatureRow::refresh);
        connect(m_env.features, &FeatureStore::availabilityChanged, this, [this](FeatureID id) {
            if (id == m_feature) refresh();
        });
    }
    onPermissionsChanged(m_env.permissions, this, [this] { refresh(); });
    refresh();
}

void SettingsFeatureRow::refresh() {
    const QString reason = m_env.unavailableReason(m_feature);
    const bool on = reason.isEmpty() && m_env.features && m_env.features->isEnabled(m_feature);
    setOn(on);
    {
        QSignalBlocker block(m_toggle);
        m_toggle->setChecked(on);
    }
    m_toggle->setEnabled(reason.isEmpty());
    m_toggle->setToolTip(reason);
    // A feature that is off never shows the dot.
    m_badge = on && m_env.permissions && firstMissingPermission(m_feature, *m_env.permissions).has_value();
    setBadge(m_badge);
}

}  // namespace quillmar
