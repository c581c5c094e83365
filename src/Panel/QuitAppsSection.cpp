#include "Panel/QuitAppsSection.h"

#include "Core/FloatingPanel.h"
#include "Core/FrontmostApp.h"
#include "Design/ModuleSurface.h"
#include "Design/PressableButton.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Platform/Platform.h"

#include <QContextMenuEvent>
#include <QGridLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmar {

namespace {

/// The round dark quit badge over a hovered icon.
class QuitBadge : public PressableButton {
public:
    explicit QuitBadge(QWidget* parent) : PressableButton(0.85, false, 10, parent) { setFixedSize(17, 17); }

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.7f));
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.6f), 1));
        painter.drawEllipse(rect.adjusted(0.5, 0.5, -0.5, -0.5));
        Symbols::paint(painter, rect, QStringLiteral("xmark"), Qt::white, 8);
    }
};

}  // namespace

AppTile::AppTile(const RunningApps::App& app, RunningApps& runningApps, std::function<void()> closePanel,
                 QWidget* parent)
    : QWidget(parent), m_app(app), m_runningApps(runningApps), m_closePanel(std::move(closePanel)) {
    setObjectName(QStringLiteral("appTile.%1").arg(app.id));
    setToolTip(app.name);
    setMinimumWidth(10);
    // Room above for the badge, then icon, name and dot, 4 apart, the dot whole.
    setFixedHeight(4 + 40 + 4 + 14 + 4 + 4);
    m_badge = new QuitBadge(this);
    m_badge->move(0, 0);
    m_badge->setToolTip(QStringLiteral("Quit ") + app.name);
    m_badge->setAction([this] { m_runningApps.quit(m_app); });
    m_badge->hide();
}

void AppTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double scale = m_hovering ? 1.05 : 1.0;
    const double side = 40 * scale;
    const QRectF icon((width() - side) / 2, 4 + (40 - side) / 2, side, side);
    if (!m_app.icon.isNull())
        m_app.icon.paint(&painter, icon.toAlignedRect());
    else
        Symbols::paint(painter, icon, QStringLiteral("app"), Theme::label(), 26 * scale);
    painter.setFont(Theme::font(10));
    painter.setPen(m_app.isFrontmost ? Theme::label() : Theme::secondaryLabel());
    const QRectF name(0, 48, width(), 14);
    painter.drawText(name, Qt::AlignHCenter | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(m_app.name, Qt::ElideRight, width()));
    if (m_app.isFrontmost) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accent());
        painter.drawEllipse(QRectF(width() / 2.0 - 2, name.bottom() + 4, 4, 4));
    }
    // Keep the badge over the icon's top-leading corner.
    m_badge->move(int(icon.left()) - 4, int(icon.top()) - 4);
}

QMenu* AppTile::contextMenu() {
    if (m_menu) return m_menu;
    m_menu = new QMenu(this);
    // Show does not close the panel; only a click on the tile does.
    connect(m_menu->addAction(QStringLiteral("Show")), &QAction::triggered, this, [this] { activateApp(); });
    connect(m_menu->addAction(QStringLiteral("Hide")), &QAction::triggered, this, [this] {
        const auto workspace = Platform::services().workspace;
        if (!workspace) return;
        if (const Platform::AppRef running = workspace->application(m_app.id)) workspace->hide(running);
    });
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("Quit")), &QAction::triggered, this,
            [this] { m_runningApps.quit(m_app); });
    QAction* force = m_menu->addAction(QStringLiteral("Force Quit"));
    force->setObjectName(QStringLiteral("destructive"));
    connect(force, &QAction::triggered, this, [this] {
        if (!confirmForceQuit()) return;
        // Looked up after the question: the application may have quit meanwhile.
        const auto workspace = Platform::services().workspace;
        if (!workspace) return;
        if (const Platform::AppRef running = workspace->application(m_app.id))
            workspace->forceTerminate(running);
    });
    return m_menu;
}

void AppTile::activateApp() {
    const auto workspace = Platform::services().workspace;
    if (!workspace) return;
    if (const Platform::AppRef running = workspace->application(m_app.id)) workspace->activate(running);
}

bool AppTile::confirmForceQuit() {
    if (s_confirm) return s_confirm(m_app.name);
    return confirmDestructive(QStringLiteral("Force quit ") + m_app.name + QStringLiteral("?"),
                              QStringLiteral("Unsaved changes will be lost."), QStringLiteral("Force Quit"));
}

void AppTile::setHovering(bool on) {
    m_hovering = on;
    m_badge->setVisible(on);
    update();
}

void AppTile::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovering(true);
}

void AppTile::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovering(false);
}

void AppTile::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    if (m_closePanel) m_closePanel();
    activateApp();
}

void AppTile::contextMenuEvent(QContextMenuEvent* event) { contextMenu()->popup(event->globalPos()); }

