#pragma once

#include <QImage>

#include <memory>

struct _XDisplay;

namespace quillmar::Platform {

/// One image the server fills: in shared memory where the server offers it.
class ServerImage {
public:
    ServerImage(_XDisplay* display, int width, int height);
    ~ServerImage();
    /// Ends the server's side while the connection is open; the pixels stay
    /// readable here until the last holder lets go (on any thread).
    void release();
    /// Reads `drawable` at (x, y); false when the server refused.
    bool read(unsigned long drawable, int x, int y);
    /// A pixmap of the server's whose pixels are this buffer's, so that what the server
    /// draws into it needs no read; 0 where the server offers none.
    unsigned long pixmap(unsigned long root);
    /// Waits for what was asked to be drawn into pixmap(); false when the server refused.
    bool drawn();
    /// The pixels as an image that borrows the buffer (valid until the next read).
    QImage view() const;
    int width() const;
    int height() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m;
};

}  // namespace quillmar::Platform
