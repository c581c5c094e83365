#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace quillmar {

class IslandNowPlaying;

/// The running screen recording as the island shows it.
struct IslandRecording {
    QDateTime startedAt;
    /// Stops the recording; may be empty.
    std::function<void()> stop;
};

/// The island's shared hub: owns the one now-playing service that the island
/// and the panel's now-playing card both read, and holds the activities that
/// other parts publish (the running screen recording). Created on first use.
class IslandHub : public QObject {
    Q_OBJECT
public:
    static IslandHub& shared();

    /// Created and started on first use.
    IslandNowPlaying& nowPlaying();

    /// The running screen recording; none when nothing records.
    const std::optional<IslandRecording>& recording() const { return m_recording; }
    /// Always announces, even when nothing changed, so a new stop action is seen.
    void setRecording(std::optional<IslandRecording> recording);

Q_SIGNALS:
    void recordingChanged();

private:
    IslandHub();
    std::unique_ptr<IslandNowPlaying> m_nowPlaying;
    std::optional<IslandRecording> m_recording;
};

}  // namespace quillmar
