#pragma once

#include <memory>

namespace quillmar {

class DisplayPreferences;
class SoftwareDimmer;
class DisplaysService;
class KeyboardBacklightControl;
class ExtraBrightnessService;
class BluetoothSleepService;

/// A brightness level within 0…1; NaN reads as 0.
double clampUnit(double v);

/// Owns the shared instances of display control, each made on first use over the
/// standard defaults store; all go together with that store (see `StoreScoped`).
class DisplayShared {
public:
    static DisplayShared& get();
    ~DisplayShared();

    DisplayPreferences& preferences();
    SoftwareDimmer& dimmer();
    DisplaysService& service();
    KeyboardBacklightControl& keyboard();
    ExtraBrightnessService& extraBrightness();
    BluetoothSleepService& bluetoothSleep();

private:
    DisplayShared();
    std::unique_ptr<DisplayPreferences> m_preferences;
    std::unique_ptr<SoftwareDimmer> m_dimmer;
    std::unique_ptr<KeyboardBacklightControl> m_keyboard;
    std::unique_ptr<ExtraBrightnessService> m_extraBrightness;
    std::unique_ptr<DisplaysService> m_service;
    std::unique_ptr<BluetoothSleepService> m_bluetoothSleep;
};

}  // namespace quillmar
