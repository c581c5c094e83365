#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QScreen;

namespace quillmar::Platform {

/// One connected display as the window server describes it.
struct DisplayDescription {
    uint32_t id = 0;  ///< display id, stable while the display stays connected
    QString name;     ///< the name the system shows for it
    bool isBuiltIn = false;
    uint32_t vendor = 0;  ///< numbers from the display's identification data
    uint32_t model = 0;
    uint32_t serial = 0;
    QString location;        ///< where the display hangs off the hardware; empty when unknown
    QRect bounds;            ///< global position and size
    bool isActive = true;    ///< shows a picture (not asleep or switched off)
    uint32_t mirrorOf = 0;   ///< the display it mirrors, 0 for none
    bool isVirtual = false;  ///< a virtual or streamed display (never dimmed)
    /// Identification data for matching a DDC/CI channel to the display; 0 when unknown.
    int week = 0, year = 0;
    int widthMM = 0, heightMM = 0;
    bool operator==(const DisplayDescription&) const = default;
};

/// The answer of a DDC/CI read of one VCP code.
struct DDCReading {
    enum class Status { reading, noReply, unsupported, rejected };
    Status status = Status::unsupported;
    uint16_t current = 0;
    uint16_t maximum = 0;
    bool operator==(const DDCReading&) const = default;
};

/// One display channel that DDC/CI can talk over, with what the display at its
/// end tells about itself (from its EDID); 0 or empty where it tells nothing.
struct DDCService {
    int channel = 0;
    uint32_t vendor = 0;
    uint32_t model = 0;
    uint32_t serial = 0;
    QString location;  ///< the connector, as `DisplayDescription::location` names it
    int week = 0, year = 0;
    int widthCM = 0, heightCM = 0;
    QString name;
};

/// A gamma transfer table: one list of samples (0...1) per channel.
struct GammaTable {
    std::vector<float> red, green, blue;
    bool operator==(const GammaTable&) const = default;

    /// A table so dark that the picture could not be seen through it: every sample below a
    /// tenth (the dimmest a dim goes). A server that never set its ramp reads all zero.
    bool isDark() const {
        for (const auto* c : {&red, &green, &blue})
            for (float v : *c)
                if (v >= 0.1f) return false;
        return true;
    }
    /// The straight ramp of `size` samples, which leaves every colour as it is.
    static GammaTable identity(int size = 256) {
        GammaTable t;
        for (int i = 0; i < size; ++i) {
            const float v = size > 1 ? float(i) / float(size - 1) : 1.0f;
            t.red.push_back(v);
            t.green.push_back(v);
            t.blue.push_back(v);
        }
        return t;
    }
};

/// Display control: the display list, the built-in panel's brightness, DDC/CI
/// to external monitors, gamma tables, the keyboard backlight and the screens
/// the displays show. Every operation may be called on the main thread; the
/// DDC/CI calls are also called from the display queue and must be safe there.
/// Capability questions let features scale down instead of failing.
class Displays {
public:
    virtual ~Displays() = default;

    /// The online displays, in the system's order.
    virtual std::vector<DisplayDescription> displays() = 0;
    /// Whether the display is asleep now (its level must not be asked).
    virtual bool isAsleep(uint32_t id) = 0;

    /// The system's own brightness level of a display, 0...1; empty where the
    /// system cannot read or cannot set it.
    virtual std::optional<double> systemBrightness(uint32_t id) = 0;
    /// Sets the system brightness; false when the system refused.
    virtual bool setSystemBrightness(uint32_t id, double level) = 0;

    /// Whether DDC/CI can be used at all on this machine.
    virtual bool supportsDDC() = 0;
    /// Why DDC/CI cannot be used, in one sentence for the user; empty while it can.
    virtual QString ddcUnavailableReason() { return {}; }
    /// The display channels that DDC/CI can reach.
    virtual std::vector<DDCService> ddcServices() = 0;
    /// The I2C transport of a channel. A write sends `dataAddress` ahead of the
    /// bytes to the 7-bit `chip`; a read takes `length` bytes from it. Called on
    /// the DDC queue only; framing, spacing and retries are the caller's.
    virtual bool i2cWrite(int channel, uint8_t chip, uint8_t dataAddress, const QByteArray& bytes) = 0;
    virtual std::optional<QByteArray> i2cRead(int channel, uint8_t chip, uint8_t dataAddress, int length) = 0;

    /// The display's current gamma table; empty where none can be read.
    virtual std::optional<GammaTable> gammaTable(uint32_t id) = 0;
    /// Replaces the display's gamma table; false when refused.
    virtual bool setGammaTable(uint32_t id, const GammaTable& table) = 0;
    /// Resets the gamma of every display to the system's colour settings.
    virtual void restoreColorSettings() = 0;

    /// Whether a built-in keyboard backlight can be read and set.
    virtual bool hasKeyboardBacklight() = 0;
    /// The backlight level, 0...1; empty when it cannot be read.
    virtual std::optional<double> keyboardBacklight() = 0;
    /// Sets the backlight level; false when refused.
    virtual bool setKeyboardBacklight(double level) = 0;

    /// Whether a display's picture can be switched off and on.
    virtual bool supportsPower() { return false; }
    /// Switches a display's picture off or on; false when refused.
    virtual bool setPower(uint32_t id, bool enabled) { return false; }
    /// Whether the laptop lid is closed; empty without a lid or when unknown.
    virtual std::optional<bool> lidClosed() { return std::nullopt; }
    /// Called on the main thread with the new state whenever the lid opens or closes.
    virtual void setLidHandler(std::function<void(bool closed)> handler) {}

    /// Whether the built-in panel can be driven beyond its normal maximum.
    virtual bool supportsExtraBrightness() = 0;

    /// Whether translucent cover windows can darken a screen: something must
    /// blend them, else a cover would black the screen out.
    virtual bool canDimWithOverlay() = 0;

    /// The display the mouse pointer is on, from the displays' own geometry;
    /// empty when it is on none or cannot be told.
    virtual std::optional<uint32_t> displayUnderPointer() { return std::nullopt; }

    /// The screen that shows a display, or null (simulated displays have none).
    virtual QScreen* screen(uint32_t id) = 0;

    /// Called on the main thread whenever displays come, go or change.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
};

}  // namespace quillmar::Platform
