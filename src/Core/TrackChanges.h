#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace quillmar {

/// One observed value: an object and the signal that announces its changes.
struct ObservedChange {
    template <typename Sender, typename Signal>
    ObservedChange(Sender* sender, Signal signal)
        : connect([sender, signal](QObject* context, std::function<void()> fired) {
              return QObject::connect(sender, signal, context, [fired] { fired(); });
          }) {}

    std::function<QMetaObject::Connection(QObject* context, std::function<void()> fired)> connect;
};

/// Runs `body` now, then again on the main queue after each change of the
/// observed values. Each run arms one observation that fires once, on the
/// first change; the re-run then reads the values as they have landed and
/// arms the next. Changes that arrive together cause one re-run. The chain
/// ends when `context` is destroyed; without one it lasts for the process.
void trackChanges(std::function<void()> body, std::vector<ObservedChange> observed,
                  QObject* context = nullptr);

}  // namespace quillmar
