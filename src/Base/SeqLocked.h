#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace quillmar {

/// A small value that one thread writes and any thread reads without a lock. A reader
/// never waits for the writer: the writer fills the slot that readers are not directed
/// to, then points them at it, so a writer stopped half-way (preempted on a busy
/// machine) leaves the last whole value readable. A reader that overlaps the writer's
/// next write into the same slot reads again; it never sees parts of two values, nor
/// an older value after a newer one.
///
/// One writing thread only. `T` is copied as bytes.
template <typename T>
class SeqLocked {
    static_assert(std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>);

public:
    SeqLocked() { store(T{}); }
    SeqLocked(const SeqLocked&) = delete;
    SeqLocked& operator=(const SeqLocked&) = delete;

    void store(const T& value) {
        // Version v lives in slot v % 2; its slot's sequence is 2v once it is whole.
        const uint64_t version = m_version.load(std::memory_order_relaxed) + 1;
        Slot& slot = m_slots[version & 1];
        Words words{};
        std::memcpy(words.data(), &value, sizeof(T));
        slot.sequence.store(2 * version - 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (size_t i = 0; i < kWords; ++i) slot.words[i].store(words[i], std::memory_order_relaxed);
        slot.sequence.store(2 * version, std::memory_order_release);
        m_version.store(version, std::memory_order_release);
    }

    T load() const {
        Words words{};
        for (;;) {
            const uint64_t version = m_version.load(std::memory_order_acquire);
            const Slot& slot = m_slots[version & 1];
            // A slot that holds another version (the next one into it, written or being
            // written) is not the one announced: look again.
            const uint64_t before = slot.sequence.load(std::memory_order_acquire);
            if (before != 2 * version) continue;
            for (size_t i = 0; i < kWords; ++i) words[i] = slot.words[i].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (slot.sequence.load(std::memory_order_relaxed) == before) break;
        }
        T out;
        std::memcpy(static_cast<void*>(&out), words.data(), sizeof(T));
        return out;
    }

private:
    static constexpr size_t kWords = (sizeof(T) + sizeof(uint64_t) - 1) / sizeof(uint64_t);
    using Words = std::array<uint64_t, kWords>;
    struct Slot {
        std::atomic<uint64_t> sequence{0};
        std::array<std::atomic<uint64_t>, kWords> words{};
    };
    Slot m_slots[2];
    std::atomic<uint64_t> m_version{0};
};

}  // namespace quillmar
