#pragma once

#include "Core/SerialQueue.h"
#include "Platform/Displays/Displays.h"

#include <QObject>

#include <functional>
#include <map>
#include <mutex>

namespace quillmar {

/// All DDC/CI traffic, one exchange at a time on the queue
/// "com.quillmar.displays.ddc". Results come back on the main thread. Writes are
/// coalesced per channel and code: a newer value replaces one still waiting
/// (whose completion is then dropped), so a fast slider drag never builds a queue.
class DDCEngine {
public:
    static DDCEngine& shared();
    DDCEngine();

    void discover(QObject* context, std::function<void(std::vector<Platform::DDCService>)> done);
    void read(uint8_t code, int channel, QObject* context, std::function<void(Platform::DDCReading)> done);
    /// `completion` runs on the main thread with whether the display took the value.
    void write(uint16_t value, uint8_t code, int channel, QObject* context,
               std::function<void(bool)> completion);
    /// Waits for every exchange queued so far (tests and shutdown).
    void drain() { m_queue.drain(); }

private:
    struct Pending {
        uint16_t value;
        QPointer<QObject> context;
        std::function<void(bool)> completion;
    };
    SerialQueue m_queue;
    std::mutex m_mutex;
    std::map<std::pair<int, uint8_t>, Pending> m_pending;
};

}  // namespace quillmar
