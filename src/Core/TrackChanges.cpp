#include "Core/TrackChanges.h"

#include "Base/MainThread.h"

#include <QCoreApplication>
#include <QPointer>

namespace quillmar {

namespace {

struct Chain {
    std::function<void()> body;
    std::vector<ObservedChange> observed;
    QPointer<QObject> context;
    bool hasContext = false;
    std::vector<QMetaObject::Connection> armed;
};

QObject* receiver(const Chain& chain) {
    return chain.hasContext ? chain.context.data() : QCoreApplication::instance();
}

void run(const std::shared_ptr<Chain>& chain) {
    if (chain->hasContext && !chain->context) return;
    chain->body();
    QObject* context = receiver(*chain);
    if (!context) return;
    // The armed connections keep the chain alive; disconnecting them (or the
    // context going away) lets it go.
    auto fired = [chain] {
        if (chain->armed.empty()) return;  // already fired for this run
        for (const QMetaObject::Connection& c : chain->armed) QObject::disconnect(c);
        chain->armed.clear();
        MainThread::post(receiver(*chain), [chain] { run(chain); });
    };
    for (const ObservedChange& change : chain->observed)
        chain->armed.push_back(change.connect(context, fired));
}

}  // namespace

void trackChanges(std::function<void()> body, std::vector<ObservedChange> observed, QObject* context) {
    auto chain = std::make_shared<Chain>();
    chain->body = std::move(body);
    chain->observed = std::move(observed);
    chain->context = context;
    chain->hasContext = context != nullptr;
    run(chain);
}

}  // namespace quillmar
