#pragma once

#include "Features/WindowLayout/SnapZones.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;

namespace quillmar {

class WindowsPreferences;

/// Whether the desktop itself tiles windows dragged to screen edges, so that the
/// snapping page can warn that the two compete. Asked of the desktop's settings
/// in the background; the answer arrives on the main thread.
namespace SystemTiling {
void edgeTilingIsOn(QObject* context, std::function<void(bool)> done);
}

/// A small picture of one screen with the active snap zones.
class SnapZoneDiagram : public QWidget {
    Q_OBJECT
public:
    explicit SnapZoneDiagram(QWidget* parent = nullptr);
    void setConfig(const SnapZones::Config& config);
    const SnapZones::Config& config() const { return m_config; }
    QSize sizeHint() const override { return {132, 84}; }

    struct Zone {
        QRectF rect;
        bool strong;
    };
    /// The zones drawn for `config`, back to front.
    static std::vector<Zone> zones(const SnapZones::Config& config);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SnapZones::Config m_config;
};

/// The keyboard switcher's page: which keys open it, which windows it lists,
/// previews and the close and quit keys.
class SwitcherSettingsView : public SettingsForm {
    Q_OBJECT
public:
    explicit SwitcherSettingsView(QWidget* parent = nullptr);

private:
    void refresh();
    SettingsEnvironment m_env;
    WindowsPreferences& m_prefs;
    std::vector<QWidget*> m_featureSections;
    FormSection* m_trigger = nullptr;
    QWidget* m_screenRecordingRow = nullptr;
};

/// Dock previews, Dock clicks and the order of Spaces.
class DockSettingsView : public SettingsForm {
    Q_OBJECT
public:
    explicit DockSettingsView(QWidget* parent = nullptr);

private:
    void refresh();
    SettingsEnvironment m_env;
    WindowsPreferences& m_prefs;
    FormSection* m_access = nullptr;
    FormSection* m_previews = nullptr;
    FormSection* m_clicks = nullptr;
    FormSection* m_spaces = nullptr;
    std::vector<QWidget*> m_previewRows;
    QWidget* m_previewScreenRow = nullptr;
    QWidget* m_clickRow = nullptr;
};

/// Drag snapping, the chord drag and the green-button takeover.
class SnappingSettingsView : public SettingsForm {
    Q_OBJECT
public:
    explicit SnappingSettingsView(QWidget* parent = nullptr);
    bool systemTiling() const { return m_systemTiling; }
    void setSystemTiling(bool on);

private:
    void refresh();
    void rebuildExcluded();
    SettingsEnvironment m_env;
    WindowsPreferences& m_prefs;
    bool m_systemTiling = false;
    FormSection* m_dragSnap = nullptr;
    QWidget* m_accessRow = nullptr;
    QWidget* m_warning = nullptr;
    FormSection* m_titleBar = nullptr;
    std::vector<QWidget*> m_snapRows;
    FormSection* m_chord = nullptr;
    QComboBox* m_chordPicker = nullptr;
    FormSection* m_green = nullptr;
    QWidget* m_restoresRow = nullptr;
    FormSection* m_excluded = nullptr;
    std::vector<QWidget*> m_excludedRows;
    QWidget* m_addApp = nullptr;
    QWidget* m_group1 = nullptr;
    QWidget* m_group1Sections = nullptr;
    QWidget* m_group2 = nullptr;
};

}  // namespace quillmar
