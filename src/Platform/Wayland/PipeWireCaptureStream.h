#pragma once

#include "Platform/ScreenCapture/PacedCaptureStream.h"

#include <QRectF>

#include <memory>

namespace quillmar::Platform {

class ScreenCastFrames;

/// A capture stream of a Wayland desktop: the desktop's portal casts one monitor (its dialog is
/// the user's consent, and it chooses the monitor) and PipeWire carries the frames. Each picture
/// is stamped when it arrives; at frame times when none came (the compositor sends nothing while
/// the screen stays still) the last one is handed again, so the movie keeps its rate. Sound
/// comes from the sound server, as on X11. PipeWire itself is in a library of our own, loaded
/// by the first such recording; without it the recording fails with the loader's reason.
class PipeWireCaptureStream : public PacedCaptureStream {
public:
    /// `display`: the recorded display's place in points, to find `sourceRect` in its pixels.
    PipeWireCaptureStream(QRectF display, StreamConfiguration configuration,
                          std::shared_ptr<StreamOutput> output);
    ~PipeWireCaptureStream() override;

    /// How long PipeWire may take to send the first picture once the portal has started the cast.
    static constexpr int kFirstFrameTimeoutMs = 15000;

protected:
    std::optional<StreamError> prepareFrames() override;
    std::optional<StreamError> takeFrame(QImage& frame, const std::vector<quint32>& excluded) override;
    void finishFrames() override;

private:
    std::optional<StreamError> openCast();

    const QRectF m_display;
    // The frame thread's own.
    std::unique_ptr<ScreenCastFrames> m_frames;
    QString m_session;
    quint64 m_handed = 0;  ///< the serial of the picture handed last
    qint64 m_handedAt = 0;
};

}  // namespace quillmar::Platform
