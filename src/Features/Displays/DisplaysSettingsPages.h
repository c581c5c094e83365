#pragma once

#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

#include <QPointer>

#include <functional>
#include <map>

class QSlider;

namespace quillmar {

/// A labelled 0...1 slider with its percentage.
class DisplayLevelSlider : public QWidget {
    Q_OBJECT
public:
    DisplayLevelSlider(double value, bool enabled, std::function<void(double)> set,
                       QWidget* parent = nullptr);
    QSlider* slider() const { return m_slider; }
    /// Shows a level set elsewhere, without writing it back; ignored while the
    /// user holds the slider.
    void setValue(double value);

private:
    QSlider* m_slider;
    class TextLabel* m_percent;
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
    /// A section kept across updates while its rows stay the same, so a drag
    /// keeps its slider; `update` shows the new levels in it.
    struct KeptSection {
        QString shape;
        QWidget* widget = nullptr;
        std::function<void()> update;
    };
    using Kept = std::map<QString, KeptSection>;
    /// Reuses the section `key` when its shape is unchanged, else makes it anew.
    void keep(Kept& next, QVBoxLayout* layout, const QString& key, const QString& shape,
              const std::function<KeptSection()>& make);
    /// Lays out `next` in the order of `keys` and deletes the sections no longer shown.
    void settle(QVBoxLayout* layout, Kept& next, const QStringList& keys);
    void rebuild();
    KeptSection addDisplay(const struct ManagedDisplay& display);
    KeptSection keyboardSection();
    KeptSection keysSection();
    KeptSection dimmingSection();
    /// Whether "Color curve" is offered: some display's curve can be read, or no overlay can dim.
    static bool curveOffered();
    KeptSection extraSection();

    SettingsEnvironment m_env;
    QWidget* m_displaysGroup;
    QWidget* m_extraGroup;
    Kept m_kept;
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
