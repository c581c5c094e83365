#pragma once

#include <QImage>
#include <QRegion>

#include <functional>
#include <vector>

class QPainter;
class QWidget;

namespace quillmar {

/// What a widget paints, kept as an image while its size and the caller's key
/// stay the same. A widget repainted only because something over it changed (a
/// rolling figure, a neighbour that moved) then copies the exposed pixels
/// instead of rasterising its antialiased shapes again. Large antialiased fills
/// are also what the raster engine splits across its worker threads, so copying
/// keeps such a frame on the interface thread alone.
class PaintedImage {
public:
    /// Everything the picture depends on besides the widget's size.
    using Key = std::vector<double>;

    /// Paints the `exposed` part of `widget`. `draw` paints the whole widget
    /// into a fresh image first when the size, the pixel ratio or `key` changed.
    void paint(QWidget* widget, const QRegion& exposed, const Key& key,
               const std::function<void(QPainter&)>& draw);
    /// Frees the pixels (a hidden widget needs none).
    void clear();

private:
    QImage m_image;
    Key m_key;
};

}  // namespace quillmar
