#include "Features/QuitApps/ProtectionHUD.h"

#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Design/WindowGlass.h"
#include "Design/WindowShape.h"
#include "Features/WindowLayout/OverlayPanel.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCoordinates.h"
#include "Platform/WindowServer/WindowServer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

// ---- model

void ProtectionHUDModel::setMessage(const QString& v) {
    if (v == m_message) return;
    m_message = v;
    Q_EMIT changed();
}
void ProtectionHUDModel::setKeys(const QString& v) {
    if (v == m_keys) return;
    m_keys = v;
    Q_EMIT changed();
}
void ProtectionHUDModel::setIcon(const QIcon& v) {
    if (v.cacheKey() == m_icon.cacheKey()) return;
    m_icon = v;
    Q_EMIT changed();
}
void ProtectionHUDModel::setStyle(Style v) {
    if (v == m_style) return;
    m_style = v;
    Q_EMIT changed();
}
void ProtectionHUDModel::setDone(bool v) {
    if (v == m_done) return;
    m_done = v;
    Q_EMIT changed();
}
void ProtectionHUDModel::setDuration(double v) {
    if (v == m_duration) return;
    m_duration = v;
    Q_EMIT changed();
}
void ProtectionHUDModel::setStartedAt(qint64 v) {
    if (v == m_startedAt) return;
    m_startedAt = v;
    Q_EMIT changed();
}

double ProtectionHUDModel::progress(qint64 nowMs) const {
    if (m_done) return 1;
    const double elapsed = double(nowMs - m_startedAt) / 1000.0;
    return std::clamp(elapsed / std::max(m_duration, 0.05), 0.0, 1.0);
}

// ---- view

namespace {

constexpr double kIconBox = 38;
constexpr double kSpacing = 12;

/// The capsule: the application's icon (with the hold ring over it) and two lines.
class ProtectionHUDView : public QWidget {
public:
    explicit ProtectionHUDView(ProtectionHUDModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
        setObjectName(u"protectionHUDView"_s);
        setAttribute(Qt::WA_TranslucentBackground);
        m_frames.setInterval(16);
        connect(&m_frames, &QTimer::timeout, this, [this] { update(); });
        connect(&m_model, &ProtectionHUDModel::changed, this, [this] {
            syncFrames();
            refit();
            update();
        });
    }

    /// The capsule in the view's coordinates, centred.
    QRectF capsule() const {
        const QFont messageFont = Theme::font(14, QFont::DemiBold);
        const QFont keysFont = Theme::font(11, QFont::Medium, Theme::Design::rounded);
        const double textW = std::max(QFontMetricsF(messageFont).horizontalAdvance(m_model.message()),
                                      QFontMetricsF(keysFont).horizontalAdvance(m_model.keys()));
        const double textH = QFontMetricsF(messageFont).height() + 1 + QFontMetricsF(keysFont).height();
        const double w = std::min(double(width()), 12 + kIconBox + kSpacing + std::ceil(textW) + 20);
        const double h = std::min(double(height()), std::max(kIconBox, textH) + 18);
        return QRectF((width() - w) / 2, (height() - h) / 2, w, h);
    }

protected:
    void resizeEvent(QResizeEvent*) override { refit(); }
    void showEvent(QShowEvent*) override { syncFrames(); }
    void hideEvent(QHideEvent*) override { m_frames.stop(); }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF c = capsule();
        WindowGlass::paint(p, c, c.height() / 2, false, WindowGlass::Material::regular, Theme::isDark());
        const QRectF box(c.left() + 12, c.center().y() - kIconBox / 2, kIconBox, kIconBox);
        if (!m_model.icon().isNull()) {
            const QRectF iconRect(box.center() - QPointF(13, 13), QSizeF(26, 26));
            m_model.icon().paint(&p, iconRect.toAlignedRect());
        } else {
            Symbols::paint(p, box, u"hand.raised.fill"_s, Theme::accent(), 16);
        }
        if (m_model.style() == ProtectionHUDModel::Style::hold) {
            const QRectF ring = box.adjusted(1.5, 1.5, -1.5, -1.5);
            p.setPen(QPen(Theme::primary(0.12), 3));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(ring);
            const double progress = m_model.progress(QDateTime::currentMSecsSinceEpoch());
            QPen arc(Theme::accent(), 3);
            arc.setCapStyle(Qt::RoundCap);
            p.setPen(arc);
            // From the top, clockwise.
            p.drawArc(ring, 90 * 16, -int(std::lround(progress * 360 * 16)));
        }
        const QFont messageFont = Theme::font(14, QFont::DemiBold);
        const QFont keysFont = Theme::font(11, QFont::Medium, Theme::Design::rounded);
        const double mh = QFontMetricsF(messageFont).height();
        const double kh = QFontMetricsF(keysFont).height();
        const double left = box.right() + kSpacing;
        const double top = c.center().y() - (mh + 1 + kh) / 2;
        p.setFont(messageFont);
        p.setPen(Theme::label());
        p.drawText(QRectF(left, top, c.right() - 20 - left, mh), Qt::AlignLeft | Qt::AlignVCenter,
                   m_model.message());
        p.setFont(keysFont);
        p.setPen(Theme::secondaryLabel());
        p.drawText(QRectF(left, top + mh + 1, c.right() - 20 - left, kh), Qt::AlignLeft | Qt::AlignVCenter,
                   m_model.keys());
    }

private:
    /// The capsule follows the message, the window's size stays: its shape is cut again.
    void refit() { WindowShape::refresh(window()); }

