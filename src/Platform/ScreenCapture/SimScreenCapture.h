#pragma once

#include <chrono>

#include "Platform/ScreenCapture/ScreenCapture.h"

#include <QObject>

#include <atomic>

namespace quillmar::Platform {

/// Simulated displays whose stills tests paint. A display without an image
/// fails its snapshot. Starts with one 1440 × 900 display showing a plain grey.
class SimScreenCapture : public ScreenCapture {
public:
    SimScreenCapture();

    std::vector<CaptureDisplay> displays() override;
    std::optional<DisplaySnapshot> snapshot(quint32 displayID) override;
    ShareableContent content() override;
    CaptureImage captureDisplay(quint32 displayID, const std::vector<quint32>& excluding,
                                const std::optional<QRectF>& sourceRect, bool showsCursor) override;
    CaptureImage captureWindow(quint32 windowID) override;
    bool capturesCoveredWindows() const override { return true; }
    bool asksDesktopForScreenshots() const override { return m_desktop.stills; }
    bool recordsThroughDesktop() const override { return m_desktop.casts; }
    bool desktopFailedLastRecording() const override { return m_desktop.casts && m_desktop.castFailed; }

    // --- the world, for tests ---
    struct Window {
        CaptureWindowInfo info;
        std::optional<QImage> image;  ///< the window's own pixels; none: its capture fails
    };
    /// The windows front to back.
    void setWindows(std::vector<Window> windows) { m_windows = std::move(windows); }
    /// A desktop that captures only through its portal: stills, casts, and whether its
    /// screen-cast service failed the last cast. All false (the default): captures are direct.
    struct DesktopPortal {
        bool stills = false;
        bool casts = false;
        bool castFailed = false;
    };
    void setDesktopPortal(DesktopPortal portal) { m_desktop = portal; }
    /// The screen refuses every capture with this error (none: captures work).
    void setRefusal(std::optional<CaptureErrorCode> code) { m_refusal = code; }
    struct DisplayRequest {
        quint32 displayID = 0;
        std::vector<quint32> excluding;
        std::optional<QRectF> sourceRect;
        bool showsCursor = false;
    };
    const std::vector<DisplayRequest>& displayRequests() const { return m_displayRequests; }
    struct Display {
        CaptureDisplay display;
        std::optional<QImage> image;  ///< the still at full pixel resolution; none: the snapshot fails
    };
    void setDisplays(std::vector<Display> displays) {
        m_displays = std::move(displays);
        m_greyPending = false;
    }
    const std::vector<Display>& simulatedDisplays() const { return stills(); }
    int snapshotCount() const { return m_snapshots; }

    std::unique_ptr<CaptureStream> makeStream(const StreamFilter& filter,
                                              const StreamConfiguration& configuration,
                                              std::shared_ptr<StreamOutput> output,
                                              StreamError* error) override;
    /// Streams are refused with this error (none: they are made).
    void setStreamRefusal(std::optional<StreamError> error) { m_streamRefusal = std::move(error); }
    /// Sound sources the simulated sound server lacks (their sound never arrives).
    void setAudioAvailable(bool system, bool microphone) {
        m_systemAudio = system;
        m_microphoneAudio = microphone;
    }
    /// How long each later stream takes to make a frame (a slow machine).
    void setFrameCost(std::chrono::milliseconds cost) { m_frameCost = cost; }
    /// Ends every running stream by itself, as a closed window does.
    void endStreams(const StreamError& error);
    /// The filter and configuration of the last stream made.
    const std::optional<std::pair<StreamFilter, StreamConfiguration>>& lastStream() const {
        return m_lastStream;
    }

private:
    DesktopPortal m_desktop;
    std::optional<StreamError> m_streamRefusal;
    std::chrono::milliseconds m_frameCost{0};
    bool m_systemAudio = true;
    bool m_microphoneAudio = true;
    std::optional<std::pair<StreamFilter, StreamConfiguration>> m_lastStream;
    std::shared_ptr<std::atomic<int>> m_streamEnds = std::make_shared<std::atomic<int>>(0);

    /// The displays, with the starting grey still painted if it is still owed.
    const std::vector<Display>& stills() const;

    mutable std::vector<Display> m_displays;
    mutable bool m_greyPending = true;
    std::vector<Window> m_windows;
    std::optional<CaptureErrorCode> m_refusal;
    std::vector<DisplayRequest> m_displayRequests;
    int m_snapshots = 0;
};

/// The simulated colour sampler. It stays open until a test answers it, or
/// answers by itself on the next turn of the event loop when an automatic
/// answer is set (the demo world does that).
class SimColorSampler : public ColorSampler {
public:
    QString unavailableReason() const override { return m_unavailable; }
    void show(std::function<void(Outcome)> handler) override;

    // --- the world, for tests ---
    bool isShowing() const { return bool(m_handler); }
    int showCount() const { return m_shows; }
    /// The user clicks a pixel of this colour.
    void choose(const QColor& color) { answer({color, {}}); }
    /// The user presses Escape.
    void cancel() { answer({}); }
    /// The sampler could not show (its still of the screen failed), for this reason.
    void fail(const QString& why) { answer({std::nullopt, why}); }
    /// The desktop offers nothing to sample from, for this reason (empty: it does again).
    void setUnavailable(const QString& why) { m_unavailable = why; }
    /// Answers every later `show` by itself (nullopt inside: cancels by itself).
    void setAutomaticAnswer(std::optional<std::optional<QColor>> answer) { m_automatic = std::move(answer); }

private:
    void answer(Outcome outcome);

    std::function<void(Outcome)> m_handler;
    QString m_unavailable;
    std::optional<std::optional<QColor>> m_automatic;
    int m_shows = 0;
    QObject m_context;  ///< ends pending automatic answers with the sampler
};

}  // namespace quillmar::Platform
