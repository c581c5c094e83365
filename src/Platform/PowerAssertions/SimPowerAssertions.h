#pragma once

#include "Platform/PowerAssertions/PowerAssertions.h"

#include <map>

namespace quillmar::Platform {

/// Held assertions by id; `refusing` makes the system say no.
class SimPowerAssertions : public PowerAssertions {
public:
    std::optional<uint32_t> create(Type type, const QString& name) override {
        if (refusing) return std::nullopt;
        const uint32_t id = m_next++;
        held.emplace(id, type);
        return id;
    }
    void release(uint32_t id) override { held.erase(id); }

    bool refusing = false;
    std::map<uint32_t, Type> held;

private:
    uint32_t m_next = 1;
};

}  // namespace quillmar::Platform
