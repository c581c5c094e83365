#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace quillmar::Platform {

struct CameraDevice {
    QString id;    ///< stable while the camera stays plugged in
    QString name;  ///< as the camera calls itself
    bool operator==(const CameraDevice&) const = default;
};

enum class CameraAccess { authorized, denied, notDetermined };

/// One capture stream: opens one camera, delivers its pictures while it runs and
/// lets the camera go the moment it stops. Main thread.
class CameraSession : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(std::optional<QString> failure)>;
    ~CameraSession() override = default;
    /// Opens `deviceID` (closing any camera this session had) and starts it;
    /// `done` runs later on the main thread, with a sentence when it failed.
    virtual void start(const QString& deviceID, Done done) = 0;
    /// Stops and closes the camera; nothing is reported for a start under way.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

Q_SIGNALS:
    /// A new picture, as the camera sees it (not mirrored).
    void frame(const QImage& image);
    /// The running camera failed; the session has stopped.
    void runtimeError();
};

/// The computer's cameras: which there are, whether we may use them, and capture
/// streams on them. Main thread.
class Camera : public QObject {
    Q_OBJECT
public:
    ~Camera() override = default;
    virtual CameraAccess access() const = 0;
    /// Asks the user; `done` runs later on the main thread with the answer.
    virtual void requestAccess(std::function<void(bool granted)> done) = 0;
    /// The cameras there are now, in the system's order.
    virtual std::vector<CameraDevice> devices() const = 0;
    /// The camera the user prefers across programs, where the system keeps one.
    virtual std::optional<QString> preferredDeviceID() const { return std::nullopt; }
    virtual void setPreferredDeviceID(const QString& id) { Q_UNUSED(id); }
    /// The system's default camera.
    virtual std::optional<QString> defaultDeviceID() const = 0;
    virtual std::unique_ptr<CameraSession> makeSession() = 0;
    /// Why no camera can be used here at all (its library missing); empty when one can.
    virtual QString unavailableReason() const { return {}; }

Q_SIGNALS:
    /// A camera was plugged in or out.
    void devicesChanged();
};

class SimCamera;

/// A simulated capture stream; its camera tells it what to do.
class SimCameraSession : public CameraSession {
    Q_OBJECT
public:
    explicit SimCameraSession(SimCamera& camera);
    ~SimCameraSession() override;
    void start(const QString& deviceID, Done done) override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    const QString& deviceID() const { return m_device; }
    /// The simulated camera failed while running.
    void fail();
    /// The simulated camera took a picture.
    void deliver(const QImage& image) {
        if (m_running) Q_EMIT frame(image);
    }

private:
    SimCamera& m_camera;
    QString m_device;
    bool m_running = false;
    quint64 m_generation = 0;
};

/// Simulated cameras that a test (or the demo) plugs in and out.
class SimCamera : public Camera {
    Q_OBJECT
public:
    CameraAccess access() const override { return m_access; }
    void requestAccess(std::function<void(bool)> done) override;
    std::vector<CameraDevice> devices() const override { return m_devices; }
    std::optional<QString> preferredDeviceID() const override { return m_preferred; }
    void setPreferredDeviceID(const QString& id) override { m_preferred = id; }
    std::optional<QString> defaultDeviceID() const override { return m_default; }
    std::unique_ptr<CameraSession> makeSession() override;

    // The simulated world.
    void setAccess(CameraAccess access) { m_access = access; }
    /// How a request is answered: at once (posted) with this value, or, when
    /// none, only by `answerRequests`.
    void setRequestAnswer(std::optional<bool> answer) { m_answer = answer; }
    /// Answers every pending request and makes the answer the access.
    void answerRequests(bool granted);
    int requests() const { return m_requests; }
    void setDevices(std::vector<CameraDevice> devices);
    void setDefaultDeviceID(std::optional<QString> id) { m_default = std::move(id); }
    /// Starting this device fails with `failure` (e.g. "The camera is busy."); empty: it works again.
    void setFailure(const QString& deviceID, const QString& failure);
    /// The sessions running now, and how many starts there were.
    std::vector<SimCameraSession*> running() const;
    int starts() const { return m_starts; }

private:
    friend class SimCameraSession;
    CameraAccess m_access = CameraAccess::authorized;
    std::optional<bool> m_answer = true;
    std::deque<std::function<void(bool)>> m_pending;
    int m_requests = 0;
    std::vector<CameraDevice> m_devices;
    std::optional<QString> m_preferred;
    std::optional<QString> m_default;
    std::map<QString, QString> m_failures;
    std::set<SimCameraSession*> m_sessions;
    int m_starts = 0;
};

}  // namespace quillmar::Platform
