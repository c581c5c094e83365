#pragma once

#include <QObject>

namespace quillmar::Platform {

namespace X11 {
class SelectionOwnerWatch;
}

/// Tells when a compositing manager starts or quits on the X screen while we run: the owner of
/// its selection (_NET_WM_CM_S<n>) changes or goes away, its window or its connection with it.
/// Elsewhere (no X server, no XFixes) it never tells anything.
class CompositorWatch : public QObject {
    Q_OBJECT
public:
    explicit CompositorWatch(QObject* parent = nullptr);
    ~CompositorWatch() override;

    /// Whether a compositing manager holds the selection now (asked of the server).
    bool composited() const;

Q_SIGNALS:
    /// The selection's owner changed; `composited` is whether one holds it now.
    void changed(bool composited);

private:
    X11::SelectionOwnerWatch* m_owner;
};

}  // namespace quillmar::Platform
