#include "Panel/PortsSection.h"

#include "Core/HUD.h"
#include "Design/ModuleSurface.h"
#include "Design/PressableButton.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <numbers>

namespace quillmar {

namespace {

/// The header's refresh arrow: it turns round once every 0.8 s while a scan
/// runs and settles upright when it ends.
class RefreshArrow : public PressableButton {
public:
    explicit RefreshArrow(QWidget* parent) : PressableButton(0.94, false, 10, parent) {
        setFixedSize(20, 20);
        setToolTip(QStringLiteral("Refresh"));
        m_spin.setStartValue(0.0);
        m_spin.setEndValue(360.0);
        m_spin.setDuration(800);
        m_spin.setLoopCount(-1);
        connect(&m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_angle = v.toDouble();
            update();
        });
    }

    void setSpinning(bool on) {
        if (on == (m_spin.state() == QAbstractAnimation::Running)) return;
        if (on) {
            m_spin.start();
        } else {
            m_spin.stop();
            m_angle = 0;
            update();
        }
    }
    bool isSpinning() const { return m_spin.state() == QAbstractAnimation::Running; }

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override {
        painter.save();
        painter.translate(rect.center());
        painter.rotate(m_angle);
        painter.translate(-rect.center());
        Symbols::paint(painter, rect, QStringLiteral("arrow.clockwise"), Theme::secondaryLabel(), 11);
        painter.restore();
    }

private:
    QVariantAnimation m_spin;
    double m_angle = 0;
};

}  // namespace

PortRow::PortRow(const PortsStore::Listener& listener, PortsStore& ports, QWidget* parent)
    : QWidget(parent), m_listener(listener), m_ports(ports) {
    setObjectName(QStringLiteral("portRow.") + listener.id());
    setFixedHeight(34);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(12);
    QFont portFont = Theme::font(13, QFont::DemiBold, Theme::Design::rounded);
    auto* port = new TextLabel(QString::number(listener.port), portFont, TextStyle::primary);
    port->setObjectName(QStringLiteral("port.number"));
    port->setMinimumWidth(44);
    row->addWidget(port);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    m_name = new TextLabel(displayName(listener), Theme::rowTitle(), TextStyle::primary);
    if (listener.isPublic()) {
        m_reach = new TextLabel(QStringLiteral("Reachable from your network"), Theme::rowSubtitle(),
                                TextStyle::custom);
        m_reach->setColor(Theme::orange());
    } else {
        m_reach =
            new TextLabel(QStringLiteral("This computer only"), Theme::rowSubtitle(), TextStyle::secondary);
    }
    names->addWidget(m_name);
    names->addWidget(m_reach);
    row->addLayout(names, 1);

    m_link = new PressableButton(0.9, true, 11);
    m_link->setSymbol(QStringLiteral("safari"));
    m_link->setLabelFont(Theme::font(12));
    m_link->setToolTip(QStringLiteral("Open in browser"));
    m_link->setFixedSize(22, 22);
    const QUrl url = link(listener);
    m_link->setAction([url] {
        const auto workspace = Platform::services().workspace;
        if (!workspace || !workspace->openURL(url))
            HUD::show(QStringLiteral("Couldn't open the browser"),
                      QStringLiteral("exclamationmark.triangle"));
    });
    m_stop = new PressableButton(0.94, true, 8);
    m_stop->setText(QStringLiteral("Stop"));
    m_stop->setLabelFont(Theme::caption());
    m_stop->setContentsMargins(8, 3, 8, 3);
    m_stop->setObjectName(QStringLiteral("port.stop"));
    // After an ignored stop the button offers the next step, a forced stop.
    m_stop->setAction([this] { m_ports.stop(m_listener, m_ports.ignoredStop(m_listener)); });
    row->addWidget(m_link);
    row->addWidget(m_stop);
    m_link->hide();
    m_stop->hide();
    updateStopButton();
}

void PortRow::updateStopButton() {
    const bool stopping = m_ports.isStopping(m_listener);
    m_stop->setText(stopping                          ? QStringLiteral("Stopping…")
                    : m_ports.ignoredStop(m_listener) ? QStringLiteral("Force stop")
                                                      : QStringLiteral("Stop"));
    m_stop->setEnabled(!stopping && !m_gone);
}

void PortRow::setGone() {
    m_gone = true;
    setHovering(false);
    m_reach->setText(QStringLiteral("No longer listening"));
    m_reach->setTextStyle(TextStyle::tertiary);
    m_name->setTextStyle(TextStyle::tertiary);
    updateStopButton();
}

QString PortRow::displayName(const PortsStore::Listener& listener) {
    if (auto workspace = Platform::services().workspace)
        for (const Platform::AppRef& app : workspace->runningApplications())
            if (app && app->processIdentifier() == listener.pid && !app->localizedName().isEmpty())
                return app->localizedName();
    return listener.command;
}

QUrl PortRow::link(const PortsStore::Listener& listener) {
    return QUrl(QStringLiteral("http://localhost:%1").arg(listener.port));
}

QMenu* PortRow::contextMenu() {
    if (!m_menu) {
        m_menu = new QMenu(this);
        connect(m_menu, &QMenu::aboutToHide, this, [this] {
            if (onMenuClosed) QMetaObject::invokeMethod(this, onMenuClosed, Qt::QueuedConnection);
        });
        connect(m_menu->addAction(QStringLiteral("Stop")), &QAction::triggered, this,
                [this] { m_ports.stop(m_listener, false); });
        QAction* force = m_menu->addAction(QStringLiteral("Force stop"));
        force->setObjectName(QStringLiteral("destructive"));
        connect(force, &QAction::triggered, this, [this] { m_ports.stop(m_listener, true); });
    }
    return m_menu;
}

