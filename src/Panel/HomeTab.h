#pragma once

#include "Panel/PanelTab.h"
#include "Panel/PanelTileLabel.h"

#include <QWidget>
#include <functional>
#include <vector>

class QGridLayout;
class QVBoxLayout;

namespace quillmar {

class AppServices;
class IslandNowPlaying;

/// The keep-awake tile: a click toggles keep awake; a hold or a secondary click
/// opens the menu of durations.
class KeepAwakeTile : public PanelTileButton {
    Q_OBJECT
public:
    explicit KeepAwakeTile(AppServices& services, QWidget* parent = nullptr);
    /// Builds the duration menu as it stands now (the caller owns it).
    QMenu* makeMenu(QWidget* parent) const;
    void refresh();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void showMenu();

    AppServices& m_services;
    QTimer* m_hold;
    bool m_menuShownByHold = false;
};

/// The grid of one-click tiles: keep awake and the quick system toggles, three
/// to a row.
class HomeTiles : public QWidget {
    Q_OBJECT
public:
    enum class Feedback { tap, toggle };
    explicit HomeTiles(AppServices& services, QWidget* parent = nullptr);

    /// A tile button that runs `action` on a click.
    PanelTileButton* tile(const PanelTileLabel& label, Feedback feedback, std::function<void()> action);
    /// The tiles in reading order.
    const std::vector<PanelTileButton*>& tiles() const { return m_tiles; }
    void rebuild();

private:
    void refresh();

    AppServices& m_services;
    QGridLayout* m_grid;
    std::vector<PanelTileButton*> m_tiles;
};

/// The home tab: now playing, the tiles, sound, the mixer and displays
/// sections and the timer, each while its feature is on, or a placeholder
/// when nothing at all is enabled.
class HomeTab : public QWidget {
    Q_OBJECT
public:
    HomeTab(AppServices& services, std::function<void(PanelTab)> showTab,
            IslandNowPlaying* nowPlaying = nullptr, QWidget* parent = nullptr);

    /// Places the blocks again for the current enabled set.
    void rebuild();
    /// Object names of the visible blocks, top to bottom (for checks).
    QStringList blockNames() const;

private:
    AppServices& m_services;
    std::function<void(PanelTab)> m_showTab;
    IslandNowPlaying* m_nowPlaying;
    QVBoxLayout* m_stack;
    std::vector<QWidget*> m_blocks;
};

}  // namespace quillmar
