#pragma once

#include "Platform/Displays/Displays.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <map>
#include <mutex>

namespace quillmar::Platform {

/// Display control on Linux, as far as the kernel offers it without extra
/// privileges or libraries:
/// - the displays are the application's screens; a panel on an embedded
///   connector ("eDP", "LVDS", "DSI") is the built-in one;
/// - the built-in panel's brightness is the backlight device under
///   `<sys>/class/backlight` (firmware interfaces preferred over platform and
///   raw ones). It counts as controllable only while its brightness file can be
///   written, so a machine without permission dims in software instead;
/// - the keyboard backlight is the first LED under `<sys>/class/leds` whose
///   name contains "kbd_backlight", again only while it can be written;
///   - software dimming uses cover windows only under an X11 compositing
///   manager (without one a translucent window paints solid black);
/// - DDC/CI, gamma tables and extra brightness are not offered.
/// The sysfs root is a parameter so that tests read fixture folders.
class HostDisplays : public Displays {
public:
    /// A screen as this class sees it; `screens` lists them (the application's
    /// screens unless a test gives its own).
    struct Screen {
        QString name;  ///< connector name, e.g. "eDP-1"
        QString manufacturer, model, serial;
        QRect geometry;
        QScreen* screen = nullptr;
    };

    explicit HostDisplays(QString sysRoot = QStringLiteral("/sys"),
                          std::function<std::vector<Screen>()> screens = {});
    ~HostDisplays() override;

    std::vector<DisplayDescription> displays() override;
    bool isAsleep(uint32_t id) override;
    std::optional<double> systemBrightness(uint32_t id) override;
    bool setSystemBrightness(uint32_t id, double level) override;
    bool supportsDDC() override { return false; }
    std::vector<DDCService> ddcServices() override { return {}; }
    DDCReading ddcRead(int, uint8_t) override { return {}; }
    bool ddcWrite(int, uint8_t, uint16_t) override { return false; }
    std::optional<GammaTable> gammaTable(uint32_t) override { return std::nullopt; }
    bool setGammaTable(uint32_t, const GammaTable&) override { return false; }
    void restoreColorSettings() override {}
    bool hasKeyboardBacklight() override;
    std::optional<double> keyboardBacklight() override;
    bool setKeyboardBacklight(double level) override;
    bool supportsExtraBrightness() override { return false; }
    bool canDimWithOverlay() override;
    QScreen* screen(uint32_t id) override;
    void setChangeHandler(std::function<void()> handler) override;

    /// Whether a connector name belongs to a built-in panel.
    static bool isBuiltInConnector(const QString& name);
    /// The folder of the backlight device to use, or empty.
    QString backlightDevice() const;
    /// The folder of the keyboard backlight LED, or empty.
    QString keyboardDevice() const;

private:
    std::vector<Screen> currentScreens() const;
    uint32_t idFor(const QString& name);
    /// level = brightness / max_brightness of a sysfs device folder.
    static std::optional<double> readLevel(const QString& folder);
    static bool writeLevel(const QString& folder, double level);
    static bool writable(const QString& folder);

    QString m_sys;
    std::function<std::vector<Screen>()> m_screens;
    std::mutex m_mutex;
    std::map<QString, uint32_t> m_ids;  ///< connector name -> display id, stable for the process
    uint32_t m_nextId = 1;
    std::function<void()> m_handler;
    QObject m_context;
};

}  // namespace quillmar::Platform
