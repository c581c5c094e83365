#pragma once

#include "Base/SerialQueue.h"
#include "Platform/Displays/Displays.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace quillmar {

/// DDC/CI frames: VCP get-feature and set-feature requests, and the replies.
namespace DDCPacket {
struct Reading {
    uint16_t current = 0;
    uint16_t maximum = 0;
    bool operator==(const Reading&) const = default;
};
struct Reply {
    enum class Kind { reading, unsupported, invalid };
    Kind kind = Kind::invalid;
    Reading reading;
};
/// Length byte, payload and checksum (0x3F, the two addresses, XOR every byte).
QByteArray packet(const QByteArray& payload);
QByteArray getFeature(uint8_t code);
QByteArray setFeature(uint8_t code, uint16_t value);
/// Reads an 11-byte reply to a get-feature request for `code`.
Reply parse(const QByteArray& bytes, uint8_t code);
}  // namespace DDCPacket

/// All DDC/CI traffic, one exchange at a time on the queue
/// "com.quillmar.displays.ddc". Commands to one channel keep 50 ms between
/// them; every command goes out twice, 10 ms apart. Reads try up to five times.
/// Writes are coalesced per channel and code: a newer value replaces one still
/// waiting, and every caller of a combined write hears its result. Results
/// come back on the main thread.
class DDCEngine {
public:
    static constexpr uint8_t kChip = 0x37;
    static constexpr uint8_t kHostAddress = 0x51;

    /// Monotonic nanoseconds and a sleep; tests replace both with a manual clock.
    struct Clock {
        std::function<int64_t()> now;
        std::function<void(int64_t nanoseconds)> sleep;
    };

    static DDCEngine& shared();
    DDCEngine();
    ~DDCEngine();

    void discover(QObject* context, std::function<void(std::vector<Platform::DDCService>)> done);
    void read(uint8_t code, int channel, QObject* context, std::function<void(Platform::DDCReading)> done);
    /// `completion` runs on the main thread with whether the display took the value.
    void write(uint16_t value, uint8_t code, int channel, QObject* context,
               std::function<void(bool)> completion);
    /// Waits for every exchange queued so far (tests and shutdown).
    void drain() { m_queue.drain(); }

    /// Replaces the clock; call while no traffic is queued.
    void setClockForTesting(Clock clock);

    /// The exchanges themselves, run on the queue (public for tests and benchmarks).
    bool transmit(const QByteArray& frame, int channel);
    Platform::DDCReading readNow(uint8_t code, int channel);

private:
    struct Waiter {
        QPointer<QObject> context;
        std::function<void(bool)> completion;
    };
    struct PendingWrite {
        int channel;
        uint8_t code;
        uint16_t value;
        std::vector<Waiter> waiters;
    };
    void drainWrites();
    void sleepNs(int64_t ns);

    SerialQueue m_queue;
    std::mutex m_mutex;
    std::deque<PendingWrite> m_pending;
    bool m_draining = false;
    Clock m_clock;
    std::map<int, int64_t> m_lastCommand;  ///< queue only
};

}  // namespace quillmar
