#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillmar::Platform {

/// What the power source says at one moment.
struct PowerSnapshot {
    bool onACPower = true;
    bool hasBattery = false;
    std::optional<int> batteryPercent;  ///< charge of the internal battery; none without one
    bool operator==(const PowerSnapshot&) const = default;
};

/// One inhibitor that some process holds, as the login manager lists them.
struct Inhibitor {
    QString what;  ///< colon-separated: "idle", "sleep", "shutdown", "handle-lid-switch", ...
    QString who;
    QString why;
    QString mode;  ///< "block" or "delay"
    uint32_t uid = 0;
    uint32_t pid = 0;
    bool operator==(const Inhibitor&) const = default;
};

/// One way this desktop offers to keep it awake, and whether it is there now.
struct KeepAwakeMechanism {
    QString name;  ///< as shown to the user, e.g. "the login manager"
    bool available = false;
    /// It holds the display on, and the system with it, never the system alone: with it the
    /// display cannot be let sleep.
    bool displayOnly = false;
    bool operator==(const KeepAwakeMechanism&) const = default;
};

/// Power management: assertions that keep the machine (and its display) from
/// idle sleep or from sleeping when the lid closes, the power source, the lid,
/// the inhibitors every process holds, and asking the system to sleep.
class PowerAssertions : public QObject {
    Q_OBJECT
public:
    enum class Type {
        preventUserIdleDisplaySleep,  ///< keeps the display (and so the system) awake
        preventUserIdleSystemSleep,   ///< keeps the system awake; the display may sleep
        preventLidSleep,              ///< closing the lid does not put the system to sleep
    };

    ~PowerAssertions() override = default;
    /// Takes an assertion; its id (never 0), or none when the system refused.
    /// An assertion holds while any one of the desktop's mechanisms holds it.
    /// `why` (when given) receives what refused and why.
    virtual std::optional<uint32_t> create(Type type, const QString& name, QString* why = nullptr) = 0;
    /// Gives an assertion back; unknown ids are ignored.
    virtual void release(uint32_t id) = 0;

    /// The power source now.
    virtual PowerSnapshot powerSource() = 0;
    /// Whether the lid is closed; none on a machine without a lid.
    virtual std::optional<bool> lidClosed() = 0;
    /// Every inhibitor of every process; none when the list cannot be read.
    virtual std::optional<std::vector<Inhibitor>> inhibitors() = 0;
    /// Asks the system to sleep now; false when it refused.
    virtual bool sleepNow() = 0;
    /// The mechanisms through which keeping awake works on this desktop.
    virtual std::vector<KeepAwakeMechanism> keepAwakeMechanisms() = 0;

Q_SIGNALS:
    /// The power source or the lid changed (on the main thread).
    void powerChanged();
};

}  // namespace quillmar::Platform
