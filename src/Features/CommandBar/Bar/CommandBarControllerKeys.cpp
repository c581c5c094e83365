// The command bar's keyboard: scope cycling, moving through the results, running one,
// and every other key going to the search field.

#include "Features/CommandBar/Bar/CommandBarController.h"

#include "Features/CommandBar/Bar/CommandBarView.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace quillmar {

bool CommandBarController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::InputMethod) {
        m_composing = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
        return false;
    }
    if (event->type() == QEvent::ShortcutOverride && m_isOpen) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & Qt::ControlModifier) event->accept();
        return false;
    }
    if (event->type() == QEvent::KeyRelease || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Control) model.setShowsNumbers(event->type() == QEvent::KeyPress);
    }
    if (event->type() != QEvent::KeyPress) return false;
    return handleKey(static_cast<QKeyEvent*>(event));
}

bool CommandBarController::handleKey(QKeyEvent* event) {
    if (!m_panel || !m_isOpen || m_composing) return false;
    // The Command key of the keyboard launcher is Control here.
    const bool command = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    QLineEdit* field = m_view->searchField();
    auto toField = [&] {
        m_browsing = false;
        if (!field->hasFocus()) field->setFocus();
        return false;
    };
    switch (event->key()) {
        case Qt::Key_Backtab: model.cycleScope(-1); return true;
        case Qt::Key_Tab: model.cycleScope(shift ? -1 : +1); return true;
        case Qt::Key_Escape: close(); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Typed quickly (or typed again by a keyboard hold), Return can come before the
            // results of the last keys: it is for what was typed.
            if (m_rankedGeneration != m_generation) {
                m_runWhenRanked = command;
                if (!m_runPass) m_runPass = DeliveryGate::enter();
                return true;
            }
            if (auto s = model.selected()) run(*s, command);
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right:
            if (!command && model.query().isEmpty()) {
                model.cycleScope(event->key() == Qt::Key_Left ? -1 : +1);
                return true;
            }
            break;
        case Qt::Key_Down:
            model.move(+1);
            m_browsing = true;
            return true;
        case Qt::Key_Up:
            model.move(-1);
            m_browsing = true;
            return true;
        default: break;
    }
    if (command) {
        const int k = event->key();
        if (k >= Qt::Key_1 && k <= Qt::Key_9) {
            const int n = k - Qt::Key_0;
            if (n <= int(model.rows().size())) run(model.rows()[size_t(n - 1)], false);
            return true;
        }
        switch (k) {
            case Qt::Key_Comma:
                close();
                if (openSettings) openSettings();
                return true;
            case Qt::Key_N:
                model.move(+1);
                m_browsing = true;
                return true;
            case Qt::Key_P:
                model.move(-1);
                m_browsing = true;
                return true;
            case Qt::Key_Q:
            case Qt::Key_W:
            case Qt::Key_M:
            case Qt::Key_H: return true;
            default: return toField();
        }
    }
    return toField();
}

}  // namespace quillmar
