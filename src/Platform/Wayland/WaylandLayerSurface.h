#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <memory>
#include <vector>

class QWidget;
struct wl_buffer;
struct wl_callback;
struct wl_surface;
struct zwlr_layer_surface_v1;
struct zwp_idle_inhibitor_v1;

namespace quillmar::Platform {

/// One top-level widget shown on a Wayland desktop as a surface of the compositor's layer shell
/// (zwlr_layer_shell_v1: wlroots desktops such as sway, and KDE) instead of a window: stacked above
/// the windows the compositor manages, in no tile, given the keyboard only when it takes it. Qt's Wayland
/// plugin makes every window of a process a window of its one shell, so the surface is ours: the widget is
/// kept off the screen as a Qt window, rendered into shared-memory buffers whenever it repaints, and the
/// pointer over the surface reaches it as Qt's own pointer events would. It is placed where its geometry
/// says, counted from the corner of the output it stands on.
///
/// The surfaces live on a connection of their own, dispatched on the GUI thread through a
/// socket notifier: Qt reads its own connection on a thread of its own and dispatches only its
/// own queue, so the configure and pointer events of a surface of ours would wait there until
/// some unrelated event of Qt's came.
class WaylandLayerSurface : public QObject {
public:
    enum class Layer { top, overlay };

    /// Whether this desktop offers layer surfaces: the Wayland platform with a compositor that
    /// has the layer shell. Asked once; false on X11 and on the offscreen platform.
    static bool isAvailable();
    /// Shows `window` (a top-level widget, best before it is first shown) as a layer surface on
    /// `layer` from now on; false (and nothing changed) where layer surfaces are not available.
    static bool attach(QWidget* window, Layer layer);
    /// The surface `window` was attached to; null when it is an ordinary window.
    static WaylandLayerSurface* of(QWidget* window);
    /// While on, every layer surface of ours that shows carries an idle inhibitor of the compositor
    /// (as Qt's windows do while the desktop is kept awake), and one shown meanwhile gets one too.
    static void setIdleInhibited(bool on);
    /// How many of them carry one now.
    static int idleInhibitedSurfaces();

    ~WaylandLayerSurface() override;

    /// The pointer reaches the widget only inside `region` (its own coordinates); elsewhere it
    /// passes to what lies below. An empty region passes everywhere.
    void setInputRegion(const QRegion& region);
    /// Takes the keyboard while it shows, from every window, as a modal overlay does: Escape,
    /// Return and Enter reach the widget (no other key does).
    void takeKeyboard();
    /// Keeps the windows the compositor manages out of the band the surface covers along the
    /// top edge it stands at, as a bar's band (a bar reaching across the output).
    void reserveTopBand();

    /// Whether the compositor shows the surface now (configured and given a buffer).
    bool isMapped() const { return m_mapped; }
    /// The scale its buffers are drawn at.
    int bufferScale() const { return m_scale; }

    // Called from the connection's listeners.
    void configured(uint32_t serial);
    void closed();
    void frameDone();
    void bufferReleased(wl_buffer* buffer);
    void outputsChanged();
    wl_surface* surface() const { return m_surface; }
    QWidget* widget() const { return m_widget; }

    struct Buffer;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WaylandLayerSurface(QWidget* window, Layer layer);
    void map();
    void unmap();
    /// Draws the widget into a free buffer and commits it with the geometry it has now, or
    /// notes that a frame is due once the compositor is ready for one.
    void scheduleFrame();
    void render();
    void applyInputRegion();
    /// The edges the surface hangs from and the band it keeps, as `m_reservesBand` says.
    void applyPlacement();
    void inhibitIdle(bool on);
    Buffer* freeBuffer(QSize pixels);
    int wantedScale() const;

    QPointer<QWidget> m_widget;
    Layer m_layer;
    wl_surface* m_surface = nullptr;
    zwlr_layer_surface_v1* m_layerSurface = nullptr;
    wl_callback* m_frame = nullptr;
    zwp_idle_inhibitor_v1* m_inhibitor = nullptr;
    bool m_configured = false;
    bool m_mapped = false;
    bool m_dirty = false;
    bool m_renderQueued = false;
    int m_scale = 1;
    QRegion m_input;
    bool m_inputSet = false;
    bool m_reservesBand = false;
    bool m_takesKeyboard = false;
    std::vector<std::unique_ptr<Buffer>> m_buffers;
};

}  // namespace quillmar::Platform
