#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

namespace quillmar {

class InputActions;

/// Listens to the raw contact frames of every trackpad while trackpad middle click is
/// on: each frame goes to the touch state, and a light tap with the middle-click
/// fingers posts a middle click. Follows trackpads that come and go and the machine
/// waking. Main thread, except the frames.
class Multitouch : public QObject {
    Q_OBJECT
public:
    explicit Multitouch(InputActions* actions);
    ~Multitouch() override;

    bool isAvailable() const;
    int trackpads() const { return m_trackpads; }
    bool isRunning() const { return m_running; }
    /// The system's three-finger drag setting.
    static bool threeFingerDragIsOn();

    void setEnabled(bool on, bool tap);
    void refreshThreeFingerDrag(bool force);

Q_SIGNALS:
    void changed();

private:
    void start();
    void stop();
    void watch();
    void unwatch();
    void scheduleRebuild();
    void setTrackpads(int count);

    InputActions* m_actions;
    int m_trackpads = 0;
    bool m_running = false;
    bool m_watching = false;
    QTimer m_rebuild;
    QDateTime m_lastDragCheck;
    std::vector<QMetaObject::Connection> m_observers;
};

}  // namespace quillmar
