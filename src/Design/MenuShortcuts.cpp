#include "Design/MenuShortcuts.h"

#include "Design/Theme.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <algorithm>

namespace quillmar::MenuShortcuts {
namespace {

// The item's padding in the style sheet (left 12, right 22): the keys end where a title would.
constexpr int kTrailing = 14;
constexpr int kGap = 28;

QString keys(const QAction* action) { return action->shortcut().toString(QKeySequence::NativeText); }

class Column : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (!menu || event->type() != QEvent::Paint || m_painting) return false;
        m_painting = true;
        QCoreApplication::sendEvent(menu, event);
        m_painting = false;
        QPainter p(menu);
        p.setFont(menu->font());
        for (QAction* action : menu->actions()) {
            const QString text = keys(action);
            if (text.isEmpty() || !action->isVisible() || action->isSeparator()) continue;
            const QRect item = menu->actionGeometry(action);
            const bool lit = action == menu->activeAction() && action->isEnabled();
            p.setPen(lit                   ? Theme::onAccent()
                     : action->isEnabled() ? Theme::secondaryLabel()
                                           : Theme::tertiaryLabel());
            p.drawText(item.adjusted(0, 0, -kTrailing, 0), Qt::AlignRight | Qt::AlignVCenter, text);
        }
        return true;
    }

private:
    bool m_painting = false;
};

}  // namespace

void install(QMenu* menu) {
    static Column* column = new Column(qApp);
    menu->removeEventFilter(column);
    menu->installEventFilter(column);
    // The style sheet's own column is not drawn (the keys still work while the menu is open), and
    // the menu has room for the keys beside its widest title before it is placed.
    const auto fit = [menu] {
        for (QAction* action : menu->actions()) action->setShortcutVisibleInContextMenu(false);
        menu->ensurePolished();
        const QFontMetrics fm(menu->font());
        int widest = 0;
        for (QAction* action : menu->actions())
            if (!keys(action).isEmpty()) widest = std::max(widest, fm.horizontalAdvance(keys(action)));
        menu->setMinimumWidth(0);
        if (widest > 0) menu->setMinimumWidth(menu->sizeHint().width() + kGap + widest);
    };
    fit();
    QObject::connect(menu, &QMenu::aboutToShow, menu, fit);
}

}  // namespace quillmar::MenuShortcuts
