#include "App/DesktopAppearance.h"

#include "Design/Motion.h"
#include "Design/Theme.h"

namespace quillmar {

using Platform::DesktopSettings;

DesktopAppearance::DesktopAppearance(std::shared_ptr<DesktopSettings> settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)) {
    if (m_settings) {
        connect(m_settings.get(), &DesktopSettings::changed, this, [this](DesktopSettings::Setting setting) {
            if (setting == DesktopSettings::Setting::colorScheme ||
                setting == DesktopSettings::Setting::animations)
                refresh();
        });
    }
    refresh();
}

std::optional<bool> DesktopAppearance::darkFor(std::optional<DesktopSettings::ColorScheme> scheme) {
    if (!scheme) return std::nullopt;
    switch (*scheme) {
        case DesktopSettings::ColorScheme::preferDark: return true;
        case DesktopSettings::ColorScheme::preferLight: return false;
        case DesktopSettings::ColorScheme::noPreference: return std::nullopt;
    }
    return std::nullopt;
}

void DesktopAppearance::refresh() {
    if (!m_settings) {
        Theme::setDesktopDark(std::nullopt);
        Motion::setDesktopReducesMotion(false);
        return;
    }
    Theme::setDesktopDark(darkFor(m_settings->colorScheme()));
    // A desktop that does not say keeps its animations.
    Motion::setDesktopReducesMotion(m_settings->flag(DesktopSettings::Setting::animations) == false);
}

}  // namespace quillmar
