#pragma once

#include "Core/FeatureID.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

#include <QWidget>
#include <optional>

class QToolButton;
class QPushButton;

namespace quillmar {

class IconTile;
class TextLabel;
class WrappingLabel;
enum class PermissionKind;

/// The on/off row of one feature: its tile, title, summary, a note for the
/// first missing permission, a settings button and the switch. Hidden under
/// the settings window's focus on its own feature, whose switch the inspector
/// header already shows.
class FeatureToggleRow : public QWidget {
    Q_OBJECT
public:
    explicit FeatureToggleRow(FeatureID feature, QWidget* parent = nullptr);

    FeatureID feature() const { return m_feature; }
    SwitchButton* toggle() const { return m_toggle; }
    /// The "Needs …" note, visible only while a permission is missing.
    QPushButton* permissionNote() const { return m_note; }
    /// Why the feature cannot work on this desktop, visible only then.
    WrappingLabel* unavailableNote() const { return m_unavailable; }
    /// The gear button, visible only while the feature is on, there is no
    /// focus and the feature has settings content.
    QToolButton* settingsButton() const { return m_settings; }
    /// Shows the feature's state again (also after its module's reason changed).
    void refresh();

private:
    FeatureID m_feature;
    SettingsEnvironment m_env;
    IconTile* m_tile;
    SwitchButton* m_toggle;
    QPushButton* m_note;
    WrappingLabel* m_unavailable;
    QToolButton* m_settings;
    std::optional<PermissionKind> m_missing;
};

/// A form section of a feature's row and, while `permission` is missing, its
/// permission row. Under focus on the feature it shows only the permission
/// row, or nothing at all.
class FeatureSwitchSection : public FormSection {
    Q_OBJECT
public:
    FeatureSwitchSection(FeatureID feature, std::optional<PermissionKind> permission,
                         QWidget* parent = nullptr);

private:
    void refresh();

    FeatureID m_feature;
    std::optional<PermissionKind> m_permission;
    SettingsEnvironment m_env;
    FeatureToggleRow* m_row;
    QWidget* m_permissionRow = nullptr;
};

/// Marks `content` as belonging to `feature`: it stays hidden while the
/// settings window focuses on another feature. Returns `content`.
QWidget* settingsSection(QWidget* content, FeatureID feature);

}  // namespace quillmar
