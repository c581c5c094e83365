#pragma once

#include "Platform/Workspace/Workspace.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <set>
#include <vector>

namespace quillmar {

/// What the input engine needs to know about applications: the processes of the
/// applications the pointer features leave alone, the frontmost application, the
/// installed web browsers, and the applications the super key steps aside for. It
/// watches the workspace only while an input feature is on. Main thread.
class InputApps : public QObject {
    Q_OBJECT
public:
    InputApps();
    ~InputApps() override;

    /// Called after a workspace change altered what the configurations are built from.
    std::function<void()> onChange;

    void configure(bool active, const QStringList& excluded, const QStringList& superExcluded, bool browsers);
    /// Whether the frontmost application handles mouse buttons 4 and 5 itself.
    bool frontmostHandlesSideButtons() const;

    const std::set<int64_t>& mousePids() const { return m_mousePids; }
    const Platform::AppRef& frontmost() const { return m_frontmost; }
    const QStringList& superExcludedIDs() const { return m_superExcluded; }
    const std::set<QString>& browsers() const { return m_browsers; }
    bool isWatching() const { return !m_observers.empty(); }
    /// How many browser searches have run (for the coalescing they promise).
    int browserSearches() const { return m_searches; }

private:
    void recompute();
    void refreshBrowsers();

    std::set<int64_t> m_mousePids;
    Platform::AppRef m_frontmost;
    std::set<QString> m_browsers;
    QStringList m_excluded;
    QStringList m_superExcluded;
    bool m_watchBrowsers = false;
    std::vector<QMetaObject::Connection> m_observers;
    QTimer m_browserWork;
    int m_searches = 0;
};

}  // namespace quillmar
