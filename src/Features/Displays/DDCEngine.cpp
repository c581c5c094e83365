#include "Features/Displays/DDCEngine.h"

#include "Platform/Platform.h"

#include <QElapsedTimer>

#include <chrono>
#include <thread>

namespace quillmar {

// ---- frames

QByteArray DDCPacket::packet(const QByteArray& payload) {
    QByteArray frame;
    frame.append(char(0x80 | payload.size()));
    frame.append(payload);
    uint8_t sum = 0x3F;
    for (char c : frame) sum ^= uint8_t(c);
    frame.append(char(sum));
    return frame;
}

QByteArray DDCPacket::getFeature(uint8_t code) {
    const char payload[] = {0x01, char(code)};
    return packet(QByteArray(payload, 2));
}

QByteArray DDCPacket::setFeature(uint8_t code, uint16_t value) {
    const char payload[] = {0x03, char(code), char(value >> 8), char(value & 0xFF)};
    return packet(QByteArray(payload, 4));
}

DDCPacket::Reply DDCPacket::parse(const QByteArray& bytes, uint8_t code) {
    if (bytes.size() < 11) return {};
    const auto at = [&bytes](int i) { return uint8_t(bytes.at(i)); };
    uint8_t sum = 0x50;
    for (int i = 0; i <= 10; ++i) sum ^= at(i);
    if (sum != 0 || at(2) != 0x02 || at(4) != code) return {};
    if (at(3) != 0) return {Reply::Kind::unsupported, {}};
    Reading r;
    r.maximum = uint16_t(at(6) << 8 | at(7));
    r.current = uint16_t(at(8) << 8 | at(9));
    if (r.maximum == 0) r.maximum = 100;
    return {Reply::Kind::reading, r};
}

// ---- engine

DDCEngine& DDCEngine::shared() {
    static DDCEngine s;
    return s;
}

DDCEngine::DDCEngine() : m_queue(QStringLiteral("com.quillmar.displays.ddc")) {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    m_clock.now = [timer] { return int64_t(timer->nsecsElapsed()); };
    m_clock.sleep = [](int64_t ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); };
}

DDCEngine::~DDCEngine() { m_queue.drain(); }

void DDCEngine::setClockForTesting(Clock clock) {
    m_queue.drain();
    m_clock = std::move(clock);
    m_lastCommand.clear();
}

void DDCEngine::sleepNs(int64_t ns) {
    if (ns > 0) m_clock.sleep(ns);
}

bool DDCEngine::transmit(const QByteArray& frame, int channel) {
    Platform::Displays& displays = *Platform::services().displays;
    // One command at a time per display: 50 ms after the last one finished.
    auto last = m_lastCommand.find(channel);
    if (last != m_lastCommand.end()) {
        const int64_t elapsed = m_clock.now() - last->second;
        if (elapsed < 50'000'000) sleepNs((50'000'000 - elapsed) / 1000 * 1000);
    }
    // Displays drop commands now and then: every command goes out twice.
    sleepNs(10'000'000);
    const bool first = displays.i2cWrite(channel, kChip, kHostAddress, frame);
    sleepNs(10'000'000);
    const bool second = displays.i2cWrite(channel, kChip, kHostAddress, frame);
    m_lastCommand[channel] = m_clock.now();
    return first || second;
}

Platform::DDCReading DDCEngine::readNow(uint8_t code, int channel) {
    using Status = Platform::DDCReading::Status;
    Platform::Displays& displays = *Platform::services().displays;
    Status fallback = Status::rejected;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) sleepNs(20'000'000);
        if (!transmit(DDCPacket::getFeature(code), channel)) continue;
        sleepNs(50'000'000);
        const std::optional<QByteArray> reply = displays.i2cRead(channel, kChip, 0x00, 11);
        m_lastCommand[channel] = m_clock.now();
        if (reply) {
            const DDCPacket::Reply parsed = DDCPacket::parse(*reply, code);
            if (parsed.kind == DDCPacket::Reply::Kind::reading)
                return {Status::reading, parsed.reading.current, parsed.reading.maximum};
            if (parsed.kind == DDCPacket::Reply::Kind::unsupported) return {Status::unsupported};
        }
        fallback = Status::noReply;
    }
    return {fallback};
}

void DDCEngine::discover(QObject* context, std::function<void(std::vector<Platform::DDCService>)> done) {
    std::shared_ptr<Platform::Displays> displays = Platform::services().displays;
    m_queue.async<std::vector<Platform::DDCService>>([displays] { return displays->ddcServices(); }, context,
                                                     std::move(done));
}

void DDCEngine::read(uint8_t code, int channel, QObject* context,
                     std::function<void(Platform::DDCReading)> done) {
    m_queue.async<Platform::DDCReading>([this, code, channel] { return readNow(code, channel); }, context,
                                        std::move(done));
}

void DDCEngine::write(uint16_t value, uint8_t code, int channel, QObject* context,
                      std::function<void(bool)> completion) {
    bool wasDraining = false;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_pending.begin(), m_pending.end(),
                               [&](const PendingWrite& p) { return p.channel == channel && p.code == code; });
        if (it != m_pending.end()) {
            // Still waiting: it sends this value instead, and both callers hear the result.
            it->value = value;
            if (completion) it->waiters.push_back({context, std::move(completion)});
        } else {
            PendingWrite p{channel, code, value, {}};
            if (completion) p.waiters.push_back({context, std::move(completion)});
            m_pending.push_back(std::move(p));
        }
        wasDraining = m_draining;
        m_draining = true;
    }
    if (!wasDraining) m_queue.async([this] { drainWrites(); });
}

void DDCEngine::drainWrites() {
    std::unique_lock lock(m_mutex);
    while (!m_pending.empty()) {
        PendingWrite job = std::move(m_pending.front());
        m_pending.pop_front();
        lock.unlock();
        const bool accepted = transmit(DDCPacket::setFeature(job.code, job.value), job.channel);
        for (Waiter& w : job.waiters) {
            QPointer<QObject> guard = w.context;
            MainThread::post(guard.data(), [guard, completion = std::move(w.completion), accepted] {
                if (guard) completion(accepted);
            });
        }
        lock.lock();
    }
    m_draining = false;
}

}  // namespace quillmar
