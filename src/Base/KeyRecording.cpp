#include "Base/KeyRecording.h"

namespace quillmar::KeyRecording {
namespace {

struct State {
    std::function<void()> onBegin;
    std::function<void()> onEnd;
    int depth = 0;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

void setHooks(std::function<void()> onBegin, std::function<void()> onEnd) {
    state().onBegin = std::move(onBegin);
    state().onEnd = std::move(onEnd);
}

void begin() {
    State& s = state();
    if (s.depth++ == 0 && s.onBegin) s.onBegin();
}

void end() {
    State& s = state();
    if (s.depth == 0) return;
    if (--s.depth == 0 && s.onEnd) s.onEnd();
}

bool isRecording() { return state().depth > 0; }

}  // namespace quillmar::KeyRecording
