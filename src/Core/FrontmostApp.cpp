#include "Core/FrontmostApp.h"

#include "Platform/Platform.h"

namespace quillmar {

FrontmostApp::FrontmostApp(std::shared_ptr<Platform::Workspace> workspace, QObject* parent)
    : QObject(parent), m_workspace(std::move(workspace)) {
    if (!m_workspace) return;
    if (auto front = m_workspace->frontmostApplication(); qualifies(front)) m_last = front;
    connect(m_workspace.get(), &Platform::Workspace::didActivateApplication, this,
            [this](const Platform::AppRef& app) { activated(app); });
    connect(m_workspace.get(), &Platform::Workspace::didActivateWindowWithoutProcess, this, [this] {
        m_unknownInFront = true;
        m_recent.push_back(nullptr);
        if (int(m_recent.size()) > maxActivations) m_recent.erase(m_recent.begin());
    });
}

FrontmostApp& FrontmostApp::shared() {
    static FrontmostApp s(Platform::services().workspace);
    return s;
}

bool FrontmostApp::qualifies(const Platform::AppRef& app) const {
    return app && m_workspace && app->processIdentifier() != m_workspace->currentProcessIdentifier() &&
           app->activationPolicy() == Platform::ActivationPolicy::regular && !app->isTerminated();
}

void FrontmostApp::setLast(Platform::AppRef app) {
    if (app == m_last) return;
    m_last = std::move(app);
    Q_EMIT lastChanged(m_last);
}

void FrontmostApp::activated(const Platform::AppRef& app) {
    if (!qualifies(app)) return;  // no application in the notice, our own, an accessory or a quit one
    m_unknownInFront = false;
    m_recent.push_back(app);
    if (int(m_recent.size()) > maxActivations) m_recent.erase(m_recent.begin());
    setLast(app);
}

std::vector<Platform::AppRef> FrontmostApp::drainActivations() {
    std::vector<Platform::AppRef> list;
    list.swap(m_recent);
    if (m_last && !m_unknownInFront) {
        const auto pid = m_last->processIdentifier();
        const bool present = std::any_of(list.begin(), list.end(),
                                         [pid](const auto& a) { return a && a->processIdentifier() == pid; });
        if (!present) list.push_back(m_last);
    }
    return list;
}

}  // namespace quillmar
