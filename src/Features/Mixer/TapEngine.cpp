#include "Features/Mixer/TapEngine.h"

#include "Base/MonotonicClock.h"
#include "Base/SerialQueue.h"
#include "Features/Mixer/TapRenderer.h"

#include <QThreadPool>
#include <QUuid>

#include <pthread.h>

#include <algorithm>
#include <cmath>

namespace quillmar {

using Platform::AudioProperty;
using Platform::ProcessTapFailure;

TapEngine::TapEngine(Parts parts) : m_made(std::move(parts)), m_gain(m_made.gain) {
    if (!m_made.uptime) m_made.uptime = processUptime;
}

TapEngine::~TapEngine() { cancelTimer(); }

namespace {

/// 1 for anything not above 1 (and for non-finite values), at most 4.
float clampedCorrection(float value) {
    if (!std::isfinite(value) || value <= 1) return 1;
    return std::min(value, 4.0f);
}

/// The devices behind `devices`: aggregates (up to three levels deep) are
/// replaced by their sub-devices; everything else stays.
std::vector<uint32_t> expandingAggregates(Platform::Audio& audio, const std::vector<uint32_t>& devices,
                                          int depth) {
    std::vector<uint32_t> out;
    for (uint32_t id : devices) {
        std::optional<QStringList> subs;
        if (id != 0 && depth <= 2) {
            const auto transport = audio.transportType(id);
            if (transport && (*transport == Platform::AudioTransport::aggregate ||
                              *transport == Platform::AudioTransport::autoAggregate))
                subs = audio.aggregateSubDevices(id);
        }
        if (!subs) {
            out.push_back(id);
            continue;
        }
        std::vector<uint32_t> ids;
        for (const QString& uid : *subs) {
            const auto sub = audio.deviceForUID(uid);
            if (sub && *sub != 0) ids.push_back(*sub);
        }
        const std::vector<uint32_t> expanded = expandingAggregates(audio, ids, depth + 1);
        out.insert(out.end(), expanded.begin(), expanded.end());
    }
    return out;
}

/// Half the channel count of the stream that carries the device's left
/// stereo channel, 1...4; 1 whenever anything cannot be read.
float deviceCorrection(Platform::Audio& audio, uint32_t device) {
    if (device == 0) return 1;
    const auto streams = audio.outputStreamChannels(device);
    if (!streams || streams->empty()) return 1;
    const auto stereo = audio.preferredStereoChannels(device);
    uint32_t left = stereo && !stereo->empty() ? stereo->front() : 1;
    if (left == 0) left = 1;
    uint32_t first = 1;
    for (int count : *streams) {
        const uint32_t width = uint32_t(std::max(count, 0));
        if (left >= first && left < first + width) return std::clamp(float(count) * 0.5f, 1.0f, 4.0f);
        first += width;
    }
    return 1;
}

bool acceptedTapFormat(const std::optional<Platform::AudioStreamFormat>& f) {
    using Platform::AudioStreamFormat;
    return f && f->formatID == AudioStreamFormat::linearPCM &&
           (f->flags & (AudioStreamFormat::flagFloat | AudioStreamFormat::flagBigEndian)) ==
               AudioStreamFormat::flagFloat &&
           f->bitsPerChannel == 32 && f->framesPerPacket == 1 && f->channelsPerFrame >= 1 &&
           f->channelsPerFrame <= 8 && f->sampleRate > 0;
}

}  // namespace

float TapEngine::measureCorrection(Platform::Audio& audio, const std::vector<uint32_t>& processes) {
    if (processes.empty()) return 1;
    std::optional<float> smallest;
    for (uint32_t process : processes) {
        const std::vector<uint32_t> devices = expandingAggregates(
            audio, audio.processOutputDevices(process).value_or(std::vector<uint32_t>{}), 0);
        for (uint32_t device : devices) {
            const float factor = deviceCorrection(audio, device);
            if (!smallest || factor < *smallest) smallest = factor;
        }
    }
    return smallest.value_or(1.0f);
}

TapEngine::Result TapEngine::make(std::shared_ptr<Platform::Audio> audio, const TapConfig& config, float gain,
                                  std::function<void()> onResumeFailure, std::function<void()> onFormatChange,
                                  std::function<double()> uptime,
                                  std::chrono::milliseconds activityInterval) {
    Parts parts;
    parts.config = config;
    parts.gain = gain;
    parts.onResumeFailure = std::move(onResumeFailure);
    parts.uptime = std::move(uptime);
    parts.activityInterval = activityInterval;

    if (!audio->buildsAggregateTaps()) {
        // A system that scales each client's stream itself: its tap is the whole
        // job, and no IO cycle of ours runs.
        Platform::ProcessTapFailure failure = ProcessTapFailure::tap;
        const auto tap = audio->createProcessTap(config.processes, config.outputUID, gain, &failure);
        if (!tap) return Failure{failure, 0};
        parts.tap = *tap;
        parts.renderer = std::make_shared<TapRenderer>(2, true, kSampleRate, gain);
        parts.audio = std::move(audio);
        return std::shared_ptr<TapEngine>(new TapEngine(std::move(parts)));
    }

    Platform::Audio& hal = *audio;
    // Undoes whatever was built so far, in reverse, then reports the step.
    auto fail = [&](ProcessTapFailure kind, int32_t status) -> Result {
        for (int token : parts.listeners) hal.removeListener(token);
        if (parts.proc != 0) {
            hal.stopDevice(parts.aggregate, parts.proc);
            hal.destroyIOProc(parts.aggregate, parts.proc);
        }
        if (parts.aggregate != 0) hal.destroyAggregateDevice(parts.aggregate);
        if (parts.tap != 0) hal.destroyTap(parts.tap);
        return Failure{kind, status};
    };

    // 1-2. A private stereo mixdown of exactly these processes, held back from
    // the hardware while it is read.
    Platform::TapDescription& description = parts.description;
    description.processes = config.processes;
    description.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    description.name = QString::fromLatin1(kDeviceName);
    description.muteBehavior = Platform::TapMuteBehavior::mutedWhenTapped;
    description.isPrivate = true;
    int32_t status = hal.createTap(description, &parts.tap);
    if (status != 0 || parts.tap == 0) {
        parts.tap = 0;
        return fail(ProcessTapFailure::tap, status);
    }

    // 3. Only interleaved or planar 32-bit native floats of 1 to 8 channels are rendered.
    const auto format = hal.tapStreamFormat(parts.tap);
    if (!acceptedTapFormat(format)) return fail(ProcessTapFailure::format, 0);
    parts.tapFormat = *format;
    parts.tapFormat.framesPerPacket = 1;
    parts.tapFormat.bitsPerChannel = 32;
    const bool interleaved = (format->flags & Platform::AudioStreamFormat::flagNonInterleaved) == 0;

    // 4-5. The private aggregate device: the output as its only sub-device, the tap as its only tap.
    const QString uid =
        QString::fromLatin1(kUIDPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QVariantMap aggregateDescription{
        {QStringLiteral("name"), QString::fromLatin1(kDeviceName)},
        {QStringLiteral("uid"), uid},
        {QStringLiteral("master"), config.outputUID},
        {QStringLiteral("private"), true},
        {QStringLiteral("stacked"), false},
        {QStringLiteral("tapautostart"), true},
        {QStringLiteral("subdevices"), QVariantList{QVariantMap{{QStringLiteral("uid"), config.outputUID}}}},
        {QStringLiteral("taps"), QVariantList{QVariantMap{{QStringLiteral("uid"), description.uuid},
                                                          {QStringLiteral("drift"), true}}}},
    };
    status = hal.createAggregateDevice(aggregateDescription, &parts.aggregate);
    if (status != 0 || parts.aggregate == 0) {
        parts.aggregate = 0;
        return fail(ProcessTapFailure::aggregate, status);
    }

    // 6. The aggregate's rate and stream layout shape every IO cycle.
    const auto rate = hal.nominalSampleRate(parts.aggregate);
    const auto streams = hal.outputStreamChannels(parts.aggregate);
    if (!rate || !std::isfinite(*rate) || *rate <= 0 || !streams || streams->empty() ||
        std::any_of(streams->begin(), streams->end(), [](int c) { return c < 1; }))
        return fail(ProcessTapFailure::deviceInfo, 0);
    parts.sampleRate = *rate;
    parts.outputStreams = *streams;

    // 7-8. The renderer, with the level correction of the devices the app plays on.
    auto renderer = std::make_shared<TapRenderer>(int(format->channelsPerFrame), interleaved, *rate, gain);
    parts.renderer = renderer;
    renderer->setCorrection(clampedCorrection(measureCorrection(hal, config.processes)));

    // 9. Any format change silences the renderer at once and tells the owner.
    auto formatHandler = [renderer, onFormatChange] {
        renderer->suspend();
        if (onFormatChange) onFormatChange();
    };
    const std::pair<AudioProperty, uint32_t> formatProperties[] = {
        {AudioProperty::nominalSampleRate, parts.aggregate},
        {AudioProperty::streamConfiguration, parts.aggregate},
        {AudioProperty::streams, parts.aggregate},
        {AudioProperty::tapFormat, parts.tap},
    };
    for (auto [property, object] : formatProperties) {
        const auto token = hal.addListener(property, object, formatHandler);
        if (!token) return fail(ProcessTapFailure::listeners, 0);
        parts.listeners.push_back(*token);
    }

    // 10. A process moving to other devices gets its correction measured anew;
    // meanwhile it moves towards 1. Refused registrations are left out.
    std::weak_ptr<Platform::Audio> weakAudio = audio;
    for (uint32_t process : config.processes) {
        if (process == 0) continue;
        const auto token = hal.addListener(
            AudioProperty::processOutputDevices, process,
            [renderer, weakAudio, processes = config.processes] {
                renderer->setCorrection(1);
                if (auto a = weakAudio.lock())
                    renderer->setCorrection(clampedCorrection(measureCorrection(*a, processes)));
            });
        if (token) parts.listeners.push_back(*token);
    }

    // 11. The IO proc runs on the device's IO thread and only forwards to the
    // renderer; its buffer lists are made here so the cycle allocates nothing.
    status = hal.createIOProc(
        parts.aggregate,
        [renderer, inputs = std::vector<AudioBufferRef>(1), outputs = std::vector<AudioBufferRef>(1)](
            float* input, float* output, int frames, int channels) mutable {
            const uint32_t bytes = uint32_t(frames) * uint32_t(channels) * sizeof(float);
            inputs[0] = AudioBufferRef{channels, bytes, input};
            outputs[0] = AudioBufferRef{channels, bytes, output};
            renderer->render(inputs, outputs);
        },
        &parts.proc);
    if (status != 0 || parts.proc == 0) {
        parts.proc = 0;
        return fail(ProcessTapFailure::ioProc, status);
    }

    // 12.
    status = hal.startDevice(parts.aggregate, parts.proc);
    if (status != 0) return fail(ProcessTapFailure::start, status);

    // 13-14.
    parts.audio = std::move(audio);
    auto engine = std::shared_ptr<TapEngine>(new TapEngine(std::move(parts)));
    engine->m_made.audio->setProcessTapGain(engine->m_made.tap, gain);
    engine->watchActivity();
    return engine;
}

SerialQueue& TapEngine::buildQueue() {
    static SerialQueue queue(QStringLiteral("com.quillmar.mixer.build"));
    return queue;
}

QThreadPool& TapEngine::teardownQueue() {
    // Lives as long as the process: retirements may still run while statics go.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("com.quillmar.mixer.teardown"));
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}

void TapEngine::setGain(float gain) {
    if (!std::isfinite(gain)) return;
    {
        std::lock_guard lock(m_ioLock);
        if (m_stopped) return;
    }
    m_gain.store(gain);
    m_made.renderer->setGain(gain);
    m_made.audio->setProcessTapGain(m_made.tap, gain);
}

bool TapEngine::isIdle() const {
    std::lock_guard lock(m_ioLock);
    return !m_running && !m_stopped;
}

bool TapEngine::isRunning() const {
    std::lock_guard lock(m_ioLock);
    return m_running;
}

bool TapEngine::formatUnchanged() const {
    if (m_made.aggregate == 0) return true;  // nothing of ours depends on a format
    const auto rate = m_made.audio->nominalSampleRate(m_made.aggregate);
    if (!rate) return false;
    const auto streams = m_made.audio->outputStreamChannels(m_made.aggregate);
    if (!streams || m_made.tap == 0) return false;
    const auto format = m_made.audio->tapStreamFormat(m_made.tap);
    if (!format) return false;
    return *rate == m_made.sampleRate && *streams == m_made.outputStreams &&
           format->channelsPerFrame == m_made.tapFormat.channelsPerFrame &&
           format->flags == m_made.tapFormat.flags && format->bytesPerFrame == m_made.tapFormat.bytesPerFrame;
}

void TapEngine::writeMuteBehavior(Platform::TapMuteBehavior behavior, bool keepResult) {
    // Called under the IO lock.
    if (!m_canChangeMute) return;
    m_made.description.muteBehavior = behavior;
    const int32_t status = m_made.audio->setTapDescription(m_made.tap, m_made.description);
    if (keepResult) m_canChangeMute = status == 0;
}

void TapEngine::watchActivity() {
    std::weak_ptr<TapEngine> weak = weak_from_this();
    // Playing and falling silent are heard at once where the system says so...
    for (uint32_t process : m_made.config.processes) {
        if (process == 0) continue;
        const auto token = m_made.audio->addListener(AudioProperty::processRunningOutput, process, [weak] {
            if (auto engine = weak.lock()) engine->checkActivity();
        });
        if (!token) continue;
        std::lock_guard lock(m_ioLock);
        m_made.listeners.push_back(*token);
    }
    // ...and by the engine's own timer once a second in any case.
    m_timerState = std::make_shared<TimerState>();
    m_timer = std::thread([weak, state = m_timerState, interval = m_made.activityInterval] {
        pthread_setname_np(pthread_self(), "mixer.engine");
        std::unique_lock lock(state->lock);
        while (!state->wake.wait_for(lock, interval, [&] { return state->cancelled; })) {
            lock.unlock();
            if (auto engine = weak.lock()) engine->checkActivity();
            lock.lock();
        }
    });
}

void TapEngine::cancelTimer() {
    if (!m_timerState) return;
    {
        std::lock_guard lock(m_timerState->lock);
        m_timerState->cancelled = true;
    }
    m_timerState->wake.notify_all();
    if (!m_timer.joinable()) return;
    // The last owner may be the timer's own check; that thread then ends by itself.
    if (m_timer.get_id() == std::this_thread::get_id())
        m_timer.detach();
    else
        m_timer.join();
}

void TapEngine::checkActivity() {
    if (m_made.aggregate == 0) return;
    // The reads happen outside the lock; every decision inside it.
    bool active = false;
    for (uint32_t process : m_made.config.processes) {
        if (process != 0 && m_made.audio->processIsRunningOutput(process).value_or(false)) active = true;
    }
    const double now = m_made.uptime();
    bool resumeFailed = false;
    {
        std::lock_guard lock(m_ioLock);
        if (m_stopped) return;
        if (active) {
            m_silentSince.reset();
            if (!m_running) {
                // The limiter starts afresh after the gap.
                m_made.renderer->requestReset();
                if (m_made.audio->startDevice(m_made.aggregate, m_made.proc) == 0) {
                    m_running = true;
                    writeMuteBehavior(Platform::TapMuteBehavior::mutedWhenTapped, true);
                } else {
                    // The app plays unprocessed until a restart works.
                    writeMuteBehavior(Platform::TapMuteBehavior::mutedWhenTapped, false);
                    resumeFailed = true;
                }
            }
        } else {
            if (!m_silentSince) m_silentSince = now;
            if (m_running && now - *m_silentSince >= kIdleAfter) {
                // While nobody reads the tap its app must not reach the hardware either.
                writeMuteBehavior(Platform::TapMuteBehavior::muted, true);
                m_made.audio->stopDevice(m_made.aggregate, m_made.proc);
                m_running = false;
            }
        }
    }
    if (resumeFailed && m_made.onResumeFailure) m_made.onResumeFailure();
}

void TapEngine::stop() {
    std::lock_guard lock(m_ioLock);
    if (m_stopped) return;
    m_stopped = true;
    if (m_made.aggregate == 0) {
        // The system's own tap: removing it is what gives the app its output back.
        m_running = false;
        m_made.audio->destroyProcessTap(m_made.tap);
        return;
    }
    if (m_running) {
        m_made.audio->stopDevice(m_made.aggregate, m_made.proc);
        m_running = false;
    } else {
        // An idle tap holds its app back: let it play directly again.
        writeMuteBehavior(Platform::TapMuteBehavior::mutedWhenTapped, false);
    }
}

void TapEngine::destroy() {
    stop();
    std::vector<int> listeners;
    {
        std::lock_guard lock(m_ioLock);
        if (m_destroyed) return;
        m_destroyed = true;
        listeners = m_made.listeners;
    }
    cancelTimer();
    if (m_made.aggregate == 0) return;
    for (int token : listeners) m_made.audio->removeListener(token);
    m_made.audio->destroyIOProc(m_made.aggregate, m_made.proc);
    m_made.audio->destroyAggregateDevice(m_made.aggregate);
    m_made.audio->destroyTap(m_made.tap);
}

void TapEngine::retire() {
    teardownQueue().start([self = shared_from_this()] { self->destroy(); });
}

}  // namespace quillmar
