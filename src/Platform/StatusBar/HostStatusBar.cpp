#include "Platform/StatusBar/HostStatusBar.h"

#include "Platform/ScreenCapture/ScreenCapture.h"
#include "Platform/StatusBar/DockWindow.h"
#include "Platform/StatusBar/TrayImage.h"
#include "Platform/StatusBar/TrayWatch.h"
#include "Platform/X11/OverlayWindow.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillmar::Platform {
namespace {

/// Where `menu` opens for `at`: moved in to keep a small margin from the screen's edges, which
/// Qt would let it touch (the tray sits in the corner).
QPoint clearOfTheEdges(QMenu* menu, const QPoint& at) {
    constexpr int kMargin = 6;
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) return at;
    menu->ensurePolished();
    const QSize size = menu->sizeHint().expandedTo(menu->minimumSize());
    const QRect free = screen->availableGeometry().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    QPoint place = at;
    place.setX(std::clamp(at.x(), free.left(), std::max(free.left(), free.right() + 1 - size.width())));
    if (at.y() + size.height() > free.bottom() + 1) place.setY(std::max(free.top(), at.y() - size.height()));
    return place;
}

class CloseOnDeactivate : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowDeactivate)
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isVisible())
                widget->close();
        return false;
    }
};

/// WORKAROUND: a Wayland menu is a popup only of a window of ours that has the keyboard, and a
/// click on the tray leaves the keyboard where it was: Qt then makes the menu a window of its
/// own, which a tiling compositor tiles as a column of the screen. Said to float instead, and
/// closed when the person turns to another window, as a menu is.
void floatOnWayland(QMenu* menu) {
    if (QGuiApplication::platformName() != QLatin1String("wayland") ||
        menu->property("floatsOnWayland").toBool())
        return;
    menu->setProperty("floatsOnWayland", true);
    OverlayWindow::makeFloating(menu);
    menu->installEventFilter(new CloseOnDeactivate(menu));
}

