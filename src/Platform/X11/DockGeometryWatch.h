#pragma once

#include <QObject>
#include <QSet>
#include <memory>

namespace quillmar::Platform::X11 {

class Connection;

/// Tells when other programs' docks and panels may stand elsewhere: the client list or the work
/// area changed, or one of the dock windows moved or changed its size by itself (a panel made
/// taller, moved to another place, or popping out of its hiding place), which changes neither.
/// Selects structure events on each dock window, so nothing is polled. Inert without a connection.
class DockGeometryWatch : public QObject {
    Q_OBJECT
public:
    explicit DockGeometryWatch(std::shared_ptr<Connection> connection, QObject* parent = nullptr);
    ~DockGeometryWatch() override;

Q_SIGNALS:
    void changed();

private:
    /// Watches the dock windows in the client list now.
    void follow();

    std::shared_ptr<Connection> m_x;
    QSet<unsigned long> m_docks;
    int m_handler = 0;
};

}  // namespace quillmar::Platform::X11
