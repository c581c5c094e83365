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
        std::map<uint8_t, std::pair<uint16_t, uint16_t>> values;  ///< code -> (current, maximum)
    };
    std::optional<DDC> ddc;
    /// The gamma table now set; empty: no readable table.
    std::optional<GammaTable> gamma;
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

    bool ddcAvailable = true;      ///< the DDC/CI facility exists
    bool extraBrightness = false;  ///< the built-in panel supports extra brightness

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
    DDCReading ddcRead(int channel, uint8_t code) override;
    bool ddcWrite(int channel, uint8_t code, uint16_t value) override;
    std::optional<GammaTable> gammaTable(uint32_t id) override;
    bool setGammaTable(uint32_t id, const GammaTable& table) override;
    void restoreColorSettings() override;
    bool hasKeyboardBacklight() override;
    std::optional<double> keyboardBacklight() override;
    bool setKeyboardBacklight(double level) override;
    bool supportsExtraBrightness() override;
    bool canDimWithOverlay() override { return true; }
    QScreen* screen(uint32_t id) override;
    void setChangeHandler(std::function<void()> handler) override;

private:
    SimDisplay* find(uint32_t id);
    SimDisplay* findChannel(int channel);
    std::shared_ptr<SimDisplaysState> m_state;
};

}  // namespace quillmar::Platform
