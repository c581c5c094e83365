#pragma once

#include <QPoint>

#include <memory>

class QImage;
class QWidget;

namespace quillmar::Platform {

/// A few pixels of a top-level window that change every frame, put straight to the X server
/// in a small child window of its own. A repaint through the toolkit repaints, clears and
/// flushes its part of the window's whole backing store and waits for the server to have
/// read the shared memory of the frame before; for an animated square of some hundred
/// pixels that costs many times the drawing. The child takes no pointer input: the window
/// below it gets every event as before.
class PixelPatch {
public:
    /// Nothing where `window` is not an X window (another platform, not yet created).
    static std::unique_ptr<PixelPatch> create(QWidget* window);
    ~PixelPatch();
    PixelPatch(const PixelPatch&) = delete;
    PixelPatch& operator=(const PixelPatch&) = delete;

    /// Shows `image` (its own pixels, opaque, premultiplied 32-bit) with its top left corner at
    /// `at`, in the window's device pixels.
    void show(const QImage& image, QPoint at);
    /// Shows the window's own content there again.
    void hide();
    bool isShown() const { return m_shown; }
    /// Whether it still stands in `window`'s native window (one made again takes a new patch).
    bool belongsTo(const QWidget* window) const;

private:
    struct Native;
    explicit PixelPatch(std::unique_ptr<Native> native);
    std::unique_ptr<Native> m_native;
    bool m_shown = false;
};

}  // namespace quillmar::Platform
