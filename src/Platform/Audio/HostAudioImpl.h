#pragma once

// The sound-server connection behind HostAudio, shared by its two halves: the
// connection with its devices (HostAudio.cpp) and the playback and recording
// streams (HostAudioStreams.cpp). Private to this folder.

#include "Platform/Audio/HostAudio.h"
#include "Platform/Audio/SoundServerWatch.h"

#include <QByteArray>

#include <pulse/pulseaudio.h>

#include <atomic>
#include <map>
#include <mutex>

namespace quillmar::Platform {
// Named, not anonymous: HostAudio::Impl keeps them and has external linkage.
namespace pulse {

/// One sink or source as the server describes it.
struct PulseDevice {
    uint32_t index = PA_INVALID_INDEX;
    bool isSink = true;
    QByteArray name;
    QString description;
    int channels = 0;
    pa_cvolume volume{};
    bool mute = false;
    bool isMonitor = false;
    QByteArray bus, formFactor, deviceClass, api;
    QByteArray portName;
    QString portDescription;
    uint32_t portType = PA_DEVICE_PORT_TYPE_UNKNOWN;
    bool portUnavailable = false;

    /// What, when it changes, changes the device list.
    QByteArray signature() const {
        return description.toUtf8() + '|' + portName + '|' + (portUnavailable ? "0" : "1");
    }
};

/// One playback stream.
struct PulseStream {
    uint32_t index = PA_INVALID_INDEX;
    uint32_t sink = PA_INVALID_INDEX;
    pa_cvolume volume{};
    bool corked = false;
    bool hasVolume = false;
    std::optional<int32_t> pid;
    QString binary;
    QString appName;
};

/// A property of a server object; empty when it is not set.
QByteArray property(const pa_proplist* list, const char* key);

}  // namespace pulse

struct HostAudio::Impl {
    /// Waits for a server that did not answer at the start; null once it did, or after `open`.
    std::unique_ptr<SoundServerWatch> watch;
    /// A server has answered since this facility was made.
    bool everJoined = false;
    using PulseDevice = pulse::PulseDevice;
    using PulseStream = pulse::PulseStream;

    pa_threaded_mainloop* loop = nullptr;
    pa_context* ctx = nullptr;
    std::atomic<int> roundTrips{0};
    double lastAttempt = 0;
    bool timedOut = false;
    pa_time_event* timer = nullptr;

    struct Listener {
        AudioProperty property;
        uint32_t device;
        std::function<void()> handler;
    };
    std::mutex listenerMutex;
    std::map<int, Listener> listeners;
    int nextToken = 1;

    // Kept by the loop thread (under the loop lock): what changed since last heard.
    QByteArray defaultSink, defaultSource;
    std::map<uint32_t, QByteArray> sinkSignatures, sourceSignatures;
    std::map<uint32_t, bool> corked;
    /// The latest volume heard per device id (announced, read or written): a level
    /// write scales it, keeping the balance, instead of reading the device first.
    /// It is trusted only while no device read asked for by a change event is
    /// unanswered: a balance set elsewhere must not be written over by an older one.
    std::map<uint32_t, pa_cvolume> knownVolumes;
    int refreshing = 0;
    /// Per stream, whether a level write is unanswered and the newest level
    /// waiting behind it: a drag sends at the server's pace, the latest value wins.
    struct StreamWrite {
        bool inFlight = false;
        std::optional<pa_cvolume> next;
    };
    std::map<uint32_t, StreamWrite> streamWrites;
    std::atomic<int> levelWrites{0};

    // Kept by the callers (under the loop lock).
    std::map<uint32_t, PulseStream> streams;
    struct TappedStream {
        uint32_t index;
        uint32_t originalSink;
        pa_cvolume originalVolume;
    };
    struct Tap {
        std::vector<TappedStream> streams;
        uint32_t sink;
    };
    std::map<uint32_t, Tap> taps;
    /// The tap that owns each tapped stream now. A tap that replaces another
    /// takes its streams over together with their originals, so the retiring tap
    /// leaves them alone and the last one puts back what was there before the first.
    std::map<uint32_t, uint32_t> streamOwner;
    uint32_t nextTap = 1;

    class Locked {
    public:
        explicit Locked(pa_threaded_mainloop* l) : m_loop(l) { pa_threaded_mainloop_lock(m_loop); }
        ~Locked() { pa_threaded_mainloop_unlock(m_loop); }

    private:
        pa_threaded_mainloop* m_loop;
    };

    // --- connection (loop lock held) ---

    bool ready() const { return ctx && pa_context_get_state(ctx) == PA_CONTEXT_READY; }
    bool connect(int timeoutMs);
    void disconnect();
    /// A lost server is tried again at most once a second.
    bool ensure();
    /// Connects and tells the listeners that everything may have changed.
    bool rejoin(int timeoutMs);
    static void onState(pa_context* c, void* data);
    static void onTimeout(pa_mainloop_api*, pa_time_event*, const timeval*, void* data);

    // --- requests (loop lock held) ---

    static void onOperation(pa_operation*, void* data);
    /// Runs one request to its end; false when it failed or the server went away.
    bool await(pa_operation* op);

    struct Success {
        bool ok = false;
    };
    static void onSuccess(pa_context*, int success, void* data);
    bool awaitSuccess(pa_operation* op, Success& s) { return await(op) && s.ok; }

    std::vector<PulseDevice> sinks();
    std::vector<PulseDevice> sources();
    std::optional<PulseDevice> sink(uint32_t index, const char* name = nullptr);
    std::optional<PulseDevice> source(uint32_t index, const char* name = nullptr);
    /// The sink or source behind a device id.
    std::optional<PulseDevice> device(uint32_t id);
    /// Sets a device's level; the device is read first unless its current volume is known.
    bool setVolume(uint32_t id, bool isSink, float value);
    bool setMute(const PulseDevice& d, bool muted);

    // --- streams (loop lock held) ---

    std::optional<PulseStream> stream(uint32_t index);
    /// Sends a stream's level without waiting; while one is unanswered the
    /// newest replaces any other waiting one.
    void writeStreamVolume(uint32_t index, const pa_cvolume& v);
    void sendStreamVolume(uint32_t index, const pa_cvolume& v);
    bool setStreamVolume(uint32_t index, const pa_cvolume& v);
    bool moveStream(uint32_t index, uint32_t sinkIndex);
    static pa_cvolume gainVolume(const pa_cvolume& own, float gain);

    // --- events (loop thread) ---

    void fire(AudioProperty property, uint32_t device);
    static void onEvent(pa_context* c, pa_subscription_event_type_t t, uint32_t index, void* data);
    /// A change event's read of a device: until it is answered the known volumes may be stale.
    void refresh(pa_operation* op);
    /// \p eol is libpulse's end-of-list mark (negative when the read failed).
    void refreshed(int eol);
    static void onSinkChanged(pa_context*, const pa_sink_info* i, int eol, void* data);
    static void onSourceChanged(pa_context*, const pa_source_info* i, int eol, void* data);
    static void onStreamChanged(pa_context*, const pa_sink_input_info* i, int eol, void* data);
    static void onServerInfo(pa_context*, const pa_server_info* i, void* data);
};

}  // namespace quillmar::Platform
