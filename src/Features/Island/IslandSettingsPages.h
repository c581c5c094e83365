#pragma once

#include "Settings/SettingsForm.h"

#include <QPointer>
#include <QStringList>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace quillmar {

class FeatureStore;
class IslandHub;
class IslandSettings;
class MirrorSettings;
class SwitchButton;
class TextLabel;
enum class IslandSection;

/// The island's settings page: displays, opening, section pages, live
/// activities, music, Focus, downloads and the file tray. Every control writes
/// the island's settings at once; the page keeps nothing of its own.
class IslandSettingsView : public SettingsForm {
    Q_OBJECT
public:
    IslandSettingsView(IslandSettings& settings, IslandHub& hub, FeatureStore* features,
                       QWidget* parent = nullptr);

    /// What a section's row says it is for; three depend on their feature being on.
    static QString sectionNote(IslandSection section, const FeatureStore* features);
    /// The Focus picker's choices: "None" (empty), the listed scripts, then the
    /// stored choice when it is not listed (so it stays visible and selected).
    static QList<std::pair<QString, QString>> focusChoices(const QStringList& listed, const QString& stored);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuildDisplays();
    void rebuildSections();
    void refreshFocus();
    /// The chosen calendar files, each with its Remove button.
    void rebuildCalendars();

    IslandSettings& m_settings;
    IslandHub& m_hub;
    QPointer<FeatureStore> m_features;
    QWidget* m_displays = nullptr;
    QWidget* m_sections = nullptr;
    std::vector<SwitchButton*> m_activitySwitches;
    QComboBox* m_openMode = nullptr;
    QSlider* m_hoverDelay = nullptr;
    TextLabel* m_hoverDelayText = nullptr;
    SwitchButton* m_haptics = nullptr;
    SwitchButton* m_simulated = nullptr;
    QComboBox* m_fullScreen = nullptr;
    SwitchButton* m_askMusic = nullptr;
    TextLabel* m_nowPlaying = nullptr;
    QComboBox* m_focus = nullptr;
    QStringList m_focusListed;
    bool m_focusListedKnown = false;
    QWidget* m_downloads = nullptr;
    QWidget* m_calendars = nullptr;
    FormSection* m_calendarNote = nullptr;
    std::optional<QStringList> m_calendarsShown;
    TextLabel* m_trayText = nullptr;
    QPushButton* m_trayClear = nullptr;
};

/// The camera mirror's settings page: the feature, its shortcut, a button that
/// opens or closes the mirror, and the camera, mirroring and shape.
class MirrorSettingsView : public SettingsForm {
    Q_OBJECT
public:
    MirrorSettingsView(MirrorSettings& settings, FeatureStore* features, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshOpen();

    MirrorSettings& m_settings;
    QPointer<FeatureStore> m_features;
    QPushButton* m_toggleMirror = nullptr;
    QComboBox* m_camera = nullptr;
    SwitchButton* m_mirrored = nullptr;
    QComboBox* m_shape = nullptr;
    std::vector<std::pair<QString, QString>> m_devices;
    bool m_isOpen = false;
};

}  // namespace quillmar
