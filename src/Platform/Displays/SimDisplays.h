#pragma once

#include "Platform/Displays/Displays.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace quillmar::Platform {

/// One simulated display with the controls it offers.
struct SimDisplay {
    DisplayDescription description;
    bool asleep = false;
    /// The system brightness; empty: the system has no control for it.
    std::optional<double> systemBrightness;
    bool refuseSystemWrites = false;
    /// DDC/CI: present when a channel reaches the display.
    struct DDC {
        int channel = 0;
        bool replies = true;        ///< false: takes writes but never answers
        bool rejectsReads = false;  ///< answers with an error
        bool refusesWrites = false;
        bool corruptReplies = false;                              ///< answers with a wrong checksum
        std::map<uint8_t, std::pair<uint16_t, uint16_t>> values;  ///< code -> (current, maximum)
        std::optional<uint8_t> requested;  ///< the code of the last get-feature request
        QByteArray lastSet;                ///< the last set-feature frame received
    };
    std::optional<DDC> ddc;
    /// The gamma table now set; empty: no readable table.
    std::optional<GammaTable> gamma;
    bool refusePower = false;  ///< switching the picture off or on fails
};

/// The displays part of the simulated world. Tests arrange it and inspect what
/// the application did to it; switches make controls missing or failing.
class SimDisplaysState {
public:
    void setDisplays(std::vector<SimDisplay> displays);
    std::vector<SimDisplay> displays() const;
    /// One display's record, changed under the state's lock.
    void update(uint32_t id, const std::function<void(SimDisplay&)>& change);
    std::optional<SimDisplay> display(uint32_t id) const;

    bool ddcAvailable = true;           ///< the DDC/CI facility exists
    bool extraBrightness = false;       ///< the built-in panel supports extra brightness
    bool overlayBlends = true;          ///< something blends cover windows (a compositor runs)
    bool showsOnPrimaryScreen = false;  ///< every display shows on the application's primary screen
    /// Where the mouse pointer is, in the displays' coordinates; empty: unknown.
    std::optional<QPoint> pointer;

    /// The keyboard backlight; empty: the machine has none.
    std::optional<double> keyboardLevel;
    bool refuseKeyboardWrites = false;

    /// Writes that reached the simulated hardware, for tests.
    int systemWrites = 0;
    int keyboardWrites = 0;
    std::vector<std::tuple<int, uint8_t, uint16_t>> ddcWrites;  ///< channel, code, value
    int colorSettingsRestores = 0;
    /// While set, DDC writes wait before they reach the display (to test what queues up).
    std::atomic<bool> holdDDCWrites{false};
    /// Every I2C transfer in order, stamped with `clock` (nanoseconds) when it is set.
    struct I2CEvent {
        int channel;
        bool write;
        QByteArray bytes;
        int64_t at;
    };
    std::vector<I2CEvent> i2cLog;
    std::function<int64_t()> clock;

    bool powerSwitch = true;  ///< displays can be switched off and on
    int powerSwitches = 0;
    std::optional<bool> lidClosed;  ///< empty: no lid
    /// Opens or closes the lid and tells the application.
    void setLid(bool closed);

    /// A straight gamma ramp of 256 samples.
    static GammaTable identityGamma();

    /// A built-in panel and an external monitor reached over DDC/CI, and a
    /// keyboard backlight.
    void seedDemo();

    /// Tells the application that displays changed (as the system would).
    void notifyChanged();

private:
    friend class SimDisplays;
    mutable std::recursive_mutex m_mutex;
    std::vector<SimDisplay> m_displays;
    std::function<void()> m_handler;
    std::function<void(bool)> m_lidHandler;
};

/// The displays facility on the simulated machine.
class SimDisplays : public Displays {
public:
    explicit SimDisplays(std::shared_ptr<SimDisplaysState> state);

    std::vector<DisplayDescription> displays() override;
    bool isAsleep(uint32_t id) override;
    std::optional<double> systemBrightness(uint32_t id) override;
    bool setSystemBrightness(uint32_t id, double level) override;
    bool supportsDDC() override;
    std::vector<DDCService> ddcServices() override;
    bool i2cWrite(int channel, uint8_t chip, uint8_t dataAddress, const QByteArray& bytes) override;
    std::optional<QByteArray> i2cRead(int channel, uint8_t chip, uint8_t dataAddress, int length) override;
    std::optional<GammaTable> gammaTable(uint32_t id) override;
    bool setGammaTable(uint32_t id, const GammaTable& table) override;
    void restoreColorSettings() override;
    bool hasKeyboardBacklight() override;
    std::optional<double> keyboardBacklight() override;
    bool setKeyboardBacklight(double level) override;
    bool supportsExtraBrightness() override;
    bool canDimWithOverlay() override { return m_state->overlayBlends; }
    std::optional<uint32_t> displayUnderPointer() override;
    QScreen* screen(uint32_t id) override;
    bool supportsPower() override;
    bool setPower(uint32_t id, bool enabled) override;
    std::optional<bool> lidClosed() override;
    void setLidHandler(std::function<void(bool)> handler) override;
    void setChangeHandler(std::function<void()> handler) override;

private:
    SimDisplay* find(uint32_t id);
    SimDisplay* findChannel(int channel);
    std::shared_ptr<SimDisplaysState> m_state;
};

}  // namespace quillmar::Platform
