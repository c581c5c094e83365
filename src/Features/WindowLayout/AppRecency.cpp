#include "Features/WindowLayout/AppRecency.h"

#include "Base/WaitingWork.h"
#include "Core/Permissions.h"
#include "Features/WindowLayout/ThumbnailStore.h"
#include "Features/WindowLayout/WindowAccess.h"
#include "Features/WindowLayout/WindowCatalog.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QCoreApplication>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace quillmar {

AppRecency::AppRecency() {
    m_warmTimer.setSingleShot(true);
    m_warmTimer.setInterval(kWarmDelayMs);
    connect(&m_warmTimer, &QTimer::timeout, this, [this] { warm(m_warmPid); });
}

AppRecency& AppRecency::shared() {
    static auto* recency = new AppRecency;
    return *recency;
}

void AppRecency::claim(const QString& client, bool warmPreviews) {
    m_claims.insert(client);
    if (warmPreviews)
        m_warmers.insert(client);
    else
        m_warmers.remove(client);
    if (!m_observers.empty()) return;
    const auto workspace = Platform::services().workspace;
    if (Platform::AppRef front = workspace->frontmostApplication())
        m_order = {int32_t(front->processIdentifier())};
    m_observers.push_back(connect(workspace.get(), &Platform::Workspace::didActivateApplication, this,
                                  [this](const Platform::AppRef& app) {
                                      if (app) activated(int32_t(app->processIdentifier()));
                                  }));
    // A window without a process stands for its program by its window class, as in the switcher.
    m_observers.push_back(connect(workspace.get(), &Platform::Workspace::didActivateWindowWithoutProcess,
                                  this, [this](quint64 window) {
                                      for (const WindowServer::Info& info : WindowServer::list(false))
                                          if (info.id == window && info.pid == 0) {
                                              activated(WindowCatalog::classKey(info.windowClass));
                                              return;
                                          }
                                  }));
    m_observers.push_back(connect(workspace.get(), &Platform::Workspace::didTerminateApplication, this,
                                  [this](const Platform::AppRef& app) {
                                      if (app) terminated(int32_t(app->processIdentifier()));
                                  }));
}

void AppRecency::release(const QString& client) {
    m_claims.remove(client);
    m_warmers.remove(client);
    if (!m_claims.isEmpty()) return;
    for (const auto& c : m_observers) disconnect(c);
    m_observers.clear();
    m_warmTimer.stop();
    m_order.clear();
}

void AppRecency::touch(int32_t pid) {
    std::erase(m_order, pid);
    m_order.insert(m_order.begin(), pid);
}

void AppRecency::terminated(int32_t pid) { std::erase(m_order, pid); }

void AppRecency::activated(int32_t pid) {
    if (pid == Platform::services().workspace->currentProcessIdentifier()) return;
    touch(pid);
    if (m_order.size() > size_t(kMaxEntries)) m_order.pop_back();
    // Only a process's windows are warmed; a window-class key names none.
    if (m_warmers.isEmpty() || pid <= 0) return;
    m_warmPid = pid;
    m_warmTimer.start();
}

void AppRecency::warm(int32_t pid) {
    ThumbnailStore& store = ThumbnailStore::shared();
    if (store.isBusy() || !Permissions::screenRecordingAllowed(false)) return;
    const Platform::AppRef front = Platform::services().workspace->frontmostApplication();
    if (!front || front->processIdentifier() != pid) return;
    QPointer<AppRecency> self(this);
    (void)QtConcurrent::run(&waitingWork(), [pid, self] {
        std::vector<uint32_t> ids;
        std::map<uint32_t, QSizeF> sizes;
        for (const auto& w : WindowCatalog::standardWindows(pid)) {
            if (w.minimized || !w.id) continue;
            ids.push_back(*w.id);
            sizes[*w.id] = w.frame.size();
            if (ids.size() == 4) break;
        }
        if (ids.empty()) return;
        QMetaObject::invokeMethod(
            qApp,
            [ids, sizes, self] {
                if (self) ThumbnailStore::shared().request(ids, sizes, 640);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace quillmar
