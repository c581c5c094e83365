#pragma once

#include "Features/Ports/PortsStore.h"

#include <QWidget>

class QMenu;
class QVBoxLayout;

namespace quillmar {

class PressableButton;
class SymbolView;
class TextLabel;

/// One listening socket: its port, the owning application or command, whether
/// other machines can reach it, and on hover a link and a stop button.
class PortRow : public QWidget {
    Q_OBJECT
public:
    PortRow(const PortsStore::Listener& listener, PortsStore& ports, QWidget* parent = nullptr);

    /// The name shown: the running application's, else the command.
    static QString displayName(const PortsStore::Listener& listener);
    /// Where the link button goes: the port on the local host, whatever the protocol.
    static QUrl link(const PortsStore::Listener& listener);

    const PortsStore::Listener& listener() const { return m_listener; }
    TextLabel* nameLabel() const { return m_name; }
    TextLabel* reachLabel() const { return m_reach; }
    PressableButton* linkButton() const { return m_link; }
    PressableButton* stopButton() const { return m_stop; }
    /// The context menu: "Stop" and the destructive "Force stop".
    QMenu* contextMenu();
    bool isHovering() const { return m_hovering; }
    void setHovering(bool on);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    PortsStore::Listener m_listener;
    PortsStore& m_ports;
    TextLabel* m_name;
    TextLabel* m_reach;
    PressableButton* m_link;
    PressableButton* m_stop;
    QMenu* m_menu = nullptr;
    bool m_hovering = false;
};

/// The tools tab's listening-ports module: a refresh arrow that spins while a
/// scan runs, one row per listener, a note when nothing listens, and the
/// reason when the ports could not be listed.
class PortsSection : public QWidget {
    Q_OBJECT
public:
    explicit PortsSection(PortsStore& ports, QWidget* parent = nullptr);

    std::vector<PortRow*> rows() const;
    /// "Nothing is listening right now", shown only after a scan found nothing.
    TextLabel* emptyLabel() const { return m_empty; }
    /// Why the last scan failed, shown instead of the empty note.
    TextLabel* errorLabel() const { return m_error; }
    PressableButton* refreshButton() const { return m_refresh; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void showState();

    PortsStore& m_ports;
    PressableButton* m_refresh;
    TextLabel* m_empty;
    TextLabel* m_error;
    QVBoxLayout* m_rows;
};

}  // namespace quillmar
