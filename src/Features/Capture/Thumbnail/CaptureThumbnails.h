#pragma once

#include "Features/Capture/CaptureModels.h"
#include "Features/Capture/Thumbnail/ThumbnailView.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;

namespace quillmar {

class CaptureItem;

/// The window of one thumbnail: borderless, translucent, above other windows,
/// never taking the keyboard.
class ThumbnailPanel : public QWidget {
    Q_OBJECT
public:
    ThumbnailPanel();
};

/// The floating previews after captures: a stack of at most four in a screen
/// corner, each dismissed after the display time unless the pointer, the share
/// menu or a confirmation holds it.
class CaptureThumbnails : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QPointer<CaptureItem> item;
        std::unique_ptr<ThumbnailPanel> panel;
        ThumbnailView* view = nullptr;
        QTimer timer;  ///< the pending automatic dismissal
        int holds = 0;
    };

    static constexpr int maxOnScreen = 4;
    static constexpr int edgeDistance = 14;
    static constexpr int gap = 10;
    static constexpr double minimumSeconds = 2;

    static CaptureThumbnails& shared();
    CaptureThumbnails();
    ~CaptureThumbnails() override;

    void show(CaptureItem* item);
    void dismissAll();
    void dismiss(Entry* entry, bool animated);

    const std::vector<std::unique_ptr<Entry>>& entries() const { return m_entries; }
    ThumbnailActions actions(Entry* entry);
    void hold(Entry* entry, bool on);
    void scheduleDismiss(Entry* entry);
    void layout(bool animated, bool skipFront = false);

    /// The frame of stack position `position` for a panel of `size` in the
    /// corner, on `visible` (the screen's available area, Qt coordinates),
    /// with the current panels' heights in front of it.
    QRect frame(int position, const QSize& size, ScreenCorner corner, const QRect& visible) const;
    /// The corner setting; a value that names no corner counts as bottom right.
    static ScreenCorner corner();
    /// The display time in milliseconds: the setting, at least 2 s.
    static int displayMs();
    /// The screen under the pointer, else the primary one.
    static QScreen* screen();

    /// Shows the share menu for a file at `anchor` (overridable by tests).
    std::function<void(const QString& path, QWidget* anchor, std::function<void()> closed)> showShareMenu;

Q_SIGNALS:
    void entriesChanged();

private:
    Entry* find(Entry* entry) const;
    void moveTo(ThumbnailPanel* panel, const QRect& target, int ms, const QEasingCurve& curve,
                double opacity);

    std::vector<std::unique_ptr<Entry>> m_entries;
};

}  // namespace quillmar
