#pragma once

#include <QByteArray>
#include <QObject>
#include <memory>

class QSocketNotifier;
struct _XDisplay;

namespace quillmar::Platform {

/// Keeps one pointing device's driver settings (natural scrolling, speed, acceleration,
/// left-handed buttons…) those of the user's real mice after it took them: when the user
/// changes one later, in the desktop's mouse settings or with a tool, the server tells
/// (a device property notice) and the changed setting is copied. Touch surfaces keep
/// their own settings, and Quillmar's own devices are never a source. Runs on the
/// thread that made it, on a connection of its own.
class PointerSettingsFollower : public QObject {
    Q_OBJECT
public:
    PointerSettingsFollower();
    ~PointerSettingsFollower() override;

    /// Connects to `display` (the session's when empty) and listens; false without X
    /// or its input extension.
    bool start(const QByteArray& display = {});

    /// The device (an X input device number) that follows; 0 for none.
    void follow(int device);
    int following() const { return m_target; }

private:
    void drain();
    void changed(int device, unsigned long property);

    _XDisplay* m_x = nullptr;
    int m_opcode = -1;
    int m_target = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace quillmar::Platform
