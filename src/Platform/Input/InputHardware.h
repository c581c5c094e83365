#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quillmar::Platform {

/// One entry of a keyboard's key remapping, as HID usages (usage page in the upper 32
/// bits): the key `source` types what `destination` would.
struct KeyRemap {
    uint64_t source = 0;
    uint64_t destination = 0;
    bool operator==(const KeyRemap&) const = default;
};

/// The pointing devices' services and their properties, as the pointer-acceleration
/// feature sees them. Properties carry the names the feature uses:
/// "HIDUseLinearScalingMouseAcceleration" (Boolean: the device moves linearly),
/// "HIDPointerAccelerationType" (text; "HIDTrackpadAcceleration" marks a touch surface),
/// "HIDMouseAcceleration" (number), "VendorID", "ProductID", "LocationID" (numbers),
/// "Product", "Transport", "SerialNumber", "PhysicalDeviceUniqueID" (text). Any thread;
/// `devicesChanged` arrives on the main thread.
class PointerDevices : public QObject {
    Q_OBJECT
public:
    ~PointerDevices() override = default;
    /// Why the pointers' acceleration cannot be changed in this session at all, in one
    /// sentence for the user; empty where it can.
    virtual QString unavailableReason() const { return {}; }
    /// Every input service the system lists, by registry id.
    virtual std::vector<uint64_t> services() = 0;
    /// Whether the service is a mouse (generic desktop page, mouse usage).
    virtual bool isMouse(uint64_t service) = 0;
    /// A property's value; an invalid QVariant when the service lacks it.
    virtual QVariant property(uint64_t service, const QString& key) = 0;
    virtual bool setProperty(uint64_t service, const QString& key, const QVariant& value) = 0;
    /// The argument list of a command that writes `value` to `key` of every device
    /// with these numbers where `key` still reads `left` (what this process set: a
    /// value the user chose since stays), run by a guard after this process ended;
    /// empty when no command can do it.
    virtual QStringList restoreCommand(int64_t vendor, int64_t product, std::optional<int64_t> location,
                                       const QString& key, const QVariant& value, const QVariant& left) = 0;
    /// As `restoreCommand`, for devices that tell no numbers (a display server's own
    /// mouse, some real ones): every device of this name ("Product").
    virtual QStringList restoreCommandNamed(const QString& product, const QString& key, const QVariant& value,
                                            const QVariant& left) = 0;
    /// Starts or stops announcing devices that come and go.
    virtual void watch(bool on) = 0;
Q_SIGNALS:
    void devicesChanged();
};

/// Where no program may change the pointers' settings: no devices, every write refused.
class UnavailablePointerDevices : public PointerDevices {
public:
    explicit UnavailablePointerDevices(QString reason) : m_reason(std::move(reason)) {}
    QString unavailableReason() const override { return m_reason; }
    std::vector<uint64_t> services() override { return {}; }
    bool isMouse(uint64_t) override { return false; }
    QVariant property(uint64_t, const QString&) override { return {}; }
    bool setProperty(uint64_t, const QString&, const QVariant&) override { return false; }
    QStringList restoreCommand(int64_t, int64_t, std::optional<int64_t>, const QString&, const QVariant&,
                               const QVariant&) override {
        return {};
    }
    QStringList restoreCommandNamed(const QString&, const QString&, const QVariant&,
                                    const QVariant&) override {
        return {};
    }
    void watch(bool) override {}

private:
    QString m_reason;
};

/// The keyboards' key remappings (the system's per-keyboard layer below every
/// application). Any thread.
class KeyMappings {
public:
    struct Keyboard {
        QString id;
        std::vector<KeyRemap> remaps;
        bool operator==(const Keyboard&) const = default;
    };
    virtual ~KeyMappings() = default;
    /// Every keyboard with its remappings; none when they cannot be read.
    virtual std::optional<std::vector<Keyboard>> read() = 0;
    /// Sets one keyboard's remappings; false when the system refused.
    virtual bool write(const QString& keyboard, const std::vector<KeyRemap>& remaps) = 0;
    /// Argument lists of commands that give each keyboard the remappings listed for
    /// it, run by a guard after this process ended.
    virtual std::vector<QStringList> restoreCommands(const std::vector<Keyboard>& keyboards) = 0;
};

/// Where the keyboards' remappings cannot be reached: every read fails.
class UnavailableKeyMappings : public KeyMappings {
public:
    std::optional<std::vector<Keyboard>> read() override { return std::nullopt; }
    bool write(const QString&, const std::vector<KeyRemap>&) override { return false; }
    std::vector<QStringList> restoreCommands(const std::vector<Keyboard>&) override { return {}; }
};

/// One contact of a touch frame: its normalised position, nominally 0…1.
struct TouchContact {
    float x = 0;
    float y = 0;
};

/// The raw contact frames of the touch surfaces (trackpads). Frames arrive on a
/// thread of the facility's own; `devicesChanged` and `didWake` on the main thread.
class TouchDevices : public QObject {
    Q_OBJECT
public:
    using FrameHandler = std::function<void(uint64_t device, const TouchContact* contacts, int count)>;
    ~TouchDevices() override = default;
    /// Whether contact frames can be had at all.
    virtual bool isAvailable() const = 0;
    /// Why not, in one sentence; empty while they can.
    virtual QString unavailableReason() const { return {}; }
    /// Starts delivering frames of every touch surface found now; the number of
    /// surfaces, or none when the list cannot be had.
    virtual std::optional<int> start(FrameHandler handler) = 0;
    virtual void stop() = 0;
    /// Starts or stops announcing surfaces that come and go.
    virtual void watch(bool on) = 0;
    /// Whether the system's three-finger drag is on (a press with three fingers then drags).
    virtual bool threeFingerDrag() { return false; }
Q_SIGNALS:
    void devicesChanged();
};

}  // namespace quillmar::Platform
