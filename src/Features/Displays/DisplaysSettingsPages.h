#pragma once

#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

#include <QPointer>

class QSlider;

namespace quillmar {

/// A labelled 0...1 slider with its percentage.
class DisplayLevelSlider : public QWidget {
    Q_OBJECT
public:
    DisplayLevelSlider(double value, bool enabled, std::function<void(double)> set,
                       QWidget* parent = nullptr);
    QSlider* slider() const { return m_slider; }

private:
    QSlider* m_slider;
};

/// The settings page "Displays": one section per display, the keyboard light,
/// the brightness keys, software dimming and extra brightness.
class DisplaysSettingsView : public SettingsForm {
    Q_OBJECT
public:
    explicit DisplaysSettingsView(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void addDisplay(QVBoxLayout* layout, const struct ManagedDisplay& display);

    SettingsEnvironment m_env;
    QWidget* m_displaysGroup;
    QWidget* m_extraGroup;
    bool m_rebuildQueued = false;
};

/// The settings page "Bluetooth on sleep".
class BluetoothSleepSettingsView : public SettingsForm {
    Q_OBJECT
public:
    explicit BluetoothSleepSettingsView(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    SettingsEnvironment m_env;
    QWidget* m_body;
};

}  // namespace quillmar
