#include "App/Integrations.h"

#include "Core/TrackChanges.h"
#include "Features/Capture/Record/ScreenRecorder.h"
#include "Features/Island/IslandModule.h"

#include <QPointer>

namespace quillmar::Integrations {

void start() {
    // One hook for the process, however often the launch sequence runs.
    static bool started = false;
    if (started) return;
    started = true;
    start(ScreenRecorder::shared(), [](std::optional<QDateTime> startedAt, std::function<void()> stop) {
        IslandModule::shared().setScreenRecording(startedAt, std::move(stop));
    });
}

void start(ScreenRecorder& recorder, RecordingReport island, QObject* context) {
    QPointer<ScreenRecorder> watched = &recorder;
    trackChanges(
        [watched, island] {
            if (!watched) return;
            const bool active = watched->state().isActive();
            // Only a change reaches the island: it keeps its own start time.
            if (active == wasRecording) return;
            wasRecording = active;
            if (!island) return;
            if (active) {
                island(QDateTime::currentDateTimeUtc(), [watched] {
                    if (watched) watched->stop();
                });
            } else {
                island(std::nullopt, {});
            }
        },
        {ObservedChange(&recorder, &ScreenRecorder::stateChanged)}, context);
}

}  // namespace quillmar::Integrations
