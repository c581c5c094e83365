#pragma once

#include <QDateTime>

#include <functional>
#include <optional>

class QObject;

namespace quillmar {

class ScreenRecorder;

/// Hooks between features that do not know each other: a running screen
/// recording shows in the island, with the island's stop action stopping it.
namespace Integrations {

/// Whether the island was last told that a screen recording runs.
inline bool wasRecording = false;

/// Tells the island about a recording: while one runs, when its clock would have started
/// had it never stood, a stop action, while it stands, since when, and whether it stands
/// because the user paused it; none of them when it has ended.
using RecordingReport = std::function<void(std::optional<QDateTime> startedAt, std::function<void()> stop,
                                           std::optional<QDateTime> heldAt, bool paused)>;

/// Installs the hooks on the shared recorder and the shared island module.
void start();
/// The recording hook on `recorder`, reporting to `island`; it lasts as long
/// as `context` (for the process without one).
void start(ScreenRecorder& recorder, RecordingReport island, QObject* context = nullptr);

}  // namespace Integrations

}  // namespace quillmar