    void syncFrames() {
        const bool animate =
            isVisible() && m_model.style() == ProtectionHUDModel::Style::hold && !m_model.done();
        if (animate && !m_frames.isActive()) m_frames.start();
        if (!animate) m_frames.stop();
    }

    ProtectionHUDModel& m_model;
    QTimer m_frames;
};

}  // namespace

// ---- display

ProtectionHUD& ProtectionHUD::shared() {
    static auto* hud = new ProtectionHUD;
    return *hud;
}

ProtectionHUD::ProtectionHUD() {
    m_hideWork.setSingleShot(true);
    m_hideWork.setTimerType(Qt::PreciseTimer);
    connect(&m_hideWork, &QTimer::timeout, this, [this] {
        if (m_panel) m_panel->fadeOut();
    });
}

OverlayPanel* ProtectionHUD::panel() const { return m_panel; }

bool ProtectionHUD::isVisible() const { return m_panel && m_panel->isVisible(); }

QRectF ProtectionHUD::frameIn(const QRectF& v) {
    return QRectF(v.center().x() - 260, v.top() + 0.16 * v.height() - 20, 520, 120);
}

void ProtectionHUD::setContent(const QString& message, const Platform::AppRef& app, const QString& keys) {
    m_model.setMessage(message);
    m_model.setKeys(keys);
    m_model.setIcon(app ? Platform::services().workspace->icon(app) : QIcon());
}

void ProtectionHUD::showHold(const QString& message, const Platform::AppRef& app, const QString& keys,
                             double duration) {
    setContent(message, app, keys);
    m_model.setStyle(ProtectionHUDModel::Style::hold);
    m_model.setDone(false);
    m_model.setDuration(duration);
    m_model.setStartedAt(QDateTime::currentMSecsSinceEpoch());
    present(std::nullopt);
}

void ProtectionHUD::showHint(const QString& message, const Platform::AppRef& app, const QString& keys,
                             double autoHideAfter) {
    setContent(message, app, keys);
    m_model.setStyle(ProtectionHUDModel::Style::hint);
    m_model.setDone(false);
    present(autoHideAfter);
}

void ProtectionHUD::confirm() {
    if (!isVisible()) return;
    m_model.setDone(true);
    scheduleHide(kConfirmHide);
}

void ProtectionHUD::cancel(const std::optional<QString>& reminder) {
    if (!isVisible()) return;
    if (!reminder) {
        hide();
        return;
    }
    m_model.setMessage(*reminder);
    m_model.setStyle(ProtectionHUDModel::Style::hint);
    scheduleHide(kReminderHide);
}

void ProtectionHUD::hide() { scheduleHide(0); }

void ProtectionHUD::scheduleHide(double seconds) { m_hideWork.start(int(std::lround(seconds * 1000))); }

void ProtectionHUD::present(std::optional<double> autoHideAfter) {
    m_hideWork.stop();
    if (!m_panel) {
        m_panel = new OverlayPanel(OverlayPanel::Level::status, false);
        m_panel->setObjectName(u"protectionHUD"_s);
        m_view = new ProtectionHUDView(m_model, m_panel);
        WindowShape::setOutline(m_panel, [view = QPointer<QWidget>(m_view)] {
            if (!view) return QPainterPath();
            const QRectF c = static_cast<ProtectionHUDView*>(view.data())->capsule();
            return Theme::continuousRect(c.translated(view->pos()), c.height() / 2);
        });
    }
    auto* view = static_cast<ProtectionHUDView*>(m_view);
    // In Qt's screen under the pointer: the window server's count the X server's pixels.
    if (const std::optional<QRectF> visible = Platform::visibleFrameAt(Platform::pointerLocation())) {
        m_panel->setGeometry(Platform::flipped(frameIn(*visible)).toRect());
        view->setGeometry(m_panel->rect());
    }
    m_panel->fadeIn();
    view->update();
    if (autoHideAfter) scheduleHide(*autoHideAfter);
}

}  // namespace quillmar
