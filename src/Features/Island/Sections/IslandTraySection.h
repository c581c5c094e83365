#pragma once

#include "Features/Island/Views/IslandWindowModel.h"

#include <QWidget>

class QVBoxLayout;

namespace quillmar {

class IslandHub;

/// The tray page: the files parked on the island as a strip of tiles, with
/// their count, a handle that drags them all out, sharing and clearing; an
/// invitation to drop files while the tray is empty.
class IslandTraySection : public QWidget {
    Q_OBJECT
public:
    IslandTraySection(IslandHub& hub, IslandActions actions, QWidget* parent = nullptr);

    /// "1 file", "3 files".
    static QString countText(int count);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    IslandHub& m_hub;
    IslandActions m_actions;
    QVBoxLayout* m_stack = nullptr;
    QWidget* m_content = nullptr;
};

}  // namespace quillmar
