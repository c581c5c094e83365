#include "Core/HUD.h"

#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Design/WindowShape.h"

#include "Core/DefaultsStore.h"
#include "Platform/Notifications/Notifications.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCoordinates.h"
#include "Platform/X11/OverlayWindow.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace quillmar {
namespace {

constexpr int kMargin = 14;  // transparent room around the capsule
constexpr int kPadX = 18;
constexpr int kPadY = 12;
constexpr int kSymbolWidth = 26;
constexpr int kSpacing = 12;

/// The capsule's content, painted: symbol, message and an optional detail line.
class HUDView : public QWidget {
public:
    HUDView(QString message, QString symbol, std::optional<QString> detail, QWidget* parent)
        : QWidget(parent),
          m_message(std::move(message)),
          m_symbol(std::move(symbol)),
          m_detail(std::move(detail)) {
        setObjectName(QStringLiteral("hudView"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_titleFont = font();
        m_titleFont.setPixelSize(14);
        m_titleFont.setWeight(QFont::DemiBold);
        m_detailFont = font();
        m_detailFont.setPixelSize(11);
        m_symbolFont = font();
        m_symbolFont.setPixelSize(20);
        m_symbolFont.setWeight(QFont::Medium);
    }

    QSize sizeHint() const override {
        const QFontMetrics title(m_titleFont), detail(m_detailFont);
        int textWidth = title.horizontalAdvance(m_message);
        int textHeight = title.height();
        if (m_detail) {
            textWidth = std::max(textWidth, detail.horizontalAdvance(*m_detail));
            textHeight += 1 + detail.height();
        }
        const int contentHeight = std::max(textHeight, 26);
        return QSize(2 * kMargin + 2 * kPadX + kSymbolWidth + kSpacing + textWidth,
                     2 * kMargin + 2 * kPadY + contentHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF capsule = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
        QPainterPath path;
        path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        p.fillPath(path, QColor(40, 40, 44, 232));
        p.setPen(QPen(QColor(255, 255, 255, 28), 1));
        p.drawPath(path);

        const QRectF symbolRect(capsule.left() + kPadX, capsule.top(), kSymbolWidth, capsule.height());
        paintSymbol(p, symbolRect);

        const QFontMetrics title(m_titleFont), detail(m_detailFont);
        const int textHeight = title.height() + (m_detail ? 1 + detail.height() : 0);
        const double textX = symbolRect.right() + kSpacing;
        double y = capsule.center().y() - textHeight / 2.0;
        p.setPen(QColor(245, 245, 247));
        p.setFont(m_titleFont);
        p.drawText(QPointF(textX, y + title.ascent()), m_message);
        if (m_detail) {
            y += title.height() + 1;
            p.setFont(m_detailFont);
            p.setPen(QColor(245, 245, 247, 160));
            p.drawText(QPointF(textX, y + detail.ascent()), *m_detail);
        }
    }

private:
    void paintSymbol(QPainter& p, const QRectF& r) {
        // The capsule is always dark glass, so the symbol takes the dark appearance's accent.
        Symbols::paint(p, r, m_symbol, Theme::accent(/*dark=*/true), 20);
    }

    QString m_message;
    QString m_symbol;
    std::optional<QString> m_detail;
    QFont m_titleFont, m_detailFont, m_symbolFont;
};

bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

// Low in the middle of the screen the message would cover whatever window of ours stands there,
// often the list it reports on: it goes just below those windows, or just above them, where the
// screen has room. Over a window that leaves neither (one that fills the screen) it sits on the
// window's own foot, its bar of buttons, rather than on the rows above it.
QRect clearOfOurWindows(const QRect& place, const QRect& visible, const QWidget* panel) {
    std::vector<QRect> windows;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == panel || !top->isVisible() || top->isMinimized()) continue;
        if (top->windowType() != Qt::Window && top->windowType() != Qt::Dialog) continue;
        windows.push_back(top->frameGeometry());
    }
    const auto clear = [&](const QRect& r) {
        return visible.contains(r) &&
               std::none_of(windows.begin(), windows.end(), [&](const QRect& w) { return w.intersects(r); });
    };
    if (clear(place)) return place;
    int bottom = place.top(), top = place.bottom();
    for (const QRect& w : windows)
        if (w.intersects(place)) {
            bottom = std::max(bottom, w.bottom());
            top = std::min(top, w.top());
        }
    constexpr int kGap = 8;
    const QRect below = place.translated(0, bottom + 1 + kGap - place.top());
    const QRect above = place.translated(0, top - kGap - 1 - place.bottom());
    if (clear(below)) return below;
    if (clear(above)) return above;
    const QRect foot = place.translated(0, bottom - kGap - place.bottom());
    return visible.contains(foot) ? foot : place;
}

QScreen* screenUnderPointer() {
    const QPoint pointer = QCursor::pos();
    for (QScreen* s : QGuiApplication::screens())
        if (s->geometry().contains(pointer)) return s;
    return QGuiApplication::primaryScreen();
}

}  // namespace

HUD::HUD() {
    isEnabled = [] { return DefaultsStore::standard().boolValue(QStringLiteral("showHUD")).value_or(true); };
    m_hideWork.setSingleShot(true);
    m_hideWork.setInterval(kStayMs);
    connect(&m_hideWork, &QTimer::timeout, this, [this] { hide(); });
    m_replace.setSingleShot(true);
    connect(&m_replace, &QTimer::timeout, this, [this] { placeAgain(); });
    showsAsNotification = [] {
        if (!onWayland()) return false;
        const auto notifications = Platform::services().notifications;
        return notifications && notifications->isAvailable();
    };
}

HUD::~HUD() { delete m_panel; }

HUD& HUD::shared() {
    static HUD* s = new HUD;  // lives until the process ends
    return *s;
}

QWidget* HUD::panel() const { return m_panel; }

int HUD::stayMs(Stay stay) {
    switch (stay) {
        case Stay::brief: return kStayMs;
        case Stay::result: return kResultStayMs;
        case Stay::failure: return kFailureStayMs;
    }
    return kStayMs;
}

int HUD::stayMs(Stay stay, const QString& message, const std::optional<QString>& detail) {
    const qint64 characters = message.simplified().size() + (detail ? detail->simplified().size() : 0);
    const qint64 reading = kReadingStartMs + characters * kReadingMsPerCharacter;
    return int(std::max<qint64>(stayMs(stay), std::min<qint64>(reading, kLongestStayMs)));
}

void HUD::present(const QString& message, const QString& symbol, const std::optional<QString>& detail,
                  Stay stay) {
    if (isEnabled && !isEnabled()) return;
    m_message = message;
    m_symbol = symbol;
    m_detail = detail;

    if (showsAsNotification && showsAsNotification()) {
        if (m_panel && m_panel->isVisible()) m_panel->hide();
        m_hideWork.stop();
        ++m_generation;
        Platform::Notifications::Request request;
        request.identifier = QString::fromLatin1(kNotificationIdentifier);
        request.title = message;
        request.body = detail.value_or(QString());
        request.transient = true;
        request.expireMs = stayMs(stay, message, detail) + kFadeInMs + kFadeOutMs;
        Platform::services().notifications->post(request);
        return;
    }

    if (!m_panel) {
        // WORKAROUND: a Wayland client's tooltip is a popup of one of its own windows, and the HUD
        // shows while none of ours is open: there it is a window of its own (used only where no
        // notification service draws the message).
        const bool wayland = onWayland();
        m_panel = new QWidget(nullptr, (wayland ? Qt::Window : Qt::ToolTip) | Qt::FramelessWindowHint |
                                           Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                                           Qt::WindowTransparentForInput);
        m_panel->setObjectName(QStringLiteral("hudPanel"));
        m_panel->setWindowTitle(QStringLiteral("Quillmar notice"));
        m_panel->setAttribute(Qt::WA_TranslucentBackground);
        m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
        m_panel->setAttribute(Qt::WA_TransparentForMouseEvents);
        Platform::OverlayWindow::makeOverlay(m_panel);
    }
    // The new message replaces the old one's view at once: the window's shape is taken from
    // what it paints, and an old view left until later would widen it with a capsule that is
    // no longer drawn (black without a compositor).
    for (QWidget* old : m_panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    auto* view = new HUDView(message, symbol, detail, m_panel);
    const QSize size = view->sizeHint();
    view->setGeometry(0, 0, size.width(), size.height());
    view->show();

    if (QScreen* screen = screenUnderPointer()) {
        const QRectF visible = Platform::flipped(QRectF(screen->availableGeometry()));
        const QRectF frame(visible.center().x() - size.width() * 0.5, visible.y() + visible.height() * 0.16,
                           size.width(), size.height());
        m_wanted = Platform::flipped(frame).toRect();
        m_area = screen->availableGeometry();
        Platform::OverlayWindow::place(m_panel, clearOfOurWindows(m_wanted, m_area, m_panel));
        // A window of ours that opens (or is placed by the window manager) while the message
        // shows, such as the editor that comes with a saved recording, moves it aside too.
        qApp->installEventFilter(this);
    } else {
        m_wanted = QRect();
        Platform::OverlayWindow::place(m_panel, QRect(m_panel->pos(), size));
    }
    // A message of the same size draws a new shape too.
    if (m_panel->isVisible()) WindowShape::refresh(m_panel);

    m_hideWork.stop();
    ++m_generation;
    if (!m_panel->isVisible() && !onWayland()) m_panel->setWindowOpacity(0.0);
    m_panel->show();
    m_panel->raise();
    animateOpacity(1.0, kFadeInMs, true, {});
    m_hideWork.start(stayMs(stay, message, detail));
    Q_EMIT shown();
}

bool HUD::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) && watched != m_panel &&
        watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow() && !m_replace.isActive())
        m_replace.start(0);  // once the window manager's moves of the moment are in
    return QObject::eventFilter(watched, event);
}

