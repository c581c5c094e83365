#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace quillmar::Platform {

/// What a value of the desktop (the window in front, whether a window is minimised) was at a
/// moment of the display server's clock, from the last few changes seen. A decision about an
/// input event taken a moment after it looks at the desktop as it was when the event happened:
/// another program (a task bar) may have answered the same event meanwhile.
///
/// Times are the server's milliseconds, which wrap at 32 bits: of two times, the later is the one
/// less than half the range ahead.
template <typename T>
class StateHistory {
public:
    /// The value as first read, before any change is known.
    void seed(T value) {
        if (!m_current) m_current = std::move(value);
    }
    /// The value read after a change that the server stamped `time`; one equal to the last
    /// value changed nothing. The first value read is taken as a seed.
    void change(uint32_t time, T value) {
        if (!m_current) {
            m_current = std::move(value);
            return;
        }
        if (value == *m_current) return;
        m_changes.push_back(Change{time, *m_current, value});
        m_current = std::move(value);
        if (m_changes.size() > kKept) m_changes.pop_front();
    }
    /// The value at `time`; none before anything was read. A change stamped exactly `time` counts
    /// as coming after it: the clock counts milliseconds, and what an input event at `time` makes
    /// another program do may well be stamped with the same one.
    std::optional<T> at(uint32_t time) const {
        if (!m_current) return std::nullopt;
        std::optional<T> before;
        for (auto it = m_changes.rbegin(); it != m_changes.rend(); ++it) {
            if (later(time, it->time)) return it->after;
            before = it->before;
        }
        return before ? before : m_current;
    }
    std::optional<T> current() const { return m_current; }

    /// Whether server time `a` comes after `b`.
    static bool later(uint32_t a, uint32_t b) { return int32_t(a - b) > 0; }

    static constexpr size_t kKept = 8;

private:
    struct Change {
        uint32_t time;
        T before, after;
    };
    std::optional<T> m_current;
    std::deque<Change> m_changes;
};

}  // namespace quillmar::Platform
