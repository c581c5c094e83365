#include "Features/Displays/BrightnessOSD.h"
#include "Platform/WindowOpacity.h"

#include "Core/Format.h"
#include "Core/HUD.h"
#include "Design/Motion.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Design/WindowGlass.h"
#include "Features/Displays/DisplayPreferences.h"
#include "Platform/X11/OverlayWindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace quillmar {

std::vector<double> BrightnessSegments::fills(double level, int count) {
    if (count <= 0) return {};
    if (std::isnan(level)) level = 0;
    level = std::clamp(level, 0.0, 1.0);
    double b = count * level;
    if (level > 0 && b <= 0.25) b = 0.25;
    std::vector<double> out;
    for (int i = 0; i < count; ++i) out.push_back(std::clamp(b - i, 0.0, 1.0));
    return out;
}

BrightnessOSD& BrightnessOSD::shared() {
    static BrightnessOSD* s = new BrightnessOSD;  // lives for the process, like the system's own
    return *s;
}

BrightnessOSD::BrightnessOSD()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput),
      m_shownLevel(new SpringValue(0, Motion::quick(), this)),
      m_symbolSwap(new SpringValue(1, Motion::quick(), this)) {
    connect(m_shownLevel, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_symbolSwap, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    setObjectName(QStringLiteral("brightnessOSD"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(300, 76);
    Platform::OverlayWindow::makeOverlay(this);
    // One notice at a time where both stand: a message that comes takes the capsule's place.
    connect(&HUD::shared(), &HUD::shown, this, [this] {
        if (!isVisible()) return;
        m_hide.stop();
        ++m_generation;
        if (m_fade) m_fade->stop();
        hide();
    });
    m_hide.setSingleShot(true);
    m_hide.setInterval(1100);
    connect(&m_hide, &QTimer::timeout, this, &BrightnessOSD::fadeOut);
}

void BrightnessOSD::animateOpacity(double to, int ms) {
    if (m_fade) m_fade->stop();
    auto* a = new QVariantAnimation(this);
    a->setStartValue(Platform::WindowOpacity::of(this));
    a->setEndValue(to);
    a->setDuration(ms);
    a->setEasingCurve(to > Platform::WindowOpacity::of(this) ? QEasingCurve::OutCubic
                                                             : QEasingCurve::InCubic);
    connect(a, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { Platform::WindowOpacity::set(this, v.toDouble()); });
    m_fade = a;
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void BrightnessOSD::show(double level, const QString& title, const QString& symbol, QScreen* screen) {
    if (!DisplayPreferences::shared().showsBrightnessHUD.get()) return;
    const bool shown = isVisible() && Platform::WindowOpacity::of(this) > 0;
    m_level = level;
    m_title = title;
    if (symbol != m_symbol) {
        m_oldSymbol = m_symbol;
        m_symbol = symbol;
        m_symbolSwap->replay(shown);
    }
    m_shownLevel->moveTo(level, shown);
    update();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // 16 % of the height above the bottom edge, centred.
        move(area.center().x() - 150, area.bottom() - int(area.height() * 0.16) - height());
    }
    HUD::shared().dismissNow();  // and the capsule takes a message's place
    m_hide.stop();
    ++m_generation;
    if (!isVisible() || Platform::WindowOpacity::of(this) < 1) {
        if (!isVisible()) Platform::WindowOpacity::set(this, 0);
        QWidget::show();
        raise();
        animateOpacity(1, 180);
    }
    m_hide.start();
}

void BrightnessOSD::fadeOut() {
    const int generation = m_generation;
    animateOpacity(0, 140);
    connect(m_fade, &QVariantAnimation::finished, this, [this, generation] {
        // A press during the fade took over: the capsule stays.
        if (generation == m_generation) hide();
    });
}

void BrightnessOSD::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(14, 6, -14, -6);
    WindowGlass::paint(p, capsule, capsule.height() / 2, true, WindowGlass::Material::regular,
                       Theme::isDark());
    const QRectF content = capsule.adjusted(18, 12, -18, -12);
    const QPointF symbolAt(content.left(), content.center().y() - 11);
    const double swap = std::clamp(m_symbolSwap->value(), 0.0, 1.0);
    if (swap < 1 && !m_oldSymbol.isEmpty()) {
        p.setOpacity(1 - swap);
        p.drawPixmap(symbolAt, Symbols::pixmap(m_oldSymbol, 22, Theme::accent(), devicePixelRatioF()));
    }
    p.setOpacity(swap);
    p.drawPixmap(symbolAt, Symbols::pixmap(m_symbol, 22, Theme::accent(), devicePixelRatioF()));
    p.setOpacity(1);
    const double x = content.left() + 26 + 12;
    const double width = content.right() - x;
    p.setPen(Theme::label());
    p.setFont(Theme::font(13, QFont::DemiBold));
    const QRectF titleRect(x, content.top(), width - 46, 20);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(m_title, Qt::ElideRight, int(titleRect.width())));
    p.setPen(Theme::secondaryLabel());
    p.setFont(Theme::font(12, QFont::DemiBold, Theme::Design::rounded));
    p.drawText(QRectF(x + width - 46, content.top(), 46, 20), Qt::AlignRight | Qt::AlignVCenter,
               Format::percent(m_level));
    const std::vector<double> fills = BrightnessSegments::fills(m_shownLevel->value(), 16);
    const double gap = 2.5, segment = (width - gap * 15) / 16, top = content.top() + 27;
    for (int i = 0; i < 16; ++i) {
        const QRectF cell(x + i * (segment + gap), top, segment, 6);
        QPainterPath path;
        path.addRoundedRect(cell, 1.5, 1.5);
        p.fillPath(path, Theme::primary(0.12));
        if (fills[size_t(i)] > 0) {
            QPainterPath filled;
            filled.addRoundedRect(QRectF(cell.topLeft(), QSizeF(cell.width() * fills[size_t(i)], 6)), 1.5,
                                  1.5);
            p.fillPath(filled, Theme::primary(0.85));
        }
    }
}

}  // namespace quillmar
