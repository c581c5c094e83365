#include "Features/Mixer/LevelMeterView.h"

#include "Core/Format.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Sound/InputLevelMeter.h"

#include <QPainter>

#include <cmath>

namespace quillmar {

LevelMeterView::LevelMeterView(InputLevelMeter& meter, int segments, QWidget* parent)
    : QWidget(parent), m_meter(meter), m_segments(segments) {
    setAccessibleName(QStringLiteral("Input level"));
    m_unavailable = new TextLabel(QStringLiteral("Not available for this microphone"), Theme::rowSubtitle(),
                                  TextStyle::secondary, this);
    m_unavailable->setObjectName(QStringLiteral("mic.meterUnavailable"));
    m_unavailable->hide();
    connect(&m_meter, &InputLevelMeter::changed, this, &LevelMeterView::refresh);
    refresh();
}

bool LevelMeterView::isLit(int i, int segments, double level, double peakHold, bool muted) {
    if (muted) return false;
    const int lit = int(std::lround(level * segments));
    const int peak = int(std::floor(segments * peakHold));
    return i < lit || (i == peak && peak >= 1);
}

int LevelMeterView::colorRole(int i, int segments) {
    if (i < segments - 5) return 0;
    return i < segments - 2 ? 1 : 2;
}

QSize LevelMeterView::sizeHint() const {
    return m_unavailable->isVisible() ? m_unavailable->sizeHint()
                                      : QSize(int(std::ceil(m_segments * 7.5 - 2.5)), 14);
}

void LevelMeterView::setMuted(bool muted) {
    if (muted == m_muted) return;
    m_muted = muted;
    refresh();
}

void LevelMeterView::refresh() {
    const bool unavailable = m_meter.isUnavailable();
    if (unavailable != m_unavailable->isVisible()) {
        m_unavailable->setVisible(unavailable);
        m_unavailable->adjustSize();
        updateGeometry();
    }
    setAccessibleDescription(m_muted ? QStringLiteral("Muted") : Format::percent(m_meter.level()));
    update();
}

void LevelMeterView::paintEvent(QPaintEvent*) {
    if (m_meter.isUnavailable()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double y = (height() - 12) / 2.0;
    const QColor roles[] = {Theme::accent(), Theme::orange(), Theme::red()};
    for (int i = 0; i < m_segments; ++i) {
        const QRectF capsule(i * 7.5, y, 5, 12);
        const bool lit = isLit(i, m_segments, m_meter.level(), m_meter.peakHold(), m_muted);
        p.fillPath(Theme::capsule(capsule), lit ? roles[colorRole(i, m_segments)] : Theme::primary(0.1));
    }
}

void LevelMeterView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_meter.startIfAllowed();
}

void LevelMeterView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_meter.stop();
}

}  // namespace quillmar
