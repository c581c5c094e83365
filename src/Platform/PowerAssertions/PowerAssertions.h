#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace quillmar::Platform {

/// Power assertions: while one is held the system does not go to idle sleep.
class PowerAssertions {
public:
    enum class Type {
        preventUserIdleDisplaySleep,  ///< keeps the display (and so the system) awake
        preventUserIdleSystemSleep,   ///< keeps the system awake; the display may sleep
    };

    virtual ~PowerAssertions() = default;
    /// Takes an assertion; its id (never 0), or none when the system refused.
    virtual std::optional<uint32_t> create(Type type, const QString& name) = 0;
    /// Gives an assertion back; unknown ids are ignored.
    virtual void release(uint32_t id) = 0;
};

}  // namespace quillmar::Platform
