#pragma once

#include "Platform/ScreenCapture/ScreenCapture.h"

#include <QPointer>
#include <memory>

namespace quillmar::Platform {

class ColorSamplerOverlay;

/// The screens Qt knows, photographed through the window system (works on X11;
/// a session that refuses screen grabs fails every snapshot).
class HostScreenCapture : public ScreenCapture {
public:
    std::vector<CaptureDisplay> displays() override;
    std::optional<DisplaySnapshot> snapshot(quint32 displayID) override;
};

/// Linux has no system colour sampler, so this one is our own: a full-screen
/// overlay per display over a still of it, with a magnifier around the pointer.
/// A click picks the pixel under the pointer; Escape or a right click cancels.
class HostColorSampler : public ColorSampler {
public:
    explicit HostColorSampler(std::shared_ptr<ScreenCapture> capture);
    ~HostColorSampler() override;

    void show(std::function<void(std::optional<QColor>)> handler) override;

    /// The overlays of the open sampler (for tests and screenshots).
    std::vector<QWidget*> overlays() const;

private:
    void finish(std::optional<QColor> color);

    std::shared_ptr<ScreenCapture> m_capture;
    std::function<void(std::optional<QColor>)> m_handler;
    std::vector<QPointer<ColorSamplerOverlay>> m_overlays;
};

}  // namespace quillmar::Platform
