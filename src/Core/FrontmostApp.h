#pragma once

#include "Platform/Workspace/Workspace.h"

#include <QObject>
#include <memory>
#include <vector>

namespace quillmar {

/// Tracks the last frontmost regular application other than this one, and the
/// applications activated since the list was last drained (at most 20, oldest first).
/// Main thread only.
class FrontmostApp : public QObject {
    Q_OBJECT
public:
    static constexpr int maxActivations = 20;

    explicit FrontmostApp(std::shared_ptr<Platform::Workspace> workspace, QObject* parent = nullptr);
    /// The process-wide tracker on the workspace active at first use.
    static FrontmostApp& shared();

    Platform::AppRef last() const { return m_last; }
    /// Others may set it themselves; the same application again notifies nobody.
    void setLast(Platform::AppRef app);
    const std::vector<Platform::AppRef>& recentActivations() const { return m_recent; }
    /// The activations since the last drain, with `last` appended when no entry is its process;
    /// the list starts again empty. A window that names no process, activated since, stands in
    /// it as a null entry, and `last` is not appended while such a window is in front: what
    /// it does is nobody's that we know.
    std::vector<Platform::AppRef> drainActivations();

Q_SIGNALS:
    void lastChanged(const quillmar::Platform::AppRef& app);

private:
    bool qualifies(const Platform::AppRef& app) const;
    void activated(const Platform::AppRef& app);

    std::shared_ptr<Platform::Workspace> m_workspace;
    Platform::AppRef m_last;
    std::vector<Platform::AppRef> m_recent;
    bool m_unknownInFront = false;  ///< a window without a process took the keyboard after `last`
};

}  // namespace quillmar
