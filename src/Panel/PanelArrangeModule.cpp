#include "Panel/PanelArrangeModule.h"

#include "App/AppServices.h"
#include "Core/FrontmostApp.h"
#include "Core/HotKeyCenter.h"
#include "Core/Permissions.h"
#include "Core/ShortcutStore.h"
#include "Design/PressableButton.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/WindowLayout/LayoutGlyph.h"
#include "Platform/Workspace/Workspace.h"
#include "Settings/PermissionRow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quillmar {

namespace {

// One layout button: the glyph over a faint rounded fill while hovered.
class LayoutButton : public PressableButton {
public:
    LayoutButton(PanelArrangeModule* module, WindowManager::Layout layout)
        : PressableButton(0.92, false, 10), m_module(module), m_layout(layout) {
        setFixedHeight(32);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(10);
        setObjectName(QStringLiteral("layout_") + WindowManager::rawValue(layout));
    }
    QSize sizeHint() const override { return QSize(40, 32); }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        const bool on = m_module->hovered() == m_layout;
        if (on) p.fillPath(Theme::continuousRect(rect, 8), Theme::primary(0.08));
        const QSizeF size(24, 16);
        LayoutGlyph::paint(p, rect.center() - QPointF(size.width() / 2, size.height() / 2), m_layout, size,
                           on);
    }
    void enterEvent(QEnterEvent* event) override {
        PressableButton::enterEvent(event);
        m_module->setHovered(m_layout);
    }
    void leaveEvent(QEvent* event) override {
        PressableButton::leaveEvent(event);
        m_module->leave(m_layout);
    }

private:
    PanelArrangeModule* m_module;
    WindowManager::Layout m_layout;
};

}  // namespace

const std::vector<WindowManager::Layout>& PanelArrangeModule::layouts() {
    using L = WindowManager::Layout;
    static const std::vector<L> list{L::leftHalf,   L::rightHalf,   L::topHalf,    L::bottomHalf,
                                     L::maximize,   L::center,      L::topLeft,    L::topRight,
                                     L::bottomLeft, L::bottomRight, L::firstThird, L::lastThird};
    return list;
}

QString PanelArrangeModule::helpText(WindowManager::Layout layout, const ShortcutStore& shortcuts) {
    const std::optional<ShortcutAction> action = shortcutActionFromRaw(WindowManager::rawValue(layout));
    if (!action) return WindowManager::rawValue(layout);
    const QString name = title(*action);
    const std::optional<Shortcut> bound = HotKeyCenter::hint(shortcuts, *action);
    return bound ? name + QStringLiteral("  ") + bound->display() : name;
}

PanelArrangeModule::PanelArrangeModule(AppServices& services, QWidget* parent)
    : Module(12, nullptr, parent), m_services(services) {
    setObjectName(QStringLiteral("arrangeModule"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    setContent(content);
    rebuildHeader();
    rebuildBody();
    connect(&m_services.frontmost, &FrontmostApp::lastChanged, this, &PanelArrangeModule::rebuildHeader);
    connect(&m_services.permissions, &Permissions::accessibilityChanged, this,
            &PanelArrangeModule::rebuildBody);
    connect(&m_services.shortcuts, &ShortcutStore::bindingsChanged, this, [this] {
        for (auto* button : m_body->findChildren<PressableButton*>()) {
            const auto layout = WindowManager::layoutFromRaw(button->objectName().mid(7));
            if (layout) button->setToolTip(helpText(*layout, m_services.shortcuts));
        }
    });
}

void PanelArrangeModule::rebuildHeader() {
    auto* column = static_cast<QVBoxLayout*>(content()->layout());
    QWidget* accessory = nullptr;
    if (const Platform::AppRef app = m_services.frontmost.last()) {
        accessory = new QWidget;
        auto* row = new QHBoxLayout(accessory);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        // Running applications carry no icon on this platform, so the name stands alone.
        row->addWidget(new TextLabel(app->localizedName(), Theme::caption(), TextStyle::secondary));
    }
    auto* header = new ModuleHeader(QStringLiteral("Arrange window"), std::nullopt, accessory);
    if (m_header) {
        column->replaceWidget(m_header, header);
        delete m_header;
    } else {
        column->insertWidget(0, header);
    }
    m_header = header;
}

void PanelArrangeModule::rebuildBody() {
    auto* column = static_cast<QVBoxLayout*>(content()->layout());
    delete m_body;
    m_hovered.reset();
    if (!m_services.permissions.accessibility()) {
        m_body = new PermissionRow(PermissionKind::accessibility, m_services.permissions);
    } else {
        m_body = new QWidget;
        m_body->setObjectName(QStringLiteral("arrangeGrid"));
        auto* grid = new QGridLayout(m_body);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(4);
        int i = 0;
        for (WindowManager::Layout layout : layouts()) {
            auto* button = new LayoutButton(this, layout);
            button->setToolTip(helpText(layout, m_services.shortcuts));
            button->setAction([this, layout] { m_services.applyLayout(layout); });
            grid->addWidget(button, i / 6, i % 6);
            ++i;
        }
        for (int c = 0; c < 6; ++c) grid->setColumnStretch(c, 1);
    }
    column->addWidget(m_body);
}

void PanelArrangeModule::setHovered(std::optional<WindowManager::Layout> layout) {
    if (layout == m_hovered) return;
    m_hovered = layout;
    if (m_body) m_body->update();
    for (QWidget* w : m_body ? m_body->findChildren<QWidget*>() : QList<QWidget*>{}) w->update();
}

void PanelArrangeModule::leave(WindowManager::Layout layout) {
    if (m_hovered == layout) setHovered(std::nullopt);
}

}  // namespace quillmar
