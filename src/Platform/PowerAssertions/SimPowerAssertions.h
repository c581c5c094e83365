#pragma once

#include "Platform/PowerAssertions/PowerAssertions.h"

#include <map>

namespace quillmar::Platform {

/// Held assertions by id; `refusing` makes the system say no, and the power
/// source, the lid and other processes' inhibitors are set by tests.
class SimPowerAssertions : public PowerAssertions {
public:
    std::optional<uint32_t> create(Type type, const QString&, QString* why = nullptr) override {
        if (refusing || (type == Type::preventLidSleep && refusingLid)) {
            if (why) *why = QStringLiteral("The login manager refused (Permission denied)");
            return std::nullopt;
        }
        const uint32_t id = m_next++;
        held.emplace(id, type);
        return id;
    }
    void release(uint32_t id) override { held.erase(id); }

    PowerSnapshot powerSource() override { return power; }
    std::optional<bool> lidClosed() override { return lid; }
    std::optional<std::vector<Inhibitor>> inhibitors() override {
        if (!inhibitorsReadable) return std::nullopt;
        std::vector<Inhibitor> all = others;
        for (const auto& [id, type] : held) {
            const QString what = type == Type::preventLidSleep ? QStringLiteral("handle-lid-switch")
                                                               : QStringLiteral("idle:sleep");
            all.push_back({what, QStringLiteral("Quillmar"), QString(), QStringLiteral("block"), 1000, 1});
        }
        return all;
    }
    bool sleepNow() override {
        ++sleepRequests;
        return !refusingSleep;
    }

    std::vector<KeepAwakeMechanism> keepAwakeMechanisms() override { return mechanisms; }

    /// Changes the power source and tells listeners.
    void setPower(PowerSnapshot snapshot) {
        power = snapshot;
        Q_EMIT powerChanged();
    }
    /// Opens or closes the lid and tells listeners.
    void setLid(std::optional<bool> closed) {
        lid = closed;
        Q_EMIT powerChanged();
    }
    /// Whether an assertion of `type` is held.
    bool holds(Type type) const {
        for (const auto& [id, t] : held)
            if (t == type) return true;
        return false;
    }

    bool refusing = false;
    bool refusingLid = false;
    bool refusingSleep = false;
    bool inhibitorsReadable = true;
    int sleepRequests = 0;
    std::map<uint32_t, Type> held;
    PowerSnapshot power;
    std::optional<bool> lid;
    std::vector<Inhibitor> others;  ///< other processes' inhibitors
    std::vector<KeepAwakeMechanism> mechanisms{{QStringLiteral("the login manager"), true}};

private:
    uint32_t m_next = 1;
};

}  // namespace quillmar::Platform
