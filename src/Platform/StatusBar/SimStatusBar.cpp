#include "Platform/StatusBar/SimStatusBar.h"

#include <QAction>
#include <QMenu>

namespace quillmar::Platform {

std::unique_ptr<StatusItem> SimStatusBar::createItem() {
    auto item = std::make_unique<SimStatusItem>(*this);
    m_item = item.get();
    return item;
}

void SimStatusItem::popUpMenu(QMenu* menu) {
    m_lastMenu.clear();
    for (QAction* action : menu->actions())
        m_lastMenu << (action->isSeparator() ? QStringLiteral("-") : action->text());
    ++m_menusShown;
    if (m_bar.menuHandler) m_bar.menuHandler(menu);
}

}  // namespace quillmar::Platform
