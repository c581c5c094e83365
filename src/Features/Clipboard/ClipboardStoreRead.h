#pragma once

// The template part of ClipboardStore: a read on the read queue with a time-out.

#include "Base/MainThread.h"
#include "Base/SerialQueue.h"
#include "Platform/Pasteboard/Pasteboard.h"

#include <atomic>

namespace quillmar {

template <typename T>
void ClipboardStore::readPasteboard(int timeoutMs, std::function<T(Platform::PasteboardReader&)> read,
                                    std::function<void(std::optional<T>)> completion) {
    // Only the first of the two deliveries (result or time-out) gets through.
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<std::function<void(std::optional<T>)>>(std::move(completion));
    std::shared_ptr<Platform::PasteboardReader> reader = m_pasteboard->reader();
    QPointer<ClipboardStore> self(this);
    readQueue().async([reader, read = std::move(read), delivered, done, self] {
        T value = read(*reader);
        MainThread::post([delivered, done, value = std::move(value)]() mutable {
            if (!delivered->exchange(true)) (*done)(std::move(value));
        });
    });
    QTimer::singleShot(timeoutMs, this, [delivered, done] {
        if (!delivered->exchange(true)) (*done)(std::nullopt);
    });
}

}  // namespace quillmar
