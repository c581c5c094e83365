#pragma once

#include "Platform/DesktopSettings/DesktopSettings.h"

#include <QObject>
#include <memory>
#include <optional>

namespace quillmar {

/// Keeps our look in step with the desktop, live: its colour scheme decides
/// light or dark (without a stated preference the platform's palette does),
/// and its animation switch reduces motion as our own switch does.
class DesktopAppearance : public QObject {
    Q_OBJECT
public:
    explicit DesktopAppearance(std::shared_ptr<Platform::DesktopSettings> settings,
                               QObject* parent = nullptr);

    /// Light (false), dark (true) or no preference (nullopt) for a colour scheme.
    static std::optional<bool> darkFor(std::optional<Platform::DesktopSettings::ColorScheme> scheme);

    /// Reads both settings again and applies them.
    void refresh();

private:
    std::shared_ptr<Platform::DesktopSettings> m_settings;
};

}  // namespace quillmar
