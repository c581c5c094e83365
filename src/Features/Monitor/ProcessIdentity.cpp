#include "Features/Monitor/ProcessIdentity.h"

#include "Platform/Platform.h"

#include <QFileInfo>

namespace quillmar {
namespace {

/// Executables of the system's own services rather than of the user's applications.
bool isSystemPath(const QString& path) {
    static const QStringList prefixes = {QStringLiteral("/sbin/"), QStringLiteral("/usr/sbin/"),
                                         QStringLiteral("/lib/systemd/"), QStringLiteral("/usr/lib/systemd/"),
                                         QStringLiteral("/usr/libexec/")};
    for (const QString& prefix : prefixes) {
        if (path.startsWith(prefix)) return true;
    }
    return false;
}

}  // namespace

const QString ProcessIdentity::executableIconName = QStringLiteral("application-x-executable");

QIcon ProcessIdentity::themeIcon(const QString& name) {
    return QIcon::fromTheme(name, QIcon::fromTheme(executableIconName));
}

ProcessIdentity::ProcessIdentity(std::shared_ptr<Platform::Hardware> hardware)
    : m_hardware(hardware ? std::move(hardware) : Platform::services().hardware) {}

ProcessIdentity& ProcessIdentity::shared() {
    static ProcessIdentity s;
    return s;
}

ProcessIdentity::Identity ProcessIdentity::resolve(int32_t pid, const QString& fallbackName) {
    auto started = m_hardware->processStartTime(pid);
    // A process that is gone has no start time: answer without caching, so a
    // later process with the same id is looked up afresh.
    if (!started) return lookup(pid, fallbackName);
    const auto key = std::make_pair(pid, *started);
    if (auto it = m_cache.find(key); it != m_cache.end()) return it->second;
    Identity identity = lookup(pid, fallbackName);
    if (int(m_cache.size()) > cacheLimit) m_cache.clear();
    m_cache[key] = identity;
    return identity;
}

ProcessIdentity::Identity ProcessIdentity::lookup(int32_t pid, const QString& fallbackName) {
    Identity identity;
    auto path = m_hardware->executablePath(pid);
    if (!path) {
        identity.name = fallbackName;
        identity.iconName = executableIconName;
        identity.icon = themeIcon(executableIconName);
        return identity;
    }
    // Helpers that rename themselves ("Web Content") are grouped under the
    // program they run; the short process name is cut to 15 bytes by the kernel.
    const QString program = QFileInfo(*path).fileName();
    const bool sameName =
        fallbackName == program || (fallbackName.size() >= 15 && program.startsWith(fallbackName));
    identity.name = program.isEmpty() ? fallbackName : program;
    if (!sameName && !fallbackName.isEmpty()) {
        identity.detail = fallbackName;
    } else if (isSystemPath(*path)) {
        identity.detail = QStringLiteral("System process");
    }
    identity.iconName = program;
    identity.icon = themeIcon(program);
    return identity;
}

}  // namespace quillmar
