#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace quillmar::Platform {

/// Settings that belong to the desktop rather than to us: its colour scheme,
/// whether file choosers show hidden files, whether the desktop shows icons,
/// and whether it animates. Each can be read, changed and watched where the
/// running desktop has it; the capability questions say which.
class DesktopSettings : public QObject {
    Q_OBJECT
public:
    enum class Setting {
        colorScheme,      ///< on: the desktop prefers dark
        showHiddenFiles,  ///< on: file choosers list hidden files
        desktopIcons,     ///< on: the desktop shows its icons
        animations,       ///< on: the desktop animates (off is "reduce motion")
    };
    /// The desktop's colour-scheme preference, as the desktop publishes it.
    enum class ColorScheme { noPreference, preferDark, preferLight };
    Q_ENUM(Setting)
    Q_ENUM(ColorScheme)

    ~DesktopSettings() override = default;

    /// Whether the desktop publishes the setting, so that a read gives a value.
    virtual bool canRead(Setting setting) const = 0;
    /// Whether the setting can be changed from here, with a lasting effect.
    virtual bool canChange(Setting setting) const = 0;
    /// A short sentence saying why the setting cannot be changed here; empty
    /// when it can.
    virtual QString unavailableReason(Setting setting) const = 0;

    /// The colour-scheme preference; none when the desktop publishes none.
    virtual std::optional<ColorScheme> colorScheme() const = 0;
    /// Sets the preference; false when it was not stored.
    virtual bool setColorScheme(ColorScheme scheme) = 0;

    /// A setting as a switch (the colour scheme reads as "prefers dark"); none
    /// when the desktop publishes it nowhere.
    virtual std::optional<bool> flag(Setting setting) const = 0;
    /// Changes a switch (the colour scheme to dark or to the desktop's
    /// default); false when the change was not stored.
    virtual bool setFlag(Setting setting, bool on) = 0;

    /// The desktop pictures the desktop shows, as files, each once, in the
    /// order the desktop lists them; empty where it publishes none.
    virtual QStringList desktopPictures() const { return {}; }

Q_SIGNALS:
    /// The setting changed, here or elsewhere (another program, the desktop).
    void changed(quillmar::Platform::DesktopSettings::Setting setting);
};

}  // namespace quillmar::Platform
