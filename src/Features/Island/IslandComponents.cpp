#include "Features/Island/IslandComponents.h"

#include "Design/BoxLayout.h"
#include "Design/Motion.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Features/Timer/CountdownTimer.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmar {

QColor IslandColors::accent() { return QColor(255, 255, 255); }
QColor IslandColors::secondary() { return white(0.58); }
QColor IslandColors::tertiary() { return white(0.38); }
QColor IslandColors::white(double opacity) {
    QColor c(255, 255, 255);
    c.setAlphaF(float(opacity));
    return c;
}

QFont islandFont(double size, QFont::Weight weight, bool rounded) {
    return Theme::font(size, weight, rounded ? Theme::Design::rounded : Theme::Design::standard);
}

QWidget* islandTileStrip(QWidget* strip, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    scroll->setWidget(strip);
    scroll->setFixedHeight(strip->sizeHint().height());
    return scroll;
}

QLabel* islandLabel(const QString& text, double size, QFont::Weight weight, const QColor& color,
                    QWidget* parent, bool rounded) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(islandFont(size, weight, rounded));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

void IslandRing::paint(QPainter& p, const QRectF& rect, double progress, const QColor& color,
                       double lineWidth) {
    const double clamped = std::max(0.001, std::min(progress, 1.0));
    const double side = std::min(rect.width(), rect.height()) - lineWidth;
    const QRectF r(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(IslandColors::white(0.16), lineWidth, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(r);
    p.setPen(QPen(color, lineWidth, Qt::SolidLine, Qt::RoundCap));
    // From the top, clockwise.
    p.drawArc(r, 90 * 16, -int(std::round(clamped * 360 * 16)));
    p.restore();
}

IslandTimerRing::IslandTimerRing(CountdownTimer& timer, int side, double lineWidth, QWidget* parent)
    : QWidget(parent), m_timer(timer), m_lineWidth(lineWidth) {
    setFixedSize(side, side);
}

void IslandTimerRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double inset = m_lineWidth / 2;
    IslandRing::paint(p, QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_timer.progress(),
                      IslandColors::accent(), m_lineWidth);
    paintInside(p);
}

QString paintIslandLine(QPainter& p, const QRectF& rect, const QFont& font, const QColor& color,
                        const QString& text) {
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(0.0, rect.width()));
    p.setFont(font);
    p.setPen(color);
    p.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    return shown;
}

double paintIslandEventBar(QPainter& p, const QRectF& rect, const QColor& color, double width, double gap) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(rect.x(), rect.y() + 1, width, 30), width / 2, width / 2);
    return rect.x() + width + gap;
}

// --- times --------------------------------------------------------------------------

QString islandClockTime(const QTime& time, const QLocale& locale) {
    // Some locales (the C locale among them) give seconds even in their short format.
    static const QRegularExpression seconds(QStringLiteral(R"([.:]\s*ss?)"));
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(seconds);
    return locale.toString(time, format.trimmed());
}

// --- buttons ------------------------------------------------------------------------

IslandPillButton::IslandPillButton(QString title, QString symbol, bool prominent,
                                   std::function<void()> action, QWidget* parent)
    : PressableButton(0.95, false, 13, parent),
      m_title(std::move(title)),
      m_symbolName(std::move(symbol)),
      m_prominent(prominent) {
    setOnDarkSurface(true);
    setAction(std::move(action));
    setAccessibleName(m_title);
    setFixedHeight(26);
}

void IslandPillButton::setTitle(const QString& title) {
    if (title == m_title) return;
    m_title = title;
    setAccessibleName(title);
    updateGeometry();
    QWidget::update();
}

void IslandPillButton::setSymbolName(const QString& symbol) {
    if (symbol == m_symbolName) return;
    m_symbolName = symbol;
    updateGeometry();
    QWidget::update();
}

void IslandPillButton::setProminent(bool on) {
    if (on == m_prominent) return;
    m_prominent = on;
    QWidget::update();
}

