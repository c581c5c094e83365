// The switcher's window: made once, laid over the screen where the desktop lets a window be placed and
// fitted to the panel where it does not, and given the keys where only a window gets them.
#include "Features/WindowLayout/SwitcherController.h"

#include "Design/WindowShape.h"
#include "Features/WindowLayout/OverlayPanel.h"
#include "Features/WindowLayout/SwitcherView.h"
#include "Platform/Events/KeyCodes.h"
#include "Platform/ScreenCoordinates.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <cmath>

using namespace Qt::StringLiterals;
using quillmar::Platform::EventFlags::command;
using quillmar::Platform::EventFlags::control;
using quillmar::Platform::EventFlags::option;
using quillmar::Platform::EventFlags::shift;

namespace quillmar {
namespace {

/// Whether the desktop places our windows itself (a Wayland session): ours cannot.
bool placesNoWindows() { return QGuiApplication::platformName().startsWith(u"wayland"_s); }

}  // namespace

void SwitcherController::ensurePanel() {
    if (m_panel) return;
    m_panel = new OverlayPanel(OverlayPanel::Level::status, true);
    m_panel->setObjectName(u"switcherPanel"_s);
    // Named, so that it can be found in a Wayland desktop's window list to take the keyboard back.
    m_panel->setWindowTitle(u"Quillmar switcher"_s);
    m_view = new SwitcherView(m_model, m_panel);
    // Without a compositor the window is the panel alone, cut to its corners.
    WindowShape::setOutline(m_panel, WindowShape::roundedRect(m_panel, SwitcherView::kCornerRadius));
    m_view->onBackdropClick = [this] {
        if (m_sessionActive) end();
    };
    m_view->onCardClick = [this](const QString& id) {
        if (!m_sessionActive || !m_ready) return;
        m_model.setSelectionID(id);
        // Its window closed a moment ago: the card goes and the switcher stays for another pick.
        if (const auto item = m_model.selectedItem(); item && windowGone(*item)) {
            dropVanished();
            tellWindowClosed(true);
            return;
        }
        commit();
    };
    m_view->onHover = [this](const SwitcherItem& item) { hover(item); };
    if (placesNoWindows()) m_panel->installEventFilter(this);
    connect(m_view, &SwitcherView::panelRectChanged, this, [this] { fitPanelWindow(); });
}

bool SwitcherController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_panel &&
        (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)) {
        m_keyboardLost = m_sessionActive && event->type() == QEvent::WindowDeactivate;
        keyboardMoved();
        return false;
    }
    if (watched != m_panel || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return QObject::eventFilter(watched, event);
    // The compositor gives the switcher's window the keyboard: its keys act as those the grab
    // reads elsewhere.
    const auto* key = static_cast<QKeyEvent*>(event);
    const auto code = Platform::KeyCodes::fromQtKey(key->key(), key->modifiers());
    if (!code || !m_sessionActive) return false;
    auto e = std::make_shared<Platform::Event>();
    e->type = event->type() == QEvent::KeyPress ? Platform::EventType::keyDown : Platform::EventType::keyUp;
    e->keyCode = uint16_t(*code);
    const Qt::KeyboardModifiers m = key->modifiers();
    if (m & Qt::ShiftModifier) e->flags |= shift;
    if (m & Qt::ControlModifier) e->flags |= control;
    if (m & Qt::AltModifier) e->flags |= option;
    if (m & Qt::MetaModifier) e->flags |= command;
    e->characters = key->text();
    e->autorepeat = key->isAutoRepeat();
    handle(e->type, e);
    return true;
}

void SwitcherController::fitPanelWindow() {
    if (!m_panel || m_composited) return;
    const QRect r = m_view->panelRect().toAlignedRect();
    if (r.isEmpty()) return;
    m_panel->setGeometry(QRect(m_panelFrame.topLeft() + r.topLeft(), r.size()));
    // Of a fixed size, so that a tiling compositor floats it rather than filling a tile.
    if (placesNoWindows()) m_panel->setFixedSize(r.size());
    m_view->setGeometry(QRect(-r.topLeft(), m_panelFrame.size()));
}

void SwitcherController::present() {
    if (!m_sessionActive || !m_screen) return;
    ensurePanel();
    m_panelFrame = Platform::availableGeometryUnderPointer();
    m_model.setMaxWidth(std::round(m_panelFrame.width() * 0.92 - 48));
    m_model.setMaxHeight(std::round(m_panelFrame.height() * 0.85));
    m_model.appearancePoint = Platform::pointerLocation();
    m_model.hoverEnabled = false;
    // A Wayland client cannot place its windows, and one the size of the screen would be tiled
    // beside the others: there the window is the panel alone, which the compositor centres.
    m_composited = WindowShape::composited() && !placesNoWindows();
    if (m_composited) {
        m_panel->setGeometry(m_panelFrame);
        m_view->setGeometry(m_panel->rect());
    } else {
        m_view->resize(m_panelFrame.size());
        fitPanelWindow();
    }
    m_model.setPresented(true);
    m_panel->fadeIn();
}

}  // namespace quillmar
