#pragma once

#include "Platform/Input/DeviceStream.h"

#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <mutex>

class QSocketNotifier;
struct _XDisplay;
struct libevdev_uinput;

namespace quillmar::Platform {

class HostKeyMappings;
class InputTargetCache;
class PointerSettingsFollower;

/// The kernel's input devices as one filtering event stream: every mouse, keyboard and
/// trackpad under /dev/input that a tap wants is grabbed, its events run through the
/// taps, and what passes is written to Quillmar's own virtual keyboard and pointer
/// (/dev/uinput), which the rest of the desktop reads instead; a grabbed trackpad is
/// passed on through a virtual copy of itself. Devices that come and go are followed.
///
/// It runs as the user: without read access to /dev/input/event* or write access to
/// /dev/uinput it is unavailable, and says why.
class HostInputDevices : public QObject {
    Q_OBJECT
public:
    /// The stream over the real devices; unavailable (with the reason) when they
    /// cannot be reached. `mappings` tells which keys a keyboard's keymap turns into
    /// another key; it may be null.
    static std::shared_ptr<DeviceStream> open(std::shared_ptr<HostKeyMappings> mappings);

    /// The reason when /dev/uinput or the event devices cannot be opened; empty when
    /// they can. `inputDir` and `uinput` are the paths to try.
    static QString accessProblem(const QString& inputDir = QStringLiteral("/dev/input"),
                                 const QString& uinput = QStringLiteral("/dev/uinput"));

    ~HostInputDevices() override;

private:
    HostInputDevices();
    /// Begins following the devices once they can be reached.
    void startWatching();
    void scan();
    void openNode(const QString& path);
    bool makeVirtualDevices(bool needed);
    /// Waits until the display server lists the new virtual devices, then gives them the
    /// user's keymap and the real mouse's driver settings.
    void adoptUserSetup();
    /// The virtual pointer (an X device number, 0 for none) follows the mouse's settings.
    void followSettings(int pointer);
    void forwardLeds(int fd);
    bool makeMirror(uint64_t id, int fd, bool needed);
    void write(DeviceStream::Sink sink, uint64_t device, const input_event* events, size_t count);

    std::weak_ptr<DeviceStream> m_stream;
    std::shared_ptr<HostKeyMappings> m_mappings;
    int m_inotify = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::map<QString, uint64_t> m_nodes;  ///< open device nodes and their ids
    std::mutex m_pathsLock;               ///< the keyboard thread reads the paths
    std::map<uint64_t, QString> m_paths;
    std::mutex m_writeLock;
    libevdev_uinput* m_keyboard = nullptr;
    libevdev_uinput* m_pointer = nullptr;
    std::map<uint64_t, libevdev_uinput*> m_mirrors;
    std::unique_ptr<QSocketNotifier> m_leds;  ///< the virtual keyboard's lights
    std::vector<QString> m_ownNames;
    /// Where input goes, for the event path; started with the devices.
    std::shared_ptr<InputTargetCache> m_targets;
    /// Copies the user's later changes of the mouse's settings to the virtual pointer.
    std::unique_ptr<PointerSettingsFollower> m_settings;
    /// A private X connection for the devices' driver settings; any thread, locked.
    std::mutex m_xLock;
    _XDisplay* m_x = nullptr;

    friend class HostInputDevicesAccess;
};

}  // namespace quillmar::Platform
