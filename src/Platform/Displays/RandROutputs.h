#pragma once

#include "Platform/Displays/Displays.h"

#include <QByteArray>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct _XDisplay;
class QSocketNotifier;

namespace quillmar::Platform {

/// One connected RandR output (a connector with a monitor on it).
struct RandROutput {
    QString name;         ///< connector name, e.g. "eDP-1"
    uint32_t id = 0;      ///< the output's id, stable while the X server runs
    bool active = false;  ///< driven by a CRTC with a mode: it shows a picture
    QRect geometry;
    QByteArray edid;  ///< the output's EDID property, empty when it has none
    unsigned long crtc = 0;
    bool nonDesktop = false;  ///< a head-mounted display or similar, not part of the desktop
};

/// A connector's name as the heading of a display that has no model name, as the desktop's
/// display settings write it: upper-case connectors ("HDMI-1") as they are, a lower-case one
/// ("screen", a virtual server's only output) with a capital.
QString connectorHeading(const QString& connector);

/// The display outputs of the X server through RandR, on a connection of its
/// own: the topology, CRTC gamma ramps and switching outputs off and on.
/// Main thread only.
class RandROutputs : public QObject {
    Q_OBJECT
public:
    /// Null without an X display or without RandR 1.2.
    static std::unique_ptr<RandROutputs> open();
    ~RandROutputs() override;

    /// The connected outputs, in the server's order.
    std::vector<RandROutput> outputs();
    std::optional<GammaTable> gamma(uint32_t output);
    bool setGamma(uint32_t output, const GammaTable& table);
    /// Switches an output's CRTC off, or back on with its last (else preferred) mode.
    bool setEnabled(uint32_t output, bool enabled);
    /// Where the mouse pointer is, in the server's screen coordinates.
    std::optional<QPoint> pointer();
    /// The X display's name, to key what is saved per server.
    QByteArray displayName() const;

Q_SIGNALS:
    /// Outputs came, went or changed configuration.
    void changed();

private:
    explicit RandROutputs(_XDisplay* display);
    /// Handles the events Xlib holds; announces a change of the outputs.
    void readEvents();
    void readEventsSoon();
    unsigned long crtcOf(uint32_t output);
    void fitScreen();

    struct Placement {
        unsigned long mode = 0;
        int x = 0, y = 0;
        unsigned short rotation = 1;
    };
    _XDisplay* m_display;
    unsigned long m_root;
    int m_eventBase = 0;
    QSocketNotifier* m_notifier = nullptr;
    std::map<uint32_t, Placement> m_lastPlacement;
    bool m_readQueued = false;
};

}  // namespace quillmar::Platform