/// A tray icon. Trays show no text beside the icon and draw it too small for text in it, so the
/// title goes into the tooltip and the icon carries a mark while there is one (see
/// trayIconImage). Its ink follows the tray: dark in a light tray, light in a dark one.
class TrayStatusItem : public StatusItem {
public:
    explicit TrayStatusItem(const TrayWatch& watch) : m_watch(watch) {
        m_tray.setToolTip(QStringLiteral("Quillmar"));
        // After the notice returns: a tray on the bus waits for the answer to its call, which
        // a menu open meanwhile would hold back until it closes.
        QObject::connect(&m_tray, &QSystemTrayIcon::activated, this, [this](auto reason) {
            if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context) return;
            const bool secondary = reason == QSystemTrayIcon::Context;
            QMetaObject::invokeMethod(
                this, [this, secondary] { Q_EMIT clicked(secondary); }, Qt::QueuedConnection);
        });
        // The tray's look is known once it has placed the icon, and a panel may change
        // its background later: looked at now and then, which costs one small grab.
        m_look.setInterval(kLookMs);
        m_look.setTimerType(Qt::CoarseTimer);
        QObject::connect(&m_look, &QTimer::timeout, this, [this] { lookAtTray(); });
        m_look.start();
        m_lightTray = statedLight().value_or(false);
    }

    void setIcon(const QIcon& icon, const QString&) override {
        m_icon = icon;
        redraw();
    }
    void offerMenu(QMenu* menu) override {
        // A status-notifier host that reads menus over the bus shows this one, and without one
        // only its own; one that asks for the menu instead (swaybar) still has it opened by us.
        // An X tray passes the right click on and we open the menu, so Qt is given none to
        // open a second time.
        const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        if (bus && bus->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")))
            m_tray.setContextMenu(menu);
    }
    void setTitle(const QString& title) override {
        m_title = title;
        // A tray icon has no room for the title, nor for symbols and bars: the readings go in
        // as text.
        const QString trimmed = (title + QStringLiteral("  ") + m_readout.plainText).trimmed();
        m_tray.setToolTip(trimmed.isEmpty() ? QStringLiteral("Quillmar")
                                            : QStringLiteral("Quillmar  ") + trimmed);
        // The icon changes only when a title comes or goes: a reading each second would
        // otherwise hand the tray the same pictures each second.
        if (trimmed.isEmpty() == m_liveShown) redraw();
    }
    QString title() const override { return m_title; }
    void setReadout(const StatusReadout& readout) override {
        m_readout = readout;
        setTitle(m_title);
    }
    const StatusReadout& readout() const override { return m_readout; }
    QFont titleFont() const override { return QApplication::font(); }
    QColor labelColor() const override { return m_lightTray ? QColor(29, 29, 31) : QColor(255, 255, 255); }
    void setAccessibleName(const QString&) override {}
    void setHighlighted(bool) override {}
    std::optional<QRect> frame() const override {
        const QRect r = m_tray.geometry();
        if (r.isEmpty()) return std::nullopt;
        return r;
    }
    void popUpMenu(QMenu* menu) override {
        floatOnWayland(menu);
        menu->exec(clearOfTheEdges(menu, QCursor::pos()));
    }

private:
    static constexpr int kLookMs = 1000;

    void redraw() {
        // Shown once it has an icon: one shown without comes up as an empty place in the tray.
        const QString shown = (m_title + QStringLiteral("  ") + m_readout.plainText).trimmed();
        m_liveShown = !shown.isEmpty();
        if (shown.isEmpty()) {
            m_shown = m_icon;
            m_tray.setIcon(m_icon);
            if (!m_icon.isNull()) m_tray.show();
            return;
        }
        // Drawn at the sizes trays commonly ask for, so that none scales the mark.
        QIcon composed;
        for (int side : {16, 22, 24, 32, 48, 64})
            composed.addPixmap(QPixmap::fromImage(trayIconImage(m_icon, true, side)));
        m_shown = composed;
        m_tray.setIcon(composed);
        m_tray.show();
    }

    /// Reads the tray's background where the icon leaves it showing, else the colours the
    /// tray states; a new lightness seen twice in a row (or the first one seen) turns the ink.
    void lookAtTray() {
        // A menu or panel of ours may lie over the icon for a moment.
        if (QApplication::activePopupWidget()) return;
        std::optional<bool> light;
        const QRect place = m_tray.geometry();
        QScreen* screen = place.isEmpty() ? nullptr : QGuiApplication::screenAt(place.center());
        if (screen && !m_shown.isNull()) {
            const QRect local = place.translated(-screen->geometry().topLeft());
            const QImage shownNow =
                screen->grabWindow(0, local.x(), local.y(), local.width(), local.height()).toImage();
            QImage drawn(place.size(), QImage::Format_ARGB32_Premultiplied);
            drawn.fill(Qt::transparent);
            {
                QPainter p(&drawn);
                m_shown.paint(&p, QRect(QPoint(0, 0), place.size()));
            }
            light = trayLooksLight(shownNow.scaled(place.size()), drawn);
        } else if (place.isEmpty()) {
            light = panelsLookLight();
        }
        if (!light) light = statedLight();
        if (!light) return;
        if (*light == m_lightTray) {
            m_seen = true;
            m_pending.reset();
            return;
        }
        if (m_seen && m_pending != light) {
            m_pending = light;
            return;
        }
        m_seen = true;
        m_pending.reset();
        m_lightTray = *light;
        redraw();
        Q_EMIT moved();  // the owner draws the icon again in the new ink
    }

    /// A tray that draws the icon itself keeps its place to itself: the panels it lives in
    /// tell, when they agree.
    std::optional<bool> panelsLookLight() const {
        std::optional<bool> light;
        for (const QRect& panel : m_watch.panels()) {
            QScreen* screen = QGuiApplication::screenAt(panel.center());
            if (!screen) continue;
            const QRect local = panel.translated(-screen->geometry().topLeft());
            const QImage shown =
                screen->grabWindow(0, local.x(), local.y(), local.width(), local.height()).toImage();
            QImage clear(shown.size(), QImage::Format_ARGB32);
            clear.fill(Qt::transparent);
            const auto one = trayLooksLight(shown, clear);
            if (!one) continue;
            if (light && *light != *one) return std::nullopt;
            light = one;
        }
        return light;
    }

    /// What the tray's stated colours say about its lightness.
    std::optional<bool> statedLight() const {
        const auto colors = m_watch.trayColors();
        return colors ? trayColorsAreLight(*colors) : std::nullopt;
    }

    const TrayWatch& m_watch;
    QSystemTrayIcon m_tray;
    QTimer m_look;
    QIcon m_icon;
    QIcon m_shown;
    bool m_liveShown = false;  ///< whether `m_shown` carries the mark of a live title
    QString m_title;
    StatusReadout m_readout;
    bool m_lightTray = false;
    bool m_seen = false;
    std::optional<bool> m_pending;
};