QuitAppsSection::QuitAppsSection(RunningApps& runningApps, FrontmostApp* frontmost,
                                 std::function<void()> closePanel, QWidget* parent)
    : QWidget(parent),
      m_runningApps(runningApps),
      m_frontmost(frontmost),
      m_closePanel(std::move(closePanel)) {
    setObjectName(QStringLiteral("quitAppsSection"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_quit = new QPushButton(QStringLiteral("Quit…"));
    m_quit->setObjectName(QStringLiteral("quitApps.menu"));
    m_quit->setFlat(true);
    m_quit->setFont(Theme::caption());
    m_quit->setStyleSheet(
        QStringLiteral("QPushButton { border: none; color: %1; } QPushButton::menu-indicator { width: 0; }")
            .arg(Theme::accent().name(QColor::HexArgb)));
    m_quitMenu = new QMenu(m_quit);
    connect(m_quitMenu->addAction(QStringLiteral("Quit all")), &QAction::triggered, this,
            [this] { m_runningApps.quitAll(false); });
    QAction* except = m_quitMenu->addAction(QString());
    connect(except, &QAction::triggered, this, [this] { m_runningApps.quitAll(true); });
    connect(m_quitMenu, &QMenu::aboutToShow, this, [this, except] {
        QString name;
        if (m_frontmost && m_frontmost->last()) name = m_frontmost->last()->localizedName();
        except->setText(exceptTitle(name));
    });
    except->setText(
        exceptTitle(m_frontmost && m_frontmost->last() ? m_frontmost->last()->localizedName() : QString()));
    m_quit->setMenu(m_quitMenu);
    column->addWidget(
        new ModuleHeader(QStringLiteral("Open apps"), QStringLiteral("macwindow.on.rectangle"), m_quit));
    m_empty =
        new TextLabel(QStringLiteral("No other apps are open"), Theme::rowSubtitle(), TextStyle::secondary);
    // A reason that the desktop lists no apps at all can take more than one line.
    m_empty->setMaxLines(0);
    column->addWidget(m_empty);
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(4);
    m_grid->setVerticalSpacing(8);
    for (int c = 0; c < 5; ++c) m_grid->setColumnStretch(c, 1);
    column->addLayout(m_grid);
    m_footer = new QPushButton;
    m_footer->setObjectName(QStringLiteral("quitApps.footer"));
    m_footer->setFlat(true);
    m_footer->setFont(Theme::caption());
    m_footer->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; text-align: left; }")
                                .arg(Theme::accent().name(QColor::HexArgb)));
    connect(m_footer, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
    column->addWidget(m_footer, 0, Qt::AlignLeft);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Module(12, content, this));
    connect(&m_runningApps, &RunningApps::appsChanged, this, &QuitAppsSection::rebuild);
    rebuild();
}

int QuitAppsSection::shownCount(int count, bool expanded) {
    return expanded || count <= collapsedLimit ? count : collapsedLimit;
}

std::optional<QString> QuitAppsSection::footerTitle(int count, bool expanded) {
    if (count <= collapsedLimit) return std::nullopt;
    return expanded ? QStringLiteral("Show less") : QStringLiteral("Show all %1").arg(count);
}

QString QuitAppsSection::exceptTitle(const QString& frontName) {
    return QStringLiteral("Quit all except ") +
           (frontName.isEmpty() ? QStringLiteral("the front app") : frontName);
}

std::vector<AppTile*> QuitAppsSection::tiles() const {
    std::vector<AppTile*> list;
    for (int i = 0; i < m_grid->count(); ++i)
        if (auto* tile = qobject_cast<AppTile*>(m_grid->itemAt(i)->widget())) list.push_back(tile);
    return list;
}

void QuitAppsSection::setExpanded(bool on) {
    m_expanded = on;
    rebuild();
}

void QuitAppsSection::rebuild() {
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        if (QWidget* tile = item->widget()) {
            tile->hide();
            tile->deleteLater();
        }
        delete item;
    }
    const auto& apps = m_runningApps.apps();
    const int count = int(apps.size());
    m_quit->setEnabled(count > 0);
    m_empty->setVisible(count == 0);
    // Where the desktop lists no other programs, "none are open" would not be true.
    const QString unavailable = m_runningApps.unavailableReason();
    m_empty->setText(unavailable.isEmpty() ? QStringLiteral("No other apps are open") : unavailable);
    const int shown = shownCount(count, m_expanded);
    for (int i = 0; i < shown; ++i)
        m_grid->addWidget(new AppTile(apps[size_t(i)], m_runningApps, m_closePanel, this), i / 5, i % 5);
    const auto footer = footerTitle(count, m_expanded);
    m_footer->setVisible(footer.has_value());
    if (footer) m_footer->setText(*footer);
}

}  // namespace quillmar
