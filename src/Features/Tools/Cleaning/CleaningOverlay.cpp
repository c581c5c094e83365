#include "Features/Tools/Cleaning/CleaningOverlay.h"

#include "Core/Format.h"
#include "Design/Theme.h"
#include "Features/Tools/Cleaning/CleaningMode.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillmar {

CleaningPanel::CleaningPanel(CleaningMode& mode, ToolsSettings::CleaningStyle style, bool primary)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint),
      m_mode(mode),
      m_style(style),
      m_primary(primary) {
    setObjectName(u"cleaningPanel"_s);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, style == ToolsSettings::CleaningStyle::indicator);
    connect(&mode, &CleaningMode::changed, this, qOverload<>(&QWidget::update));
}

QString CleaningPanel::title() const {
    return m_mode.phase() == CleaningMode::Phase::releasing ? u"Unlocked"_s : u"Keyboard locked"_s;
}

QString CleaningPanel::subtitle() const {
    switch (m_mode.phase()) {
        case CleaningMode::Phase::preparing: return u"Let go of the keys…"_s;
        case CleaningMode::Phase::releasing: return u"Let go of the keys to get back to work."_s;
        default: break;
    }
    return m_mode.locksPointer() ? u"Keys, clicks and the trackpad are off. Wipe away."_s
                                 : u"Keys are off. Wipe away."_s;
}

QString CleaningPanel::holdHint() const {
    return u"Hold %1 for %2 seconds to unlock"_s.arg(m_mode.combo().shownLabel())
        .arg(int(CleaningMode::kHoldSeconds));
}

bool CleaningPanel::offersUnlock() const {
    return !m_mode.locksPointer() && m_mode.phase() != CleaningMode::Phase::releasing;
}

QRectF CleaningPanel::unlockButtonRect() const {
    if (m_style == ToolsSettings::CleaningStyle::indicator)
        return QRectF(width() - 28 - 90, height() / 2.0 - 18, 90, 36);
    return QRectF(width() / 2.0 - 100, height() / 2.0 + 150, 200, 52);
}