QSize IslandPillButton::sizeHint() const {
    const QFontMetricsF fm(islandFont(12, QFont::DemiBold));
    double w = 24 + fm.horizontalAdvance(m_title);
    if (!m_symbolName.isEmpty()) w += 11 + 5;
    return QSize(int(std::ceil(w)), 26);
}

void IslandPillButton::paintLabel(QPainter& p, const QRectF& rect) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_prominent ? IslandColors::accent() : IslandColors::white(0.12));
    p.drawPath(Theme::capsule(rect));
    const QColor fg = m_prominent ? QColor(Qt::black) : QColor(Qt::white);
    const QFont font = islandFont(12, QFont::DemiBold);
    const QFontMetricsF fm(font);
    double contentWidth = fm.horizontalAdvance(m_title) + (m_symbolName.isEmpty() ? 0 : 16);
    double x = rect.center().x() - contentWidth / 2;
    if (!m_symbolName.isEmpty()) {
        Symbols::paint(p, QRectF(x, rect.center().y() - 6, 12, 12), m_symbolName, fg, 11);
        x += 16;
    }
    p.setFont(font);
    p.setPen(fg);
    p.drawText(QRectF(x, rect.y(), rect.right() - x, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
               m_title);
}

IslandChip::IslandChip(QString text, double fillOpacity, double padding, std::function<void()> action,
                       QWidget* parent)
    : PressableButton(0.92, false, 11, parent),
      m_text(std::move(text)),
      m_fill(fillOpacity),
      m_padding(padding) {
    setAction(std::move(action));
    setAccessibleName(m_text);
    setFixedSize(sizeHint());
}

QSize IslandChip::sizeHint() const {
    const QFontMetricsF fm(islandFont(11, QFont::DemiBold, true));
    return QSize(int(std::ceil(fm.horizontalAdvance(m_text) + 2 * m_padding)), 22);
}

void IslandChip::paintLabel(QPainter& p, const QRectF& rect) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(IslandColors::white(m_fill));
    p.drawPath(Theme::capsule(rect));
    p.setFont(islandFont(11, QFont::DemiBold, true));
    p.setPen(Qt::white);
    p.drawText(rect, Qt::AlignCenter, m_text);
}

IslandIconButton::IslandIconButton(QString symbol, double size, bool prominent, QString help,
                                   std::function<void()> action, QWidget* parent)
    : PressableButton(0.9, false, size / 2, parent),
      m_symbolName(std::move(symbol)),
      m_size(size),
      m_prominent(prominent) {
    setOnDarkSurface(true);
    setAction(std::move(action));
    setToolTip(help);
    setAccessibleName(help);
    setFixedSize(int(size), int(size));
}

void IslandIconButton::setSymbolName(const QString& symbol) {
    if (symbol == m_symbolName) return;
    m_symbolName = symbol;
    QWidget::update();
}

void IslandIconButton::paintLabel(QPainter& p, const QRectF& rect) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_prominent ? QColor(Qt::white) : IslandColors::white(0.1));
    p.drawEllipse(rect);
    const double glyph = 0.46 * m_size;
    Symbols::paint(
        p, QRectF(rect.center().x() - glyph / 2 - 1, rect.center().y() - glyph / 2 - 1, glyph + 2, glyph + 2),
        m_symbolName, m_prominent ? QColor(Qt::black) : IslandColors::white(0.92), glyph);
}

// --- message ------------------------------------------------------------------------

