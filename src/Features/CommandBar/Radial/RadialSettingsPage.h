#pragma once

#include "Features/CommandBar/Radial/RadialSliceList.h"
#include "Settings/SettingsForm.h"

#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace quillmar {

class CommandPreferences;
class FormSection;
class RadialStore;
class RadialWheel;
class SegmentedPicker;
class SettingsForm;
enum class RadialMode;

/// The radial menu's settings: its shortcut and behaviour, and the wheels with a
/// live preview and their slices. Every change is written at once.
class RadialSettingsPage : public SettingsForm {
    Q_OBJECT
public:
    RadialSettingsPage(RadialStore& store, CommandPreferences& prefs, QWidget* parent = nullptr);
    explicit RadialSettingsPage(QWidget* parent = nullptr);

    /// The footer of the shortcut section for a mode.
    static QString footer(RadialMode mode);
    /// The "Wheel" picker's label of a wheel.
    static QString label(const RadialProfile& profile);
    /// The wheel shown: the chosen one, else the first.
    std::optional<RadialProfile> shownProfile() const;
    void choose(const QUuid& id);
    /// The add-a-wheel and delete steps, as the buttons run them.
    void addProfile();
    void deleteShown();

    /// Replaceable prompts (tests answer in place of the user).
    std::function<std::optional<QString>()> chooseApp;
    std::function<bool(const QString& title, const QString& message, const QString& action)> confirm;

    QComboBox* wheelPicker() const { return m_wheels; }
    QLineEdit* nameField() const { return m_name; }
    QPushButton* deleteButton() const { return m_delete; }
    RadialWheel* preview() const { return m_preview; }
    RadialSliceList* sliceList() const { return m_slices; }
    FormSection* shortcutSection() const { return m_shortcutSection; }

private:
    void render();
    RadialStore& m_store;
    CommandPreferences& m_prefs;
    std::optional<QUuid> m_profileID;
    FormSection* m_shortcutSection;
    QComboBox* m_wheels;
    QLineEdit* m_name;
    QWidget* m_nameRow;
    QWidget* m_appsRow;
    QWidget* m_apps;
    QPushButton* m_delete;
    FormSection* m_previewSection;
    RadialWheel* m_preview;
    FormSection* m_slicesSection;
    RadialSliceList* m_slices;
};

}  // namespace quillmar
