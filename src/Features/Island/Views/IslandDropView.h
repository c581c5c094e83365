#pragma once

#include "Features/Island/Views/IslandWindowModel.h"

#include <QWidget>

class QMimeData;

namespace quillmar {

/// Reads the file locations of a drop, in drop order; links and text are left out.
namespace IslandDropReader {
QList<QUrl> fileURLs(const QMimeData* data);
}

/// The island as a drop target: invites the drop, lights up while files hover
/// over it, and hands the dropped files to the window's `drop` action.
class IslandDropView : public QWidget {
    Q_OBJECT
public:
    IslandDropView(QSizeF notch, IslandActions actions, QWidget* parent = nullptr);
    bool isTargeted() const { return m_targeted; }
    QString title() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setTargeted(bool on);

    QSizeF m_notch;
    IslandActions m_actions;
    bool m_targeted = false;
};

}  // namespace quillmar