IslandMessage::IslandMessage(const QString& symbol, const QString& title, const QString& detail,
                             const QList<QWidget*>& actions, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget;
    column->setMaximumWidth(380);
    auto* layout = boxLayout<QVBoxLayout>(column, {}, 8);
    auto* icon = new QLabel;
    icon->setPixmap(Symbols::pixmap(symbol, 30, IslandColors::white(0.45), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("islandMessageTitle"));
    titleLabel->setFont(islandFont(14, QFont::DemiBold));
    titleLabel->setStyleSheet(QStringLiteral("color: white;"));
    titleLabel->setAlignment(Qt::AlignCenter);
    texts->addWidget(titleLabel);
    if (!detail.isEmpty()) {
        auto* detailLabel = new QLabel(detail);
        detailLabel->setObjectName(QStringLiteral("islandMessageDetail"));
        detailLabel->setFont(islandFont(11.5, QFont::Normal));
        detailLabel->setStyleSheet(QStringLiteral("color: rgba(255,255,255,140);"));
        detailLabel->setAlignment(Qt::AlignCenter);
        detailLabel->setWordWrap(true);
        // The centred column does not pass its height for a width on: the detail takes the
        // column's width where its one line needs it, and reserves the lines it wraps to there.
        const int width = std::min(380, QFontMetrics(detailLabel->font()).horizontalAdvance(detail) + 2);
        detailLabel->setMinimumWidth(width);
        detailLabel->setMinimumHeight(detailLabel->heightForWidth(width));
        texts->addWidget(detailLabel);
    }
    layout->addLayout(texts);
    if (!actions.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch();
        for (QWidget* a : actions) row->addWidget(a);
        row->addStretch();
        layout->addSpacing(2);
        layout->addLayout(row);
    }
    outer->addStretch();
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch();
}

// --- equalizer ----------------------------------------------------------------------

namespace {
constexpr double kRest[] = {0.35, 0.6, 0.45, 0.7, 0.4};
constexpr double kDurations[] = {0.52, 0.38, 0.61, 0.45, 0.57};
}  // namespace

IslandEqualizer::IslandEqualizer(QColor color, int barCount, QWidget* parent)
    : QWidget(parent), m_color(std::move(color)), m_bars(std::max(0, barCount)) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_frame = new QTimer(this);
    // Bars a few points tall read as smooth at 30 frames a second.
    m_frame->setTimerType(Qt::CoarseTimer);
    m_frame->setInterval(33);
    connect(m_frame, &QTimer::timeout, this, [this] { QWidget::update(); });
    m_clock.start();
}

void IslandEqualizer::update(const QColor& color, bool playing) {
    m_color = color;
    // While the user asks for less motion the bars stay still.
    const bool moving = playing && !Motion::reduceMotion();
    if (moving != m_playing) {
        m_playing = moving;
        if (m_playing && isVisible())
            m_frame->start();
        else
            m_frame->stop();
    }
    QWidget::update();
}

void IslandEqualizer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_playing) m_frame->start();
}

void IslandEqualizer::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_frame->stop();
}

double IslandEqualizer::barWidth(int bars, double width) {
    if (bars <= 0) return 0;
    return std::max(1.5, (width - 2.0 * (bars - 1)) / bars);
}

double IslandEqualizer::level(int index, double seconds, bool playing) {
    const int i = index % 5;
    if (!playing) return kRest[i];
    // From 0.25 to 1 and back, each half cycle lasting the bar's duration, offset per bar.
    const double t = seconds + index * 0.17;
    const double phase = std::fmod(t / kDurations[i], 2.0);
    const double x = phase < 1 ? phase : 2 - phase;
    const double eased = 0.5 - 0.5 * std::cos(M_PI * x);
    return 0.25 + 0.75 * eased;
}

void IslandEqualizer::paintBars(QPainter& p, const QRectF& rect, int bars, const QColor& color, bool playing,
                                double seconds) {
    if (bars <= 0) return;
    const double w = barWidth(bars, rect.width());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (int i = 0; i < bars; ++i) {
        const double h = rect.height() * level(i, seconds, playing);
        const double cx = rect.x() + i * (w + 2) + w / 2;
        p.drawRoundedRect(QRectF(cx - w / 2, rect.center().y() - h / 2, w, h), w / 2, w / 2);
    }
    p.restore();
}

void IslandEqualizer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintBars(p, rect(), m_bars, m_color, m_playing, m_clock.elapsed() / 1000.0);
}

}  // namespace quillmar