/// The strip: frameless, always on top, never focused, as wide as the primary screen, and a
/// dock whose height other windows leave free.
class StripWindow : public QWidget {
public:
    static constexpr int kHeight = 24;

    explicit StripWindow(const TrayWatch& watch)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus),
          m_watch(watch) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setObjectName(QStringLiteral("menuBarStrip"));
        setWindowTitle(QStringLiteral("Quillmar menu bar"));
        // The desktop's own bar, as a person sees it: recordings of the screen show it.
        keepInRecordings(this);
        m_font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        m_font.setPointSizeF(9.5);
        m_font.setWeight(QFont::Medium);
        followPrimaryScreen();
        // Another output made primary takes the strip along.
        connect(qApp, &QGuiApplication::primaryScreenChanged, this, [this] { followPrimaryScreen(); });
        // Another program's bar coming, going, moving, resizing or changing its band moves the
        // strip. A panel maps first and sizes itself a moment later: looked at soon and once more
        // later.
        for (QTimer* timer : {&m_soon, &m_later}) {
            timer->setSingleShot(true);
            connect(timer, &QTimer::timeout, this, [this] { placeOnPrimaryScreen(); });
        }
        m_soon.setInterval(100);
        m_later.setInterval(1500);
        connect(&m_watch, &TrayWatch::panelsChanged, this, [this] {
            m_soon.start();
            m_later.start();
        });
    }

    QIcon icon;
    QString title;
    StatusReadout readout;
    bool highlighted = false;
    std::function<void(bool)> onClick;

    /// The item's part of the strip, in widget coordinates: right-aligned.
    QRect itemRect() const {
        const int textWidth = title.isEmpty() ? 0 : QFontMetrics(m_font).horizontalAdvance(title) + 4;
        const int w = 8 + 18 + readoutWidth() + textWidth + 8;
        return QRect(width() - w - 12, 0, w, height());
    }

    void followPrimaryScreen() {
        disconnect(m_screenChanges);
        if (QScreen* screen = QGuiApplication::primaryScreen())
            m_screenChanges =
                connect(screen, &QScreen::geometryChanged, this, [this] { placeOnPrimaryScreen(); });
        placeOnPrimaryScreen();
    }

    void placeOnPrimaryScreen() {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return;
        const QRect g = screen->geometry();
        // Below another program's bar along the top edge, which would otherwise be drawn over
        // the strip; back at the edge when that bar goes. The watch counts in device pixels.
        const qreal ratio = screen->devicePixelRatio();
        const QRect device(QPoint(qRound(g.x() * ratio), qRound(g.y() * ratio)), g.size() * ratio);
        const int top =
            g.y() + qRound((m_watch.belowTopBars(device, qRound(kHeight * ratio)) - device.y()) / ratio);
        const QRect wanted(g.x(), top, g.width(), kHeight);
        if (m_placed && geometry() == wanted) return;
        m_placed = true;
        setGeometry(wanted);
        // A dock that keeps other windows' space below it (the other bar's band included).
        makeTopDock(*this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(28, 28, 30, 235));
        const QRect item = itemRect();
        if (highlighted) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 46));
            p.drawRoundedRect(item.adjusted(0, 2, 0, -2), 5, 5);
        }
        const QRect iconRect(item.x() + 8, (height() - 18) / 2, 18, 18);
        icon.paint(&p, iconRect);
        p.setFont(m_font);
        p.setPen(kInk);
        const QFontMetrics metrics(m_font);
        int x = iconRect.right() + 1;
        if (!title.isEmpty()) {
            p.drawText(QRect(x, 0, item.right() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
            x += metrics.horizontalAdvance(title) + 4;
        }
        // The readout follows the title, after a separator.
        x += metrics.horizontalAdvance(title.isEmpty() ? QStringLiteral(" ") : QStringLiteral("  "));
        for (const auto& run : readout.runs) {
            if (!run.image.isNull()) {
                const QSizeF size = run.image.deviceIndependentSize();
                p.drawImage(
                    QRectF(x, std::round((height() - size.height()) / 2.0), size.width(), size.height()),
                    run.image);
                x += int(std::ceil(size.width()));
            } else {
                p.drawText(QRect(x, 0, item.right() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                           run.text);
                x += metrics.horizontalAdvance(run.text);
            }
        }
    }

public:
    static inline const QColor kInk{245, 245, 247};
    const QFont& font() const { return m_font; }

protected:
    int readoutWidth() const {
        if (readout.isEmpty()) return 0;
        const QFontMetrics metrics(m_font);
        int w = metrics.horizontalAdvance(QStringLiteral("  "));
        for (const auto& run : readout.runs)
            w += run.image.isNull() ? metrics.horizontalAdvance(run.text)
                                    : int(std::ceil(run.image.deviceIndependentSize().width()));
        return w;
    }
    // WORKAROUND: click-to-raise window managers raise the strip on a press (openbox) or a
    // click over the docks of its layer, the island hanging across it among them: it goes
    // back beneath them each time.
    void mousePressEvent(QMouseEvent* event) override {
        lower();
        QWidget::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        lower();
        if (!itemRect().contains(event->position().toPoint())) return;
        if (onClick) onClick(event->button() == Qt::RightButton);
    }

private:
    const TrayWatch& m_watch;
    QFont m_font;
    QMetaObject::Connection m_screenChanges;
    QTimer m_soon;
    QTimer m_later;
    bool m_placed = false;
};

class StripStatusItem : public StatusItem {
public:
    explicit StripStatusItem(const TrayWatch& watch) : m_strip(watch) {
        m_strip.onClick = [this](bool secondary) { Q_EMIT clicked(secondary); };
        m_strip.show();
        // Beneath our other windows at the top edge (the island hangs over the strip).
        m_strip.lower();
        // On the screen as soon as the window manager takes it, not once the rest of the start
        // is done and the event loop waits.
        sendQueuedRequests();
    }

    void setIcon(const QIcon& icon, const QString& description) override {
        m_strip.icon = icon;
        m_strip.setAccessibleDescription(description);
        m_strip.update();
    }
    void setTitle(const QString& title) override {
        m_strip.title = title;
        m_strip.update();
    }
    QString title() const override { return m_strip.title; }
    void setReadout(const StatusReadout& readout) override {
        m_strip.readout = readout;
        m_strip.update();
    }
    const StatusReadout& readout() const override { return m_strip.readout; }
    QFont titleFont() const override { return m_strip.font(); }
    QColor labelColor() const override { return StripWindow::kInk; }
    void setAccessibleName(const QString& name) override { m_strip.setAccessibleName(name); }
    void setHighlighted(bool on) override {
        m_strip.highlighted = on;
        m_strip.update();
    }
    std::optional<QRect> frame() const override {
        const QRect r = m_strip.itemRect();
        return QRect(m_strip.mapToGlobal(r.topLeft()), r.size());
    }
    void popUpMenu(QMenu* menu) override {
        const QRect r = *frame();
        menu->exec(clearOfTheEdges(menu, QPoint(r.left(), r.bottom() + 1)));
    }

private:
    StripWindow m_strip;
};

/// The item as the desktop offers it now: in the tray while one runs, on the strip otherwise.
/// It keeps what it shows and hands it to the new place when a tray comes or goes.
class FollowingStatusItem : public StatusItem {
public:
    FollowingStatusItem() {
        // A tray announces itself in steps (the selection, then the bus, then Qt's own
        // notice of it): looked at shortly after a change and once more a little later.
        for (QTimer* timer : {&m_soon, &m_later}) {
            timer->setSingleShot(true);
            connect(timer, &QTimer::timeout, this, [this] { follow(); });
        }
        m_soon.setInterval(kSoonMs);
        m_later.setInterval(kLaterMs);
        connect(&m_watch, &TrayWatch::changed, this, [this] {
            m_soon.start();
            m_later.start();
        });
        follow();
    }

    void setIcon(const QIcon& icon, const QString& description) override {
        m_icon = icon;
        m_description = description;
        m_current->setIcon(icon, description);
    }
    void setTitle(const QString& title) override {
        m_title = title;
        m_current->setTitle(title);
    }
    QString title() const override { return m_title; }
    void setAccessibleName(const QString& name) override {
        m_accessibleName = name;
        m_current->setAccessibleName(name);
    }
    void setReadout(const StatusReadout& readout) override {
        m_readout = readout;
        m_current->setReadout(readout);
    }
    const StatusReadout& readout() const override { return m_readout; }
    QFont titleFont() const override { return m_current->titleFont(); }
    QColor labelColor() const override { return m_current->labelColor(); }
    void setHighlighted(bool on) override {
        m_highlighted = on;
        m_current->setHighlighted(on);
    }
    std::optional<QRect> frame() const override { return m_current->frame(); }
    void offerMenu(QMenu* menu) override {
        m_menu = menu;
        m_current->offerMenu(menu);
    }
    void popUpMenu(QMenu* menu) override {
        // The place that opened the menu stays until the menu has closed.
        QPointer<FollowingStatusItem> self = this;
        m_inMenu = true;
        m_current->popUpMenu(menu);
        if (!self) return;
        m_inMenu = false;
        if (std::exchange(m_followAfterMenu, false)) follow();
    }

private:
    static constexpr int kSoonMs = 300;
    static constexpr int kLaterMs = 2000;

    void follow() {
        if (m_inMenu) {
            m_followAfterMenu = true;
            return;
        }
        const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
        if (m_current && tray == m_inTray) return;
        const bool moving = m_current != nullptr;
        // The old place goes first: the strip's reserved band is freed before the icon shows.
        m_current.reset();
        if (tray)
            m_current = std::make_unique<TrayStatusItem>(m_watch);
        else
            m_current = std::make_unique<StripStatusItem>(m_watch);
        m_inTray = tray;
        connect(m_current.get(), &StatusItem::clicked, this, &StatusItem::clicked);
        connect(m_current.get(), &StatusItem::moved, this, &StatusItem::moved);
        m_current->setIcon(m_icon, m_description);
        m_current->setTitle(m_title);
        m_current->setReadout(m_readout);
        if (!m_accessibleName.isEmpty()) m_current->setAccessibleName(m_accessibleName);
        m_current->setHighlighted(m_highlighted);
        if (m_menu) m_current->offerMenu(m_menu);
        if (moving) Q_EMIT moved();
    }

    TrayWatch m_watch;
    QTimer m_soon;
    QTimer m_later;
    std::unique_ptr<StatusItem> m_current;
    bool m_inTray = false;
    bool m_inMenu = false;
    bool m_followAfterMenu = false;
    QIcon m_icon;
    QString m_description;
    QString m_title;
    QString m_accessibleName;
    StatusReadout m_readout;
    bool m_highlighted = false;
    QPointer<QMenu> m_menu;
};

}  // namespace

std::unique_ptr<StatusItem> HostStatusBar::createItem() { return std::make_unique<FollowingStatusItem>(); }

}  // namespace quillmar::Platform
