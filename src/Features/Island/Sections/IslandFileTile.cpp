#include "Features/Island/Sections/IslandFileTile.h"

#include "Features/Island/Sections/IslandDownloadsSection.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

using namespace Qt::StringLiterals;

namespace quillmar {

IslandFileTile::IslandFileTile(QUrl url, IslandActions actions, double scale, QWidget* parent)
    : PressableButton(scale, false, scale < 0.97 ? 10 : 12, parent),
      m_url(std::move(url)),
      m_actions(std::move(actions)) {
    setToolTip(fileName());
    setAccessibleName(fileName());
    const QUrl target = m_url;
    setAction([target] { open(target); });
}

void IslandFileTile::open(const QUrl& url) {
    if (auto ws = Platform::services().workspace) ws->openURL(url);
}

void IslandFileTile::reveal(const QUrl& url) {
    if (auto ws = Platform::services().workspace) ws->revealFile(url.toLocalFile());
}

QStringList IslandFileTile::menuTitles() const {
    QStringList titles{u"Open"_s, u"Show in Files"_s};
    for (const auto& item : m_extra) titles << item.title;
    return titles;
}

void IslandFileTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_pressAt = event->position().toPoint();
    PressableButton::mousePressEvent(event);
}

void IslandFileTile::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance()) {
        PressableButton::mouseMoveEvent(event);
        return;
    }
    setDown(false);
    // The island first learns that the drag is ours, so it does not offer itself as a drop target.
    if (m_actions.dragOut) m_actions.dragOut();
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setUrls({m_url});
    drag->setMimeData(mime);
    drag->setPixmap(IslandFileIcons::icon(fileName()).pixmap(40, 40));
    drag->exec(Qt::CopyAction);
}

void IslandFileTile::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const QUrl url = m_url;
    menu.addAction(u"Open"_s, [url] { open(url); });
    menu.addAction(u"Show in Files"_s, [url] { reveal(url); });
    for (const auto& item : m_extra) menu.addAction(item.title, item.action);
    // Keeps the island open while the menu is up.
    if (m_actions.hold) m_actions.hold(true);
    menu.exec(event->globalPos());
    if (m_actions.hold) m_actions.hold(false);
}

}  // namespace quillmar
