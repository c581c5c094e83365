#include "Features/CommandBar/QuickPanel/QuickPanelController.h"

#include "Core/FloatingPanel.h"
#include "Core/WindowRouter.h"
#include "Features/CommandBar/CommandPreferences.h"
#include "Features/CommandBar/QuickPanel/QuickPanelView.h"
#include "Features/CommandBar/Shared/CommandScreen.h"
#include "Platform/Events/ClickMonitor.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCoordinates.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsSelection.h"

#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <cmath>

namespace quillmar {

using namespace Qt::StringLiterals;

namespace {
const QString kPageID = u"quickPanel"_s;

// Letters, marks, numbers, punctuation and the plain space go into the filter;
// control characters and symbols such as "+" do not.
bool typesIntoFilter(const QString& text) {
    for (char32_t c : text.toUcs4()) {
        if (c == U' ') continue;
        switch (QChar::category(c)) {
            case QChar::Letter_Uppercase:
            case QChar::Letter_Lowercase:
            case QChar::Letter_Titlecase:
            case QChar::Letter_Modifier:
            case QChar::Letter_Other:
            case QChar::Mark_NonSpacing:
            case QChar::Mark_SpacingCombining:
            case QChar::Mark_Enclosing:
            case QChar::Number_DecimalDigit:
            case QChar::Number_Letter:
            case QChar::Number_Other:
            case QChar::Punctuation_Connector:
            case QChar::Punctuation_Dash:
            case QChar::Punctuation_Open:
            case QChar::Punctuation_Close:
            case QChar::Punctuation_InitialQuote:
            case QChar::Punctuation_FinalQuote:
            case QChar::Punctuation_Other: continue;
            default: return false;
        }
    }
    return true;
}
}  // namespace

QuickPanelController::QuickPanelController(CommandPreferences& prefs) : m_prefs(prefs) {
    QPointer<QuickPanelController> self = this;
    model.onRun = [self](const CommandTool& tool) {
        if (self) self->run(tool);
    };
}

QuickPanelController::~QuickPanelController() {
    removeMonitors();
    delete m_panel.data();
}

QSizeF QuickPanelController::panelSize(int columns, int count) {
    const double c = columns;
    const double width = std::max(300.0, kTileWidth * c + kSpacing * (c - 1) + 2 * kPadding);
    if (count <= 0) return QSizeF(width, 240);
    const double rows = std::max(1.0, std::ceil(double(std::max(count, 1)) / c));
    return QSizeF(width, kTileHeight * rows + kSpacing * (rows - 1) + 2 * kPadding + kHeader + kFooter);
}

QRectF QuickPanelController::frame(QSizeF size, QPointF pointer, std::optional<QRectF> area) {
    const QRectF a = area.value_or(QRectF(0, 0, 1440, 900));
    const double w = size.width(), h = size.height();
    double x = pointer.x() - w / 2;
    double y = pointer.y() - 16 - h;
    if (y < a.top() + 8) y = pointer.y() + 16;  // no room below: above the pointer
    // In these coordinates QRectF's top() is the bottom edge and bottom() the top edge.
    x = std::min(std::max(x, a.left() + 8), a.right() - w - 8);
    y = std::min(std::max(y, a.top() + 8), a.bottom() - h - 8);
    return QRectF(x, y, w, h);
}

void QuickPanelController::makePanel() {
    const QSizeF size = panelSize(model.columns(), int(model.tools().size()));
    m_panel = new FloatingPanel(QRect(0, 0, int(size.width()), int(size.height())));
    m_panel->setObjectName(u"quickPanel"_s);
    m_panel->setWindowTitle(u"Quick panel"_s);
    m_view = new QuickPanelView(model, m_panel);
    m_view->onOpenSettings = [this] { openSettingsPage(); };
    m_panel->setContent(m_view);
    QPointer<QuickPanelController> self = this;
    m_panel->onKey = [self](QKeyEvent* event) { return self && self->handleKey(event); };
    // Nothing in the panel takes focus, so every key arrives at the window itself.
    m_panel->routeKeysFrom(m_panel);
    m_panel->onResignKey = [self] {
        // Without a view of clicks elsewhere, losing the keyboard is the only sign of them.
        if (self && !Platform::services().clickMonitor->isAvailable()) self->close();
    };
    // Closed, the panel keeps no window: the next opening builds it again for its tools.
    m_panel->onHidden = [self] {
        if (self && !self->m_isOpen) self->releasePanel();
    };
}

void QuickPanelController::releasePanel() {
    if (!m_panel) return;
    m_panel->onHidden = nullptr;
    m_panel->deleteLater();
    m_panel = nullptr;
    m_view = nullptr;
}

void QuickPanelController::show() {
    if (m_isOpen && m_panel) {
        m_panel->raise();
        m_panel->activateWindow();
        return;
    }
    const std::vector<CommandTool> available = CommandToolCatalog::available({u"shortcut.quickPanel"_s});
    QHash<QString, const CommandTool*> index;
    for (const CommandTool& tool : available)
        if (!index.contains(tool.id)) index.insert(tool.id, &tool);
    std::vector<CommandTool> tools;
    for (const QString& id : m_prefs.quickFavorites())
        if (const CommandTool* tool = index.value(id)) tools.push_back(*tool);
    model.setTools(std::move(tools));
    model.setColumns(int(m_prefs.quickColumns.get()));
    model.setFilter(QString());
    model.setSelection(0);
    model.lastHover = model.pointer();

    const QSizeF size = panelSize(model.columns(), int(model.tools().size()));
    if (!m_panel) makePanel();
    const QPointF pointer = model.pointer();
    const QRectF placed = frame(size, pointer, CommandScreen::visibleFrameUnderPointer(pointer));
    m_panel->setGeometry(Platform::flipped(placed).toRect());
    m_panel->fadeIn(kFadeInMs);
    m_isOpen = true;
    installMonitors();
}

void QuickPanelController::close() {
    if (!m_isOpen) return;
    m_isOpen = false;
    removeMonitors();
    if (m_panel) m_panel->fadeOut(kFadeOutMs);
}

void QuickPanelController::tearDown() {
    close();
    delete m_panel.data();
    m_view = nullptr;
    model.setTools({});
}

void QuickPanelController::installMonitors() {
    removeMonitors();
    QPointer<QuickPanelController> self = this;
    // Presses in other programs' windows (and in our other windows) close the
    // panel, unless they land on the on-screen keyboard.
    m_clickListener = Platform::services().clickMonitor->start([self](QPoint at) {
        if (!self || !self->m_isOpen) return;
        if (self->m_panel && self->m_panel->frameGeometry().contains(at)) return;
        if (CommandAccessibilityKeyboard::contains(at)) return;
        self->close();
    });
    qApp->installEventFilter(this);
    if (const auto& workspace = Platform::services().workspace) {
        const int64_t own = workspace->currentProcessIdentifier();
        m_activation = connect(workspace.get(), &Platform::Workspace::didActivateApplication, this,
                               [this, own](const Platform::AppRef& app) {
                                   if (!app || app->processIdentifier() == own) return;
                                   if (CommandAccessibilityKeyboard::isKeyboard(app)) return;
                                   close();
                               });
    }
    m_monitors = true;
}

void QuickPanelController::removeMonitors() {
    if (!m_monitors) return;
    m_monitors = false;
    Platform::services().clickMonitor->stop(std::exchange(m_clickListener, 0));
    qApp->removeEventFilter(this);
    disconnect(m_activation);
}

bool QuickPanelController::eventFilter(QObject* watched, QEvent* event) {
    // A press in another window of this application closes the panel and goes on.
    if (m_isOpen && event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        const auto button = static_cast<QMouseEvent*>(event)->button();
        QWidget* window = static_cast<QWidget*>(watched)->window();
        if ((button == Qt::LeftButton || button == Qt::RightButton) && m_panel && window != m_panel)
            QMetaObject::invokeMethod(this, &QuickPanelController::close, Qt::QueuedConnection);
    }
    return false;
}

void QuickPanelController::run(const CommandTool& tool) {
    SettingsEnvironment::current().playHaptic(HapticPattern::generic);
    close();
    const QString id = tool.id;
    QTimer::singleShot(kRunDelayMs, qApp, [id] { CommandToolCatalog::run(id); });
}

void QuickPanelController::openSettingsPage() {
    if (openSettings) {
        openSettings();
        return;
    }
    const SettingsEnvironment& env = SettingsEnvironment::current();
    if (env.openSettings)
        env.openSettings(SettingsSelection::module(kPageID));
    else
        WindowRouter::shared().openSettings();
}

bool QuickPanelController::handleKey(QKeyEvent* event) {
    if (!m_isOpen) return false;
    // The Command key of these shortcuts is Control here.
    const bool command = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const int columns = model.columns();
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            const std::vector<CommandTool> visible = model.visible();
            const int s = model.selection();
            if (s >= 0 && s < int(visible.size())) run(visible[size_t(s)]);
            return true;
        }
        case Qt::Key_Tab: model.move(shift ? -1 : +1); return true;
        case Qt::Key_Backtab: model.move(-1); return true;
        case Qt::Key_Left: model.move(-1); return true;
        case Qt::Key_Right: model.move(+1); return true;
        case Qt::Key_Down: model.move(+columns); return true;
        case Qt::Key_Up: model.move(-columns); return true;
        case Qt::Key_Backspace:
            if (!model.filter().isEmpty()) {
                QString f = model.filter();
                f.chop(1);
                model.setFilter(f);
                model.setSelection(0);
            }
            return true;
        case Qt::Key_Escape:
            if (!model.filter().isEmpty()) {
                model.setFilter(QString());
                model.setSelection(0);
            } else {
                close();
            }
            return true;
        default: break;
    }
    if (command) {
        if (event->key() == Qt::Key_Comma) {
            close();
            openSettingsPage();
        }
        return true;
    }
    const QString text = event->text();
    if (text.isEmpty()) return true;
    if (model.filter().isEmpty() && text.size() == 1 && text.at(0) >= QLatin1Char('1') &&
        text.at(0) <= QLatin1Char('9')) {
        const int n = text.at(0).digitValue();
        const std::vector<CommandTool> visible = model.visible();
        if (n <= int(visible.size())) run(visible[size_t(n - 1)]);
        return true;
    }
    if (typesIntoFilter(text)) {
        model.setFilter(model.filter() + text);
        model.setSelection(0);
    }
    return true;
}

}  // namespace quillmar
