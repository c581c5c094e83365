#pragma once

#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace quillmar {

/// Turns a press on its area into either a click or a drag of a file out of the
/// application (a copy, offered as text/uri-list). It takes every mouse event
/// over its area; what it shows is painted by its owner or its children, which
/// receive no mouse events themselves.
class DragSourceView : public QWidget {
    Q_OBJECT
public:
    /// A press that moves further than this becomes a drag.
    static constexpr double dragThreshold = 4;
    /// The longer side of the dragged image at most.
    static constexpr double dragImageSide = 160;

    explicit DragSourceView(QWidget* parent = nullptr);

    /// The image dragged; without one, the file's icon.
    std::optional<QPixmap> dragImage;
    /// Asked when a drag starts; no file, no drag.
    std::function<std::optional<QString>()> file = [] { return std::optional<QString>(); };
    std::function<void()> onClick = [] {};
    std::function<void()> onBegin = [] {};
    /// Whether a drop target accepted the file.
    std::function<void(bool)> onEnd = [](bool) {};

    /// The size a drag image of `size` is shown at: its longer side at most 160.
    static QSizeF dragSize(const QSizeF& size);
    /// Runs the drag of `path` (blocks until the drop) and returns whether a
    /// target accepted it.
    virtual bool dragFile(const QString& path);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<QPointF> m_down;
};

}  // namespace quillmar
