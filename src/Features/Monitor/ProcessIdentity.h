#pragma once

#include "Platform/Hardware/Hardware.h"

#include <QIcon>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace quillmar {

/// Turns a process id into what the busiest-apps list shows: a display name, an
/// optional detail line and an icon. Answers are cached per process, and a
/// process is its id together with its start time, so an id that the system
/// hands to a new process never shows the old one's identity. Main thread only.
class ProcessIdentity {
public:
    struct Identity {
        QString name;
        std::optional<QString> detail;
        QIcon icon;
        QString iconName;  ///< the theme icon name the icon was made from
    };

    static constexpr int cacheLimit = 200;
    /// The generic program icon, for processes without one of their own.
    static const QString executableIconName;
    /// The theme's icon of that name, else the generic program icon.
    static QIcon themeIcon(const QString& name);

    /// `hardware` defaults to the active platform's facility.
    explicit ProcessIdentity(std::shared_ptr<Platform::Hardware> hardware = nullptr);
    static ProcessIdentity& shared();

    /// `fallbackName` is the name the sampler read for the process.
    Identity resolve(int32_t pid, const QString& fallbackName);
    int cacheSize() const { return int(m_cache.size()); }

private:
    Identity lookup(int32_t pid, const QString& fallbackName);

    std::shared_ptr<Platform::Hardware> m_hardware;
    std::map<std::pair<int32_t, uint64_t>, Identity> m_cache;
};

}  // namespace quillmar
