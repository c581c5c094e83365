#include "App/NotificationRouter.h"

#include "Base/MainThread.h"

namespace quillmar {

NotificationRouter& NotificationRouter::shared() {
    static NotificationRouter* s = new NotificationRouter;
    return *s;
}

NotificationRouter::Route NotificationRouter::routeFor(const QString& identifier) {
    // The first three prefixes end without a dot on purpose: they match any continuation.
    if (identifier.startsWith(QLatin1String("quillmar.apps.updates"))) return Route::appsUpdates;
    if (identifier.startsWith(QLatin1String("quillmar.apps.messaging"))) return Route::appsMessaging;
    if (identifier.startsWith(QLatin1String("quillmar.apps.cleaner"))) return Route::cleaner;
    if (identifier.startsWith(QLatin1String("quillmar.agents."))) return Route::agents;
    return Route::panel;
}

void NotificationRouter::didReceive(const QString& identifier, bool defaultAction,
                                    std::function<void()> done) {
    MainThread::post(this, [this, identifier, defaultAction, done = std::move(done)] {
        if (defaultAction) route(identifier);
        if (done) done();
    });
}

void NotificationRouter::route(const QString& identifier) {
    switch (const Route r = routeFor(identifier)) {
        case Route::appsUpdates:
        case Route::appsMessaging:
            if (openAppsWindow) openAppsWindow(r);
            return;
        case Route::cleaner:
            if (openCleaner) openCleaner();
            return;
        case Route::agents:
            if (showAgentWindow) showAgentWindow();
            return;
        case Route::panel:
            if (showPanel) showPanel();
            return;
    }
}

}  // namespace quillmar
