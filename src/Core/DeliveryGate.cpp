#include "Core/DeliveryGate.h"

#include <QCoreApplication>
#include <QTimer>

#include <vector>

namespace quillmar::DeliveryGate {
namespace {

struct Waiter {
    std::shared_ptr<std::function<void()>> action;  ///< emptied once it ran
};

struct State {
    int passes = 0;
    std::vector<Waiter> waiters;
};

State& state() {
    static State s;
    return s;
}

void runOnce(const std::shared_ptr<std::function<void()>>& action) {
    if (!*action) return;
    const std::function<void()> run = std::move(*action);
    *action = nullptr;
    run();
}

void leave() {
    if (--state().passes > 0) return;
    std::vector<Waiter> waiters = std::move(state().waiters);
    state().waiters.clear();
    // Not inside the delivery's own callback: it finishes first.
    for (const Waiter& waiter : waiters)
        QTimer::singleShot(0, QCoreApplication::instance(), [action = waiter.action] { runOnce(action); });
}

}  // namespace

Pass enter() {
    ++state().passes;
    return Pass(static_cast<void*>(nullptr), [](void*) { leave(); });
}

bool isOpen() { return state().passes == 0; }

void whenOpen(std::function<void()> action, int limitMs) {
    if (isOpen() || !QCoreApplication::instance()) return action();
    auto shared = std::make_shared<std::function<void()>>(std::move(action));
    state().waiters.push_back({shared});
    QTimer::singleShot(limitMs, QCoreApplication::instance(), [shared] { runOnce(shared); });
}

}  // namespace quillmar::DeliveryGate