void CleaningPanel::paintCountdown(QPainter& p, const QRectF& box, const QColor& ink) const {
    const QColor accent = Theme::accent(m_style == ToolsSettings::CleaningStyle::black || Theme::isDark());
    double remaining = m_mode.endsAt() ? m_mode.now().msecsTo(*m_mode.endsAt()) / 1000.0 : 0;
    remaining = std::max(remaining, 0.0);
    const int limit = ToolsSettings::shared().cleaningLimit.get();
    const double fraction = std::max(limit >= 1 ? remaining / limit : remaining, 0.001);
    const double line = box.width() > 60 ? 5 : 3.5;
    const QRectF ring = box.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    QColor track = ink;
    track.setAlphaF(0.12);
    p.setPen(QPen(track, line, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    p.setPen(QPen(accent, line, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(ring, 90 * 16, -int(std::min(fraction, 1.0) * 360 * 16));
    QColor text = ink;
    text.setAlphaF(0.85);
    p.setPen(text);
    p.setFont(Theme::font(box.width() * 0.22, QFont::DemiBold));
    p.drawText(box, Qt::AlignCenter, Format::countdown(remaining));
}

void CleaningPanel::paintHoldBar(QPainter& p, const QRectF& bar, const QColor& ink) const {
    QColor track = ink;
    track.setAlphaF(0.2);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(bar, 2, 2);
    // The black screen is dark whatever the desktop's appearance.
    p.setBrush(Theme::accent(m_style == ToolsSettings::CleaningStyle::black || Theme::isDark()));
    p.drawRoundedRect(QRectF(bar.topLeft(), QSizeF(bar.width() * m_mode.holdProgress(), bar.height())), 2, 2);
}

void CleaningPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_style == ToolsSettings::CleaningStyle::indicator) {
        const bool dark = Theme::isDark();
        const QRectF card = QRectF(rect()).adjusted(10, 10, -10, -10);
        QPainterPath path;
        path.addRoundedRect(card, 26, 26);
        QColor glass = dark ? QColor(40, 40, 44, 235) : QColor(250, 250, 252, 240);
        p.fillPath(path, glass);
        const QColor ink = Theme::label();
        paintCountdown(p, QRectF(card.left() + 18, card.center().y() - 22, 44, 44), ink);
        const double x = card.left() + 18 + 44 + 14;
        p.setPen(ink);
        p.setFont(Theme::font(14, QFont::DemiBold));
        p.drawText(QPointF(x, card.center().y() - 8), title());
        QColor hint = ink;
        hint.setAlphaF(0.55);
        p.setPen(hint);
        p.setFont(Theme::font(11));
        // The hint wraps onto a second line rather than run under the Unlock button.
        const double right = offersUnlock() ? unlockButtonRect().left() - 10 : card.right() - 18;
        p.drawText(QRectF(x, card.center().y() - 2, right - x, 30),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, holdHint());
        if (m_mode.holdProgress() > 0) paintHoldBar(p, QRectF(x, card.center().y() + 30, 160, 4), ink);
    } else {
        p.fillRect(rect(), Qt::black);
        const QColor white(255, 255, 255);
        if (!m_primary) {
            p.setPen(QColor(255, 255, 255, 77));
            p.setFont(Theme::font(15, QFont::Medium));
            p.drawText(rect(), Qt::AlignCenter, u"Keyboard locked"_s);
            return;
        }
        const QPointF c = rect().center();
        paintCountdown(p, QRectF(c.x() - 66, c.y() - 200, 132, 132), white);
        p.setPen(QColor(255, 255, 255, 235));
        p.setFont(Theme::font(30, QFont::DemiBold));
        p.drawText(QRectF(0, c.y() - 50, width(), 40), Qt::AlignCenter, title());
        p.setPen(QColor(255, 255, 255, 128));
        p.setFont(Theme::font(15));
        p.drawText(QRectF(40, c.y() - 6, width() - 80, 24), Qt::AlignCenter | Qt::TextWordWrap, subtitle());
        p.setPen(QColor(255, 255, 255, 140));
        p.setFont(Theme::font(13));
        p.drawText(QRectF(0, c.y() + 50, width(), 22), Qt::AlignCenter, holdHint());
        paintHoldBar(p, QRectF(c.x() - 110, c.y() + 82, 220, 4), white);
    }
    if (offersUnlock()) {
        const QRectF button = unlockButtonRect();
        p.setPen(QPen(QColor(255, 255, 255, 60), 1));
        p.setBrush(m_style == ToolsSettings::CleaningStyle::indicator ? Theme::accent()
                                                                      : QColor(255, 255, 255, 40));
        p.drawRoundedRect(button, button.height() / 2, button.height() / 2);
        p.setPen(m_style == ToolsSettings::CleaningStyle::indicator ? Theme::onAccent() : QColor(Qt::white));
        p.setFont(Theme::font(m_style == ToolsSettings::CleaningStyle::indicator ? 13 : 17, QFont::DemiBold));
        p.drawText(button, Qt::AlignCenter, u"Unlock"_s);
    }
}

void CleaningPanel::mousePressEvent(QMouseEvent* event) {
    if (offersUnlock() && unlockButtonRect().contains(event->position())) {
        m_mode.end(CleaningMode::EndReason::unlocked);
        return;
    }
    QWidget::mousePressEvent(event);
}

CleaningOverlay::CleaningOverlay(CleaningMode& mode) : m_mode(mode) {}

CleaningOverlay::~CleaningOverlay() {
    for (auto& [key, panel] : m_panels) delete panel.data();
}

void CleaningOverlay::show(ToolsSettings::CleaningStyle style) {
    m_style = style;
    m_shown = true;
    if (m_screenWatch.empty()) {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (app) {
            const auto again = [this] { rebuild(); };
            m_screenWatch.push_back(connect(app, &QGuiApplication::screenAdded, this, again));
            m_screenWatch.push_back(connect(app, &QGuiApplication::screenRemoved, this, again));
        }
    }
    if (!m_repaint) {
        // The countdown redraws every second.
        m_repaint = new QTimer(this);
        m_repaint->setInterval(1000);
        connect(m_repaint, &QTimer::timeout, this, [this] {
            for (auto& [key, panel] : m_panels)
                if (panel) panel->update();
        });
    }
    m_repaint->start();
    rebuild();
}

void CleaningOverlay::hide() {
    m_shown = false;
    for (const auto& c : m_screenWatch) disconnect(c);
    m_screenWatch.clear();
    if (m_repaint) m_repaint->stop();
    for (auto& [key, panel] : m_panels) delete panel.data();
    m_panels.clear();
}

std::vector<CleaningPanel*> CleaningOverlay::panels() const {
    std::vector<CleaningPanel*> out;
    for (const auto& [key, panel] : m_panels)
        if (panel) out.push_back(panel);
    return out;
}

void CleaningOverlay::rebuild() {
    if (!m_shown) return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::screenAt(QCursor::pos());
    if (!primary) primary = QGuiApplication::primaryScreen();
    struct Wanted {
        QRect frame;
        bool primary;
    };
    std::map<QString, Wanted> wanted;
    const auto key = [](const QRect& r) {
        return u"%1,%2,%3x%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    if (m_style == ToolsSettings::CleaningStyle::indicator) {
        if (primary) {
            const QRect area = primary->availableGeometry();
            const QRect frame(area.center().x() - 230, area.top() + 12, 460, 120);
            wanted[key(frame)] = {frame, true};
        }
    } else {
        for (QScreen* s : screens) wanted[key(s->geometry())] = {s->geometry(), s == primary};
    }
    for (auto it = m_panels.begin(); it != m_panels.end();) {
        const auto w = wanted.find(it->first);
        if (it->second && w != wanted.end() && it->second->geometry() == w->second.frame) {
            ++it;
            continue;
        }
        delete it->second.data();
        it = m_panels.erase(it);
    }
    for (const auto& [k, w] : wanted) {
        if (m_panels.count(k)) continue;
        auto* panel = new CleaningPanel(m_mode, m_style, w.primary);
        panel->setGeometry(w.frame);
        panel->show();
        panel->raise();
        m_panels[k] = panel;
    }
}

}  // namespace quillmar