void HUD::placeAgain() {
    if (!m_panel || !m_panel->isVisible() || m_wanted.isNull()) {
        qApp->removeEventFilter(this);
        return;
    }
    const QRect to = clearOfOurWindows(m_wanted, m_area, m_panel);
    if (to != m_panel->geometry()) Platform::OverlayWindow::place(m_panel, to);
}

void HUD::dismissNow() {
    m_hideWork.stop();
    ++m_generation;  // a fade or a hide on its way belongs to the message that went
    if (QVariantAnimation* fade = fadeAnimation()) fade->stop();
    if (m_panel) m_panel->hide();
    qApp->removeEventFilter(this);
}

void HUD::hide() {
    if (!m_panel) return;
    const qint64 g = m_generation;
    QPointer<QWidget> panel = m_panel;
    animateOpacity(0.0, kFadeOutMs, false, [this, g, panel] {
        // Ordered out after the fade's last frame, in the next turn of the event
        // loop; a message that arrived by then owns the panel.
        QMetaObject::invokeMethod(
            this,
            [this, g, panel] {
                if (panel && m_generation == g) {
                    panel->hide();
                    qApp->removeEventFilter(this);
                }
            },
            Qt::QueuedConnection);
    });
}

void HUD::animateOpacity(double to, int ms, bool easeOut, std::function<void()> done) {
    if (m_fade) m_fade->stop();
    // A Wayland window's opacity is the compositor's alone (and asking logs a warning each frame).
    if (onWayland()) {
        if (done) done();
        return;
    }
    auto* fade = new QVariantAnimation(this);
    fade->setStartValue(m_panel->windowOpacity());
    fade->setEndValue(to);
    fade->setDuration(ms);
    fade->setEasingCurve(easeOut ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    QPointer<QWidget> panel = m_panel;
    connect(fade, &QVariantAnimation::valueChanged, this, [panel](const QVariant& v) {
        if (panel) panel->setWindowOpacity(v.toDouble());
    });
    connect(fade, &QVariantAnimation::finished, this, [done = std::move(done)] {
        if (done) done();
    });
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

QVariantAnimation* HUD::fadeAnimation() const { return m_fade.data(); }

}  // namespace quillmar
