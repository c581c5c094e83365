#pragma once

#include <QObject>
#include <QRect>
#include <optional>
#include <vector>

namespace quillmar::Platform {

namespace X11 {
class SelectionOwnerWatch;
}

/// Tells when a desktop tray may have come or gone while we run: the owner of the X
/// screen's system-tray selection (_NET_SYSTEM_TRAY_S<n>) changed or left, or the
/// status-notifier watcher on the session bus got or lost its owner. It only tells that
/// something changed; whether a tray can now take an icon is Qt's answer.
class TrayWatch : public QObject {
    Q_OBJECT
public:
    explicit TrayWatch(QObject* parent = nullptr);
    ~TrayWatch() override;

    /// The colours the X tray asks icons to use (_NET_SYSTEM_TRAY_COLORS on the owner of
    /// its selection); absent without an X tray or where it states none.
    std::optional<std::vector<unsigned long>> trayColors() const;

    /// Where the desktop's panels stand (windows of other programs that the window manager
    /// keeps as docks), in root coordinates: a tray that draws our icon itself (a status
    /// notifier host) sits in one of them.
    std::vector<QRect> panels() const;

    /// The row (root coordinates) just below the band that other programs' bars along the top
    /// edge of `screen` hold over its middle: a dock window standing on that edge or floating
    /// less than `reach` below it (a bar that hides itself counts as the line it keeps at rest),
    /// or a dock whose strut reserves the top there. `screen`'s own top when no such bar runs.
    int belowTopBars(const QRect& screen, int reach) const;

Q_SIGNALS:
    void changed();
    /// Docks may have come, gone, moved, changed their size or their reserved space.
    void panelsChanged();

private:
    X11::SelectionOwnerWatch* m_tray;
};

}  // namespace quillmar::Platform
