#include "Features/WindowLayout/SnapZones.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace SnapZones {

using Layout = WindowManager::Layout;

QString rawValue(TopEdge edge) { return edge == TopEdge::thirds ? u"thirds"_s : u"maximize"_s; }

QString rawValue(BottomEdge edge) {
    switch (edge) {
        case BottomEdge::bottomHalf: return u"bottomHalf"_s;
        case BottomEdge::thirds: return u"thirds"_s;
        case BottomEdge::off: break;
    }
    return u"off"_s;
}

std::optional<TopEdge> topEdgeFromRaw(const QString& raw) {
    if (raw == u"maximize"_s) return TopEdge::maximize;
    if (raw == u"thirds"_s) return TopEdge::thirds;
    return std::nullopt;
}

std::optional<BottomEdge> bottomEdgeFromRaw(const QString& raw) {
    if (raw == u"off"_s) return BottomEdge::off;
    if (raw == u"bottomHalf"_s) return BottomEdge::bottomHalf;
    if (raw == u"thirds"_s) return BottomEdge::thirds;
    return std::nullopt;
}

Layout third(double x, QRectF frame) {
    const double column = std::floor((x - frame.left()) / (frame.width() / 3));
    const int index = int(std::clamp(column, 0.0, 2.0));
    return index == 0 ? Layout::firstThird : index == 1 ? Layout::centerThird : Layout::lastThird;
}

SharedEdges sharedEdges(QRectF frame, const std::vector<QRectF>& all) {
    SharedEdges edges;
    // Bottom-left origin: QRectF's top() is the smaller y (minY), bottom() the larger (maxY).
    for (const QRectF& r : all) {
        if (r == frame) continue;
        if (std::max(r.top(), frame.top()) < std::min(r.bottom(), frame.bottom())) {
            if (std::abs(r.right() - frame.left()) < 1) edges.left = true;
            if (std::abs(r.left() - frame.right()) < 1) edges.right = true;
        }
        if (std::max(r.left(), frame.left()) < std::min(r.right(), frame.right())) {
            if (std::abs(r.top() - frame.bottom()) < 1) edges.top = true;
            if (std::abs(r.bottom() - frame.top()) < 1) edges.bottom = true;
        }
    }
    return edges;
}

std::optional<Zone> zone(QPointF p, const std::vector<QRectF>& screens, double speed, const Config& config) {
    std::optional<size_t> index;
    for (size_t i = 0; i < screens.size(); ++i) {
        const QRectF& f = screens[i];
        // The mouse-in-rectangle test for unflipped coordinates: the bottom edge is in,
        // the top edge out (and likewise left in, right out).
        if (p.x() >= f.left() && p.x() < f.right() && p.y() > f.top() && p.y() <= f.bottom()) {
            index = i;
            break;
        }
    }
    if (!index) return std::nullopt;
    const QRectF f = screens[*index];
    const SharedEdges shared = sharedEdges(f, screens);
    const bool slow = speed < kSlowSpeed;
    const double minX = f.left(), maxX = f.right(), minY = f.top(), maxY = f.bottom();
    const bool left = p.x() - minX <= 5 && (!shared.left || slow);
    const bool right = maxX - p.x() <= 6 && (!shared.right || slow);
    const bool top = maxY - p.y() <= 6 && (!shared.top || slow);
    const bool bottom = p.y() - minY <= 5 && (!shared.bottom || slow);
    auto at = [&](Layout layout) { return Zone{layout, *index}; };

    if (config.corners) {
        if ((top && p.x() - minX <= 24) || (left && maxY - p.y() <= 24)) return at(Layout::topLeft);
        if ((top && maxX - p.x() <= 24) || (right && maxY - p.y() <= 24)) return at(Layout::topRight);
        if ((bottom && p.x() - minX <= 24) || (left && p.y() - minY <= 24)) return at(Layout::bottomLeft);
        if ((bottom && maxX - p.x() <= 24) || (right && p.y() - minY <= 24)) return at(Layout::bottomRight);
    }
    if (top) return at(config.top == TopEdge::maximize ? Layout::maximize : third(p.x(), f));
    if ((left || right) && config.sides) return at(left ? Layout::leftHalf : Layout::rightHalf);
    if (bottom) {
        switch (config.bottom) {
            case BottomEdge::off: return std::nullopt;
            case BottomEdge::bottomHalf: return at(Layout::bottomHalf);
            case BottomEdge::thirds: return at(third(p.x(), f));
        }
    }
    return std::nullopt;
}

}  // namespace SnapZones

namespace DragClassifier {

std::pair<int, int> resizeEdges(QPointF P, QRectF F) {
    const double fx = (P.x() - F.left()) / std::max(1.0, F.width());
    const double fy = (P.y() - F.top()) / std::max(1.0, F.height());
    auto vertical = [fy] { return fy < 1.0 / 3 ? -1 : fy > 2.0 / 3 ? 1 : 0; };
    if (fx < 1.0 / 3) return {-1, vertical()};
    if (fx > 2.0 / 3) return {1, vertical()};
    if (fy < 1.0 / 3) return {0, -1};
    if (fy > 2.0 / 3) return {0, 1};
    // The centre cell: the nearest edge, earlier of left, right, top, bottom on a tie.
    const std::pair<double, std::pair<int, int>> candidates[] = {
        {fx, {-1, 0}}, {1 - fx, {1, 0}}, {fy, {0, -1}}, {1 - fy, {0, 1}}};
    auto best = candidates[0];
    for (const auto& c : candidates)
        if (c.first < best.first) best = c;
    return best.second;
}

Kind classify(QRectF start, QPointF startPointer, QRectF current, QPointF pointer, bool onDecoration) {
    if (std::abs(current.width() - start.width()) > 2 || std::abs(current.height() - start.height()) > 2)
        return Kind::resizing;
    const QPointF w = current.topLeft() - start.topLeft();
    const QPointF m = pointer - startPointer;
    const double W = std::hypot(w.x(), w.y());
    const double M = std::hypot(m.x(), m.y());
    if (W > 2) {
        if (M <= 0.5) return Kind::undecided;
        const double ratio = W / M;
        const double cosine = (w.x() * m.x() + w.y() * m.y()) / (W * M);
        if (onDecoration) return cosine >= 0.6 ? Kind::moving : Kind::undecided;
        if (ratio >= 0.2 && ratio <= 1.8 && cosine >= 0.6) return Kind::moving;
        return Kind::content;
    }
    return M > 24 && !onDecoration ? Kind::content : Kind::undecided;
}

}  // namespace DragClassifier

}  // namespace quillmar
