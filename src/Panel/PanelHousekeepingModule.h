#pragma once

#include <QWidget>

namespace quillmar {

class PanelTileButton;
class QuickToggles;

/// Two tiles: "Empty Trash" (asks first, the panel closes) and "Eject" (greyed
/// while there is nothing to eject; the panel stays open).
class PanelHousekeepingModule : public QWidget {
    Q_OBJECT
public:
    explicit PanelHousekeepingModule(QuickToggles& toggles, QWidget* parent = nullptr);

    PanelTileButton* trashTile() const { return m_trash; }
    PanelTileButton* ejectTile() const { return m_eject; }

private:
    void refresh();

    QuickToggles& m_toggles;
    PanelTileButton* m_trash;
    PanelTileButton* m_eject;
};

}  // namespace quillmar
