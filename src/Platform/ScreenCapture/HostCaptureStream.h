#pragma once

#include "Platform/ScreenCapture/PacedCaptureStream.h"

#include <QRect>
#include <QRegion>

#include <memory>

namespace quillmar::Platform {

/// A capture stream of the X server: frames of a root-window rectangle through
/// shared memory (MIT-SHM, else plain image reads), or of one window's own image
/// through XComposite (covered parts included); the pointer from XFixes with a
/// ring around it while a button is held. Where this process's chrome shows (its
/// shape, not its whole rectangle) the frame is painted over with what lies
/// beneath it: the desktop's background and the windows' own images, so it never
/// shows (the first frame waits a moment for those images to be drawn). The screen is read into a few buffers
/// in turn; a frame handed over keeps its buffer until the receiver lets go of it. Sound comes from the sound
/// server: the monitor of the default output for the system's sound and an input for the microphone, each on
/// its own track.
class HostCaptureStream : public PacedCaptureStream {
public:
    /// `rootRect`: the pixels of the root window to take (display filters).
    HostCaptureStream(const StreamFilter& filter, QRect rootRect, StreamConfiguration configuration,
                      std::shared_ptr<StreamOutput> output);
    ~HostCaptureStream() override;

protected:
    std::optional<StreamError> prepareFrames() override;
    std::optional<StreamError> takeFrame(QImage& frame, const std::vector<quint32>& excluded) override;
    void finishFrames() override;
    std::shared_ptr<const void> frameOwner() override;

private:
    struct X;
    std::optional<StreamError> takeRoot(QImage& frame, bool chrome, const std::vector<quint32>& excluded);
    std::optional<StreamError> takeWindow(QImage& frame);
    void takeEvents();
    bool needsChrome(const std::vector<quint32>& excluded);
    unsigned long composeFrame(unsigned long target);
    void paintBeneath(QImage& frame, const QImage& before);
    void redirectBeneath();
    void awaitFreshImages(const std::vector<quint32>& excluded);
    void releaseComposed();
    void findChrome(const std::vector<quint32>& excluded);
    void findBackground(const QRegion& others);
    QSize frameSize() const;
    void drawPointer(QImage& frame, QPoint origin);

    const StreamFilter m_filter;
    const QRect m_rootRect;
    std::unique_ptr<X> m_x;
};

}  // namespace quillmar::Platform
