#include "App/Integrations.h"

#include "Core/TrackChanges.h"
#include "Features/Capture/Record/ScreenRecorder.h"
#include "Features/Island/IslandModule.h"

#include <QPointer>

#include <cmath>

namespace quillmar::Integrations {

void start() {
    // One hook for the process, however often the launch sequence runs.
    static bool started = false;
    if (started) return;
    started = true;
    start(ScreenRecorder::shared(), [](std::optional<QDateTime> startedAt, std::function<void()> stop,
                                       std::optional<QDateTime> heldAt, bool paused) {
        IslandModule::shared().setScreenRecording(startedAt, std::move(stop), heldAt, paused);
    });
}

void start(ScreenRecorder& recorder, RecordingReport island, QObject* context) {
    QPointer<ScreenRecorder> watched = &recorder;
    trackChanges(
        [watched, island] {
            if (!watched) return;
            const ScreenRecorder::State state = watched->state();
            const bool active = state.isActive();
            // The end reaches the island once; every state of a recording reaches it, as each
            // starts or stops the clock.
            if (!active && !wasRecording) return;
            wasRecording = active;
            if (!island) return;
            if (!active) return island(std::nullopt, {}, std::nullopt, false);
            // The island's clock is the controls' own: the time recorded, from the first frame
            // on, standing while nothing is recorded (not yet, paused, finishing).
            const QDateTime now = QDateTime::currentDateTimeUtc();
            const double recorded = state == ScreenRecorder::State::starting() ? 0 : watched->elapsedNow();
            const QDateTime startedAt = now.addMSecs(-std::llround(recorded * 1000));
            const bool running = state == ScreenRecorder::State::recording();
            island(
                startedAt,
                [watched] {
                    if (watched) watched->stop();
                },
                running ? std::nullopt : std::optional<QDateTime>(now),
                state == ScreenRecorder::State::paused());
        },
        {ObservedChange(&recorder, &ScreenRecorder::stateChanged)}, context);
}

}  // namespace quillmar::Integrations
