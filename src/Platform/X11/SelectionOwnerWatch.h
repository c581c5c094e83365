#pragma once

#include <QByteArray>
#include <QObject>
#include <memory>

namespace quillmar::Platform::X11 {

class Connection;

/// Watches who owns one of the X screen's manager selections (a compositor's, a tray's), on a
/// connection of its own to the server Qt draws on: a new owner, or the owner's window or
/// connection going away. Where Qt draws on no X server, or the server lacks XFixes, it is inert.
class SelectionOwnerWatch : public QObject {
    Q_OBJECT
public:
    /// `prefix` names the selection without its screen number, e.g. "_NET_WM_CM_S".
    explicit SelectionOwnerWatch(const QByteArray& prefix, QObject* parent = nullptr);
    ~SelectionOwnerWatch() override;

    /// The connection the watch runs on; null where it is inert.
    const std::shared_ptr<Connection>& connection() const { return m_x; }
    /// The owner now, asked of the server; 0 without one.
    unsigned long owner() const;

Q_SIGNALS:
    /// `owner` is who holds the selection now (0: nobody; after a loss a successor may hold it).
    void changed(unsigned long owner);

private:
    std::shared_ptr<Connection> m_x;
    unsigned long m_selection = 0;
    int m_fixesEventBase = 0;
    int m_handler = 0;
};

}  // namespace quillmar::Platform::X11
