#pragma once

#include "Features/Ports/PortsStore.h"

#include <QWidget>

#include <functional>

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
    /// Its menu is open: the section leaves the rows in place.
    bool menuOpen() const;
    std::function<void()> onMenuClosed;
    bool isHovering() const { return m_hovering; }
    void setHovering(bool on);
    /// Shows the stop button's state: "Stop", "Stopping…" while the outcome is
    /// checked, or "Force stop" once a stop was ignored.
    void updateStopButton();
    /// The listener is no longer listed, but the row keeps its place while the
    /// pointer is over the list, so the row below cannot slide under it.
    void setGone();
    bool isGone() const { return m_gone; }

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
    bool m_gone = false;
};

/// The tools tab's listening-ports module: a refresh arrow that spins while a
/// scan runs, one row per listener, a note when nothing listens, the reason
/// when the ports could not be listed, and a note when other users' ports are
/// hidden. While the pointer is over the list, rows keep their places when the
/// listing changes (vanished ones stay, dimmed and without buttons, new ones join at
/// the end); the list settles into its order once the pointer leaves.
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
    /// How many ports of other users could not be listed.
    TextLabel* hiddenLabel() const { return m_hidden; }
    /// Whether rows are held in place for the pointer.
    bool isSettling() const { return m_settling; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void rebuild();
    void rebuildInOrder();
    void addRow(const PortsStore::Listener& listener);
    void showState();

    PortsStore& m_ports;
    PressableButton* m_refresh;
    TextLabel* m_empty;
    TextLabel* m_error;
    TextLabel* m_hidden;
    QVBoxLayout* m_rows;
    bool m_pointerInside = false;
    bool m_settling = false;
};

}  // namespace quillmar
