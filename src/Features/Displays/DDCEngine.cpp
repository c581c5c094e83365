#include "Features/Displays/DDCEngine.h"

#include "Platform/Platform.h"

namespace quillmar {

DDCEngine& DDCEngine::shared() {
    static DDCEngine s;
    return s;
}

DDCEngine::DDCEngine() : m_queue(QStringLiteral("com.quillmar.displays.ddc")) {}

void DDCEngine::discover(QObject* context, std::function<void(std::vector<Platform::DDCService>)> done) {
    std::shared_ptr<Platform::Displays> displays = Platform::services().displays;
    m_queue.async<std::vector<Platform::DDCService>>([displays] { return displays->ddcServices(); }, context,
                                                     std::move(done));
}

void DDCEngine::read(uint8_t code, int channel, QObject* context,
                     std::function<void(Platform::DDCReading)> done) {
    std::shared_ptr<Platform::Displays> displays = Platform::services().displays;
    m_queue.async<Platform::DDCReading>(
        [displays, code, channel] { return displays->ddcRead(channel, code); }, context, std::move(done));
}

void DDCEngine::write(uint16_t value, uint8_t code, int channel, QObject* context,
                      std::function<void(bool)> completion) {
    const auto key = std::make_pair(channel, code);
    {
        std::lock_guard lock(m_mutex);
        auto it = m_pending.find(key);
        if (it != m_pending.end()) {
            // The queued exchange has not run yet: it sends this value instead.
            it->second = {value, context, std::move(completion)};
            return;
        }
        m_pending[key] = {value, context, std::move(completion)};
    }
    std::shared_ptr<Platform::Displays> displays = Platform::services().displays;
    m_queue.async([this, key, displays] {
        Pending job;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_pending.find(key);
            if (it == m_pending.end()) return;
            job = std::move(it->second);
            m_pending.erase(it);
        }
        const bool accepted = displays->ddcWrite(key.first, key.second, job.value);
        if (!job.completion) return;
        QPointer<QObject> guard = job.context;
        MainThread::post(guard.data(), [guard, completion = std::move(job.completion), accepted] {
            if (guard) completion(accepted);
        });
    });
}

}  // namespace quillmar
