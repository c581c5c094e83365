#include "Features/Displays/DisplayShared.h"

#include "Core/DefaultsStore.h"
#include "Core/StoreScoped.h"
#include "Features/Displays/BluetoothSleepService.h"
#include "Features/Displays/DisplayPreferences.h"
#include "Features/Displays/DisplaysService.h"
#include "Features/Displays/ExtraBrightnessService.h"
#include "Features/Displays/KeyboardBacklightControl.h"
#include "Features/Displays/SoftwareDimmer.h"

namespace quillmar {
DisplayShared& DisplayShared::get() {
    static StoreScoped<DisplayShared> holder;
    return holder.get([] { return new DisplayShared(); });
}

DisplayShared::DisplayShared() = default;

DisplayShared::~DisplayShared() {
    // The service refers to the others; it goes first.
    m_service.reset();
    m_bluetoothSleep.reset();
    m_extraBrightness.reset();
    m_keyboard.reset();
    m_dimmer.reset();
    m_preferences.reset();
}

DisplayPreferences& DisplayShared::preferences() {
    if (!m_preferences) m_preferences = std::make_unique<DisplayPreferences>(DefaultsStore::standard());
    return *m_preferences;
}

SoftwareDimmer& DisplayShared::dimmer() {
    if (!m_dimmer) m_dimmer = std::make_unique<SoftwareDimmer>(preferences());
    return *m_dimmer;
}

DisplaysService& DisplayShared::service() {
    if (!m_service) m_service = std::make_unique<DisplaysService>(preferences(), dimmer());
    return *m_service;
}

KeyboardBacklightControl& DisplayShared::keyboard() {
    if (!m_keyboard) m_keyboard = std::make_unique<KeyboardBacklightControl>();
    return *m_keyboard;
}

BluetoothSleepService& DisplayShared::bluetoothSleep() {
    if (!m_bluetoothSleep) m_bluetoothSleep = std::make_unique<BluetoothSleepService>(preferences());
    return *m_bluetoothSleep;
}

ExtraBrightnessService& DisplayShared::extraBrightness() {
    if (!m_extraBrightness) m_extraBrightness = std::make_unique<ExtraBrightnessService>(preferences());
    return *m_extraBrightness;
}

}  // namespace quillmar
