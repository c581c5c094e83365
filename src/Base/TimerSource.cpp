#include "Base/TimerSource.h"

#include <QTimer>

namespace quillmar {
namespace {

class QtHandle : public TimerSource::Handle {
public:
    QtHandle(int intervalMs, std::function<void()> tick) {
        m_timer.setTimerType(Qt::CoarseTimer);
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [tick = std::move(tick)] { tick(); });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

class QtTimerSource : public TimerSource {
public:
    std::unique_ptr<Handle> repeating(int intervalMs, std::function<void()> tick) override {
        return std::make_unique<QtHandle>(intervalMs, std::move(tick));
    }
    void singleShot(int delayMs, QObject* context, std::function<void()> fn) override {
        QTimer::singleShot(delayMs, Qt::CoarseTimer, context, std::move(fn));
    }
};

}  // namespace

TimerSource& TimerSource::qt() {
    static QtTimerSource s;
    return s;
}

}  // namespace quillmar
