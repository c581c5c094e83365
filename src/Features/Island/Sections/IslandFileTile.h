#pragma once

#include "Design/PressableButton.h"
#include "Features/Island/Views/IslandWindowModel.h"

#include <QUrl>

namespace quillmar {

/// A file on an island page: a click opens it, dragging hands the file to
/// wherever it is dropped (telling the island first), and its context menu
/// offers Open, Show in Files and the page's own items.
class IslandFileTile : public PressableButton {
    Q_OBJECT
public:
    struct MenuItem {
        QString title;
        std::function<void()> action;
    };

    IslandFileTile(QUrl url, IslandActions actions, double scale, QWidget* parent = nullptr);
    const QUrl& url() const { return m_url; }
    QString fileName() const { return m_url.fileName(); }
    /// Items after Open and Show in Files.
    void setExtraMenu(std::vector<MenuItem> items) { m_extra = std::move(items); }
    /// The menu's titles, in order.
    QStringList menuTitles() const;

    static void open(const QUrl& url);
    static void reveal(const QUrl& url);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QUrl m_url;
    IslandActions m_actions;
    std::vector<MenuItem> m_extra;
    QPoint m_pressAt;
};

}  // namespace quillmar
