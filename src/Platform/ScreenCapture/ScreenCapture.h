#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quillmar::Platform {

/// One display as screen capture lists it.
struct CaptureDisplay {
    quint32 displayID = 0;
    QString name;
    QRect frame;       ///< global coordinates in points, top-left origin (as Qt places windows)
    double scale = 1;  ///< pixels per point
};

/// A still of one whole display at full pixel resolution, without the pointer.
struct DisplaySnapshot {
    QImage image;
    double scale = 1;  ///< pixels per point
};

/// Still images of the screen. Whether the user allows it is the privacy
/// facility's screen-capture gate; this facility only takes the pictures.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    /// The displays in the system's order, the primary first; empty when none can be listed.
    virtual std::vector<CaptureDisplay> displays() = 0;
    /// A still of the display; nullopt when it cannot be taken.
    virtual std::optional<DisplaySnapshot> snapshot(quint32 displayID) = 0;
};

/// The system colour sampler: a magnifier over the screen from which the user
/// clicks one pixel.
class ColorSampler {
public:
    virtual ~ColorSampler() = default;

    /// Shows the sampler. `handler` is called once on the main thread with the
    /// chosen colour in sRGB, or nullopt when the user cancelled. A sampler that
    /// is already showing answers the earlier request with a cancel first.
    virtual void show(std::function<void(std::optional<QColor>)> handler) = 0;
};

}  // namespace quillmar::Platform
