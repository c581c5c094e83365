#include "Features/Displays/PowerSourceWatcher.h"

#include "Platform/Hardware/Hardware.h"
#include "Platform/Hardware/UPowerWatch.h"
#include "Platform/Platform.h"

#include <QPointer>

#include <cmath>

namespace quillmar {

PowerSourceSnapshot PowerSourceSnapshot::read() {
    PowerSourceSnapshot s;
    const auto& hardware = Platform::services().hardware;
    const auto sources = hardware ? hardware->powerSources() : std::nullopt;
    if (!sources) return s;
    for (const Platform::PowerSourceDescription& source : *sources) {
        if (source.type != QLatin1String("InternalBattery")) continue;
        s.hasBattery = true;
        if (source.powerSourceState == QLatin1String("Battery Power")) s.onACPower = false;
        if (!source.currentCapacity || !source.maxCapacity || *source.maxCapacity < 1) continue;
        // Not clamped: a battery reporting more than its maximum reads above 100.
        s.batteryPercent =
            int(std::lround(double(*source.currentCapacity) / double(*source.maxCapacity) * 100.0));
    }
    return s;
}

PowerSourceWatcher& PowerSourceWatcher::shared() {
    static PowerSourceWatcher s;
    return s;
}

PowerSourceWatcher::PowerSourceWatcher() : m_snapshot(PowerSourceSnapshot::read()) {}

PowerSourceWatcher::~PowerSourceWatcher() = default;

void PowerSourceWatcher::observe(const QString& client,
                                 std::function<void(const PowerSourceSnapshot&)> handler) {
    m_handlers[client] = std::move(handler);
    m_snapshot = PowerSourceSnapshot::read();
    if (m_source) return;
    QPointer<PowerSourceWatcher> self = this;
    m_source = std::make_unique<Platform::UPowerWatch>([self](const QString&, const QVariantMap&) {
        if (self) self->check();
    });
}

void PowerSourceWatcher::remove(const QString& client) {
    m_handlers.erase(client);
    if (m_handlers.empty()) m_source.reset();
}

void PowerSourceWatcher::check() {
    const PowerSourceSnapshot now = PowerSourceSnapshot::read();
    if (now == m_snapshot) return;
    m_snapshot = now;
    const auto handlers = m_handlers;  // a handler may register or remove clients
    for (const auto& [client, handler] : handlers)
        if (handler) handler(now);
}

}  // namespace quillmar
