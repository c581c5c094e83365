#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <vector>

struct _XDisplay;

namespace quillmar::Platform::X11Input {

/// The X input devices (XInput 2) of one kind.
struct Device {
    int id = 0;
    QString name;
    QString node;  ///< the kernel device node ("Device Node"), when the driver tells
};
std::vector<Device> keyboards(_XDisplay* display);
std::vector<Device> pointers(_XDisplay* display);

/// Whether a device's name marks it as one of Quillmar's own virtual devices.
bool isOwnDevice(const QString& name);

/// One key's definition in a keyboard's keymap: per group its type and symbols, and
/// the modifiers the key holds.
struct KeyDefinition {
    struct Group {
        QString type;
        std::vector<unsigned long> symbols;  ///< one per level
        bool operator==(const Group&) const = default;
    };
    std::vector<Group> groups;
    unsigned int modifiers = 0;
    bool operator==(const KeyDefinition&) const = default;

    /// As command arguments, and read back from them.
    QStringList toArguments() const;
    static std::optional<KeyDefinition> fromArguments(const QStringList& args);
};

/// A key of one keyboard's keymap; none when the keymap cannot be read.
std::optional<KeyDefinition> readKey(_XDisplay* display, int device, int keycode);
bool writeKey(_XDisplay* display, int device, int keycode, const KeyDefinition& definition);
/// The symbol of a key's first level in its first group; 0 when it has none.
unsigned long firstSymbol(_XDisplay* display, int device, int keycode);
/// The key as the session's layout defines it (its rules, model, layout, variant and
/// options); none when the layout cannot be compiled.
std::optional<KeyDefinition> layoutKey(_XDisplay* display, int keycode);

/// A property of an input device as a list of integers (8, 16 or 32 bits) or reals;
/// none when the device lacks it.
std::optional<std::vector<double>> property(_XDisplay* display, int device, const char* name,
                                            bool* isFloat = nullptr);
bool setProperty(_XDisplay* display, int device, const char* name, const std::vector<double>& values);

/// A pointing device's acceleration settings under the names the pointer-acceleration
/// feature uses ("HIDUseLinearScalingMouseAcceleration", "HIDMouseAcceleration",
/// "HIDPointerAccelerationType", "VendorID", "ProductID"), read from and written to the
/// device's driver properties; an invalid QVariant when the device has no such thing.
/// Whether the mice scroll naturally by their driver's own setting (a mouse's word goes
/// before a touch surface's, whose scrolling is its own); none when no device has the
/// setting. Quillmar's own virtual devices are left out.
std::optional<bool> naturalScrolling(_XDisplay* display);

/// Gives keyboard `to` the keymap `from` has now (the core keyboard's for -1): the user's
/// layout rather than the server's default. False when either cannot be reached.
bool copyKeymap(_XDisplay* display, int from, int to);
/// Gives pointing device `to` the user's driver settings of `from` (natural scrolling,
/// speed, acceleration, left-handed buttons, scrolling method, middle-button
/// emulation): each of them that both drivers know. How many were copied.
int copyPointerSettings(_XDisplay* display, int from, int to);
/// The names of those settings, and one of them copied; false when either device lacks it.
const std::vector<const char*>& pointerSettingNames();
bool copyPointerSetting(_XDisplay* display, int from, int to, const char* name);
/// Whether a pointing device is one of the user's real mice: a kernel device, not a
/// touch surface (which keeps its own settings) and not one of ours.
bool isUsersMouse(_XDisplay* display, const Device& device);

QVariant pointerProperty(_XDisplay* display, int device, const QString& key);
bool setPointerProperty(_XDisplay* display, int device, const QString& key, const QVariant& value);

}  // namespace quillmar::Platform::X11Input
