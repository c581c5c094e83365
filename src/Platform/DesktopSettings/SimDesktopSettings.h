#pragma once

#include "Platform/DesktopSettings/DesktopSettings.h"

#include <map>
#include <set>

namespace quillmar::Platform {

/// The simulated desktop's settings. A setting absent from `values` is one
/// the desktop does not have; `readOnly` ones can be read but not changed and
/// `refusing` makes every write fail, as a locked or broken store would.
class SimDesktopSettings : public DesktopSettings {
public:
    SimDesktopSettings() {
        values = {{Setting::colorScheme, false},
                  {Setting::showHiddenFiles, false},
                  {Setting::desktopIcons, true},
                  {Setting::animations, true}};
    }

    bool canRead(Setting setting) const override { return values.count(setting) > 0; }
    bool canChange(Setting setting) const override {
        return canRead(setting) && !readOnly.count(setting) && !refusing;
    }
    QString unavailableReason(Setting setting) const override {
        if (canChange(setting)) return {};
        if (!canRead(setting)) return QStringLiteral("The simulated desktop has no such setting");
        if (refusing) return QStringLiteral("The simulated desktop refuses changes");
        return QStringLiteral("The setting is locked on this system");
    }

    std::optional<ColorScheme> colorScheme() const override {
        const auto on = flag(Setting::colorScheme);
        if (!on) return std::nullopt;
        return *on ? ColorScheme::preferDark : ColorScheme::noPreference;
    }
    bool setColorScheme(ColorScheme scheme) override {
        return setFlag(Setting::colorScheme, scheme == ColorScheme::preferDark);
    }

    std::optional<bool> flag(Setting setting) const override {
        const auto it = values.find(setting);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    bool setFlag(Setting setting, bool on) override {
        if (!canChange(setting)) return false;
        change(setting, on);
        return true;
    }

    QStringList desktopPictures() const override { return pictures; }

    /// The desktop (or another program) changes a setting.
    void change(Setting setting, bool on) {
        const bool differs = values[setting] != on;
        values[setting] = on;
        if (differs) Q_EMIT changed(setting);
    }

    std::map<Setting, bool> values;
    std::set<Setting> readOnly;
    bool refusing = false;
    QStringList pictures;
};

}  // namespace quillmar::Platform
