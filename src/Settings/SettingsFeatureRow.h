#pragma once

#include "Core/FeatureID.h"
#include "Design/ColumnRow.h"
#include "Settings/SettingsEnvironment.h"

namespace quillmar {

/// A feature's row in the settings list: its tile and title, dimmed while
/// off, an orange dot while it is on and misses a permission, and a mini
/// switch.
class SettingsFeatureRow : public ColumnRow {
    Q_OBJECT
public:
    SettingsFeatureRow(FeatureID feature, bool isSelected, std::function<void()> select,
                       QWidget* parent = nullptr);

    FeatureID feature() const { return m_feature; }
    MiniSwitch* toggle() const { return m_toggle; }
    bool hasBadge() const { return m_badge; }

private:
    void refresh();

    FeatureID m_feature;
    SettingsEnvironment m_env;
    MiniSwitch* m_toggle;
    bool m_badge = false;
};

}  // namespace quillmar