bool PortRow::menuOpen() const { return m_menu && m_menu->isVisible(); }

void PortRow::setHovering(bool on) {
    if (m_gone) on = false;
    m_hovering = on;
    m_link->setVisible(on);
    m_stop->setVisible(on);
}

void PortRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovering(true);
}

void PortRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovering(false);
}

void PortRow::contextMenuEvent(QContextMenuEvent* event) {
    if (!m_gone) contextMenu()->popup(event->globalPos());
}

PortsSection::PortsSection(PortsStore& ports, QWidget* parent) : QWidget(parent), m_ports(ports) {
    setObjectName(QStringLiteral("portsSection"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* arrow = new RefreshArrow(content);
    arrow->setObjectName(QStringLiteral("ports.refresh"));
    arrow->setAction([this] { m_ports.refresh(); });
    m_refresh = arrow;
    column->addWidget(
        new ModuleHeader(QStringLiteral("Listening ports"), QStringLiteral("network"), m_refresh));
    m_empty = new TextLabel(QStringLiteral("Nothing is listening right now"), Theme::rowSubtitle(),
                            TextStyle::secondary);
    m_empty->setObjectName(QStringLiteral("ports.empty"));
    m_empty->setContentsMargins(0, 4, 0, 4);
    column->addWidget(m_empty);
    m_error = new TextLabel({}, Theme::rowSubtitle(), TextStyle::custom);
    m_error->setColor(Theme::orange());
    m_error->setMaxLines(3);
    m_error->setObjectName(QStringLiteral("ports.error"));
    column->addWidget(m_error);
    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    column->addLayout(m_rows);
    m_hidden = new TextLabel({}, Theme::rowSubtitle(), TextStyle::tertiary);
    m_hidden->setObjectName(QStringLiteral("ports.hidden"));
    m_hidden->setMaxLines(2);
    m_hidden->setContentsMargins(0, 4, 0, 0);
    column->addWidget(m_hidden);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Module(12, content, this));
    connect(&m_ports, &PortsStore::listenersChanged, this, &PortsSection::rebuild);
    connect(&m_ports, &PortsStore::loadingChanged, this, &PortsSection::showState);
    connect(&m_ports, &PortsStore::lastErrorChanged, this, &PortsSection::showState);
    connect(&m_ports, &PortsStore::hiddenCountChanged, this, &PortsSection::showState);
    connect(&m_ports, &PortsStore::stopStateChanged, this, [this] {
        for (PortRow* row : rows()) row->updateStopButton();
    });
    rebuildInOrder();
}

std::vector<PortRow*> PortsSection::rows() const {
    std::vector<PortRow*> list;
    for (int i = 0; i < m_rows->count(); ++i)
        if (auto* row = qobject_cast<PortRow*>(m_rows->itemAt(i)->widget())) list.push_back(row);
    return list;
}

void PortsSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_ports.refresh();
}

void PortsSection::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_pointerInside = false;
    if (m_settling) rebuildInOrder();
}

void PortsSection::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    m_pointerInside = true;
}

void PortsSection::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_pointerInside = false;
    if (m_settling) rebuildInOrder();
}

void PortsSection::rebuild() {
    const std::vector<PortRow*> current = rows();
    const bool menuOpen =
        std::any_of(current.begin(), current.end(), [](PortRow* r) { return r->menuOpen(); });
    if ((!m_pointerInside && !menuOpen) || current.empty()) {
        rebuildInOrder();
        return;
    }
    // The pointer may rest on a row's button: nothing above it may move.
    m_settling = true;
    QSet<QString> shown;
    for (const PortsStore::Listener& listener : m_ports.listeners()) shown.insert(listener.id());
    QSet<QString> kept;
    for (PortRow* row : current) {
        const QString id = row->listener().id();
        if (!shown.contains(id))
            row->setGone();
        else
            kept.insert(id);
    }
    for (const PortsStore::Listener& listener : m_ports.listeners())
        if (!kept.contains(listener.id())) addRow(listener);
    showState();
}

void PortsSection::rebuildInOrder() {
    m_settling = false;
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    for (const PortsStore::Listener& listener : m_ports.listeners()) addRow(listener);
    showState();
}

void PortsSection::addRow(const PortsStore::Listener& listener) {
    auto* row = new PortRow(listener, m_ports, this);
    // A refresh held back by the open menu is laid out in order once the menu has closed.
    row->onMenuClosed = [this] {
        if (m_settling && !m_pointerInside) rebuildInOrder();
    };
    m_rows->addWidget(row);
}

void PortsSection::showState() {
    static_cast<RefreshArrow*>(m_refresh)->setSpinning(m_ports.isLoading());
    const bool idle = m_ports.listeners().empty() && !m_ports.isLoading();
    // When the tool could not run, nothing is known about the ports: say why
    // instead of claiming that nothing listens.
    const auto& error = m_ports.lastError();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(idle && error.has_value());
    m_empty->setVisible(idle && !error.has_value());
    const int hidden = m_ports.hiddenCount();
    m_hidden->setText(
        hidden == 1
            ? QStringLiteral("1 more port is open by another user and can't be shown.")
            : QStringLiteral("%1 more ports are open by other users and can't be shown.").arg(hidden));
    const int unowned = m_ports.unownedCount();
    QStringList notes;
    if (hidden > 0) notes << m_hidden->text();
    if (unowned > 0)
        notes << (unowned == 1
                      ? QStringLiteral("1 more port of yours has no visible process.")
                      : QStringLiteral("%1 more ports of yours have no visible process.").arg(unowned));
    m_hidden->setText(notes.join(u' '));
    m_hidden->setVisible(!notes.isEmpty());
}

}  // namespace quillmar
