#include "Features/Island/Services/IslandPower.h"

#include "Platform/Hardware/Hardware.h"
#include "Platform/Hardware/UPowerWatch.h"
#include "Platform/Platform.h"

#include <QPointer>

#include <algorithm>

namespace quillmar {

IslandPower::IslandPower(QObject* parent) : QObject(parent) {}

IslandPower::~IslandPower() = default;

void IslandPower::start() {
    if (m_started) return;
    m_started = true;
    read(false);
    QPointer<IslandPower> self = this;
    m_source = std::make_unique<Platform::UPowerWatch>([self](const QString&, const QVariantMap&) {
        if (self) self->read(true);
    });
}

void IslandPower::stop() {
    m_started = false;
    m_source.reset();
}

void IslandPower::read(bool announce) {
    const bool wasPluggedIn = m_isPluggedIn;
    const auto& hardware = Platform::services().hardware;
    const auto sources = hardware ? hardware->powerSources() : std::nullopt;
    bool changedAny = false;
    auto set = [&](auto& field, auto value) {
        if (field == value) return;
        field = value;
        changedAny = true;
    };
    if (!sources) {
        // Unreadable: no level; the flags keep their values.
        set(m_level, std::optional<double>());
        if (changedAny) Q_EMIT changed();
        return;
    }
    const Platform::PowerSourceDescription* battery = nullptr;
    for (const auto& source : *sources)
        if (source.type == QLatin1String("InternalBattery")) {
            battery = &source;
            break;
        }
    if (!battery) {
        set(m_level, std::optional<double>());
        set(m_isCharging, false);
        set(m_isPluggedIn, false);
        if (changedAny) Q_EMIT changed();
        return;
    }
    const double current = double(battery->currentCapacity.value_or(0));
    std::optional<double> level;
    if (battery->maxCapacity) {
        const double max = double(*battery->maxCapacity);
        if (max > 0) level = std::min(current / max, 1.0);
    } else {
        level = std::min(current / 100.0, 1.0);
    }
    set(m_level, level);
    set(m_isCharging, battery->isCharging.value_or(false));
    set(m_isPluggedIn, battery->powerSourceState == QLatin1String("AC Power"));
    if (changedAny) Q_EMIT changed();
    if (announce && m_isPluggedIn && !wasPluggedIn && onConnect) onConnect();
}

QString IslandPower::symbol() const { return symbol(m_level, m_isCharging, m_isPluggedIn); }

QString IslandPower::symbol(std::optional<double> level, bool charging, bool pluggedIn) {
    if (!level) return QStringLiteral("powerplug");
    if (charging || pluggedIn) return QStringLiteral("battery.100percent.bolt");
    const double l = *level;
    if (l < 0.13) return QStringLiteral("battery.0percent");
    if (l < 0.38) return QStringLiteral("battery.25percent");
    if (l < 0.63) return QStringLiteral("battery.50percent");
    if (l < 0.88) return QStringLiteral("battery.75percent");
    return QStringLiteral("battery.100percent");
}

}  // namespace quillmar
