#pragma once

#include "Platform/Displays/Displays.h"
#include "Platform/Displays/RandROutputs.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace quillmar::Platform {

/// Display control on Linux:
/// - the displays are the connected RandR outputs; an output without a CRTC is
///   online but shows no picture; two outputs with one picture mirror each other;
///   a panel on an embedded connector ("eDP", "LVDS", "DSI") is the built-in one;
/// - identity (vendor, product, serial, week, year, size, name) comes from the
///   output's EDID, else from `<sys>/class/drm/card*-<connector>/edid`;
/// - the built-in panel's brightness is the backlight device under
///   `<sys>/class/backlight` (firmware interfaces preferred); written directly
///   where the file is writable, else through logind's SetBrightness, which the
///   active session may use without privileges;
/// - the keyboard backlight is the first LED whose name contains "kbd_backlight";
/// - software dimming writes CRTC gamma ramps. The ramp found before the first
///   change is saved to a file first and written back at the next start when the
///   process died without restoring it, so a screen never stays dark;
/// - DDC/CI runs over `/dev/i2c-N` of the connectors' `ddc` links (i2c-dev);
/// - outputs are switched off and on through RandR; the lid comes from UPower.
/// The sysfs and device roots and the output list are parameters so that tests
/// read fixture folders.
class UPowerWatch;

class HostDisplays : public Displays {
public:
    struct Options {
        QString sysRoot = QStringLiteral("/sys");
        QString devRoot = QStringLiteral("/dev");
        /// The outputs; RandR (else the application's screens) when empty.
        std::function<std::vector<RandROutput>()> outputs;
        /// Sets a backlight through the login manager; the real D-Bus call when
        /// empty and `useLogind`.
        std::function<bool(const QString& subsystem, const QString& name, uint32_t value)>
            logindSetBrightness;
        bool useLogind = true;
        /// Talk RandR even when the application does not run on the X platform (tests).
        bool randr = false;
        /// Where the saved gamma ramps go; under the application's data folder when empty.
        QString gammaJournal;
    };

    HostDisplays();
    explicit HostDisplays(Options options);
    ~HostDisplays() override;

    std::vector<DisplayDescription> displays() override;
    std::optional<uint32_t> displayUnderPointer() override;
    bool isAsleep(uint32_t id) override;
    std::optional<double> systemBrightness(uint32_t id) override;
    bool setSystemBrightness(uint32_t id, double level) override;
    bool supportsDDC() override;
    QString ddcUnavailableReason() override;
    std::vector<DDCService> ddcServices() override;
    bool i2cWrite(int channel, uint8_t chip, uint8_t dataAddress, const QByteArray& bytes) override;
    std::optional<QByteArray> i2cRead(int channel, uint8_t chip, uint8_t dataAddress, int length) override;
    std::optional<GammaTable> gammaTable(uint32_t id) override;
    bool setGammaTable(uint32_t id, const GammaTable& table) override;
    void restoreColorSettings() override;
    bool hasKeyboardBacklight() override;
    std::optional<double> keyboardBacklight() override;
    bool setKeyboardBacklight(double level) override;
    bool supportsPower() override;
    bool setPower(uint32_t id, bool enabled) override;
    std::optional<bool> lidClosed() override;
    void setLidHandler(std::function<void(bool)> handler) override;
    bool supportsExtraBrightness() override { return false; }
    bool canDimWithOverlay() override;
    QScreen* screen(uint32_t id) override;
    void setChangeHandler(std::function<void()> handler) override;

    /// Whether a connector name belongs to a built-in panel.
    static bool isBuiltInConnector(const QString& name);
    /// One spelling for the names X drivers and the kernel give one connector
    /// ("HDMI-A-1", "HDMI-1" and "HDMI1" all read "HDMI1").
    static QString connectorKey(const QString& name);
    /// The folder of the backlight device to use, or empty.
    QString backlightDevice() const;
    /// The folder of the keyboard backlight LED, or empty.
    QString keyboardDevice() const;
    /// Writes back the ramps a process that died left saved; true when there were some.
    bool recoverGamma();

private:
    std::vector<RandROutput> currentOutputs();
    QByteArray edidFor(const RandROutput& output) const;
    /// level = brightness / max_brightness of a sysfs device folder.
    static std::optional<double> readLevel(const QString& folder);
    bool writeLevel(const QString& folder, const QString& subsystem, double level);
    static bool writable(const QString& folder);
    bool logindAvailable();
    void journalOriginal(uint32_t id, const QString& outputName);
    void forgetOriginal(const QString& outputName);
    void saveJournal();
    QString journalPath() const;
    int openChannel(int channel);

    Options m_options;
    std::unique_ptr<RandROutputs> m_randr;
    std::optional<bool> m_logind;
    std::mutex m_mutex;
    std::function<void()> m_handler;
    std::function<void(bool)> m_lidHandler;
    std::optional<bool> m_lid;
    std::unique_ptr<UPowerWatch> m_lidWatch;
    QObject m_context;
    /// Output name -> the ramp it had before this process first changed it.
    std::map<QString, GammaTable> m_originals;
    /// DDC channels (i2c bus numbers) found behind display connectors, and their open devices.
    std::set<int> m_channels;
    std::map<int, int> m_fds;
};

}  // namespace quillmar::Platform
