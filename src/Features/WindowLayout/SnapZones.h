#pragma once

#include "Features/WindowLayout/WindowManager.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace quillmar {

/// The geometry of snapping: which layout a dragged window snaps to for a pointer
/// position. Screens' frames and the pointer are in the screens' space (origin at
/// the bottom left of the primary screen, y up).
namespace SnapZones {

enum class TopEdge { maximize, thirds };
enum class BottomEdge { off, bottomHalf, thirds };

QString rawValue(TopEdge edge);
QString rawValue(BottomEdge edge);
std::optional<TopEdge> topEdgeFromRaw(const QString& raw);
std::optional<BottomEdge> bottomEdgeFromRaw(const QString& raw);

struct Config {
    bool sides = true;
    bool corners = true;
    TopEdge top = TopEdge::maximize;
    BottomEdge bottom = BottomEdge::off;
    bool operator==(const Config&) const = default;
};

struct SharedEdges {
    bool left = false, right = false, top = false, bottom = false;
    bool operator==(const SharedEdges&) const = default;
};

/// A snap target: the layout and the index of the screen in the list it was found in.
struct Zone {
    WindowManager::Layout layout;
    size_t screen;
    bool operator==(const Zone&) const = default;
};

/// Pointers at least this fast cross an edge shared with another screen.
constexpr double kSlowSpeed = 400;

WindowManager::Layout third(double x, QRectF frame);
SharedEdges sharedEdges(QRectF frame, const std::vector<QRectF>& all);
/// The zone under `pointer` among `screens` (full frames, platform order).
std::optional<Zone> zone(QPointF pointer, const std::vector<QRectF>& screens, double speed,
                         const Config& config);

}  // namespace SnapZones

/// Judges what a left drag that began on a window is doing: moving the window by
/// its title bar, resizing it by an edge, or dragging inside its content. Frames and
/// points in the event space (origin top left, y down).
namespace DragClassifier {

enum class Kind { undecided, moving, resizing, content };

/// Which edges a resize from `point` moves: each −1, 0 or 1; never (0, 0).
std::pair<int, int> resizeEdges(QPointF point, QRectF frame);
/// `onDecoration`: the press landed on the frame a window manager draws around the
/// window, so the drag is the manager's own: it lags behind the pointer and is never
/// the content's, and stays undecided until the window moves.
Kind classify(QRectF startFrame, QPointF startPointer, QRectF currentFrame, QPointF pointer,
              bool onDecoration = false);

}  // namespace DragClassifier

}  // namespace quillmar
