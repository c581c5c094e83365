#pragma once

#include "Core/Permissions.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

class QWidget;

namespace quillmar {

/// The small floating window that explains a missing capture permission and
/// leads to the right pane of the system settings. One guide shows at a time.
class PermissionGuide : public QObject {
    Q_OBJECT
public:
    enum class Kind { screenRecording, microphone };
    /// The settings pane that grants `kind`; none for the microphone, whose settings are the
    /// sound server's mixer.
    static QUrl settingsURL(Kind kind);

    static PermissionGuide& shared();

    /// Replaces any open guide with a new one. `failed`: a capture has just failed
    /// although the permission is believed granted.
    void show(Kind kind, bool failed);
    /// The guide window shown last (it may have been closed since).
    QWidget* window() const { return m_window; }
    int showCount() const { return m_shows; }

    /// The permissions the guide reads and asks; the process-wide ones unless set.
    void setPermissions(Permissions* permissions) { m_permissions = permissions; }

private:
    Permissions& permissions();

    QPointer<QWidget> m_window;
    QPointer<Permissions> m_permissions;
    int m_shows = 0;
};

}  // namespace quillmar
