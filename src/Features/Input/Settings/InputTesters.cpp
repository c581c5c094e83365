#include "Features/Input/Settings/InputTesters.h"

#include "Design/Charts.h"
#include "Design/Motion.h"
#include "Design/StatBlock.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Input/InputCoordinator.h"
#include "Features/Input/Logic/InputBasics.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QInputDevice>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

/// `none` before the first, then "Caught 1 <one>" or "Caught n <many>".
QString caughtCount(int caught, const QString& none, const QString& one, const QString& many) {
    if (caught == 0) return none;
    return u"Caught "_s + QString::number(caught) + u' ' + (caught == 1 ? one : many);
}

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

}  // namespace

// ---- ScrollTestArea

const QStringList& ScrollTestArea::lines() {
    static const QStringList list{
        u"The quick brown fox jumps over the lazy dog."_s,
        u"Every notch should feel like one even step."_s,
        u"Spin faster to cover more ground."_s,
        u"Hold your sideways key and the wheel moves across."_s,
        u"Trackpads keep their own natural feel."_s,
    };
    return list;
}

ScrollTestArea::ScrollTestArea(QWidget* parent) : QWidget(parent) {
    setObjectName(u"scrollTestArea"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto strip = [](QWidget* content, Qt::Orientation orientation) {
        auto* area = new QScrollArea;
        area->setWidget(content);
        area->setWidgetResizable(orientation == Qt::Vertical);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(orientation == Qt::Horizontal ? Qt::ScrollBarAsNeeded
                                                                         : Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(orientation == Qt::Vertical ? Qt::ScrollBarAsNeeded
                                                                     : Qt::ScrollBarAlwaysOff);
        area->setStyleSheet(u"QScrollArea { background: transparent; border-radius: 10px; }"_s);
        area->viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
        return area;
    };

    auto* rows = new QWidget;
    auto* rl = new QVBoxLayout(rows);
    rl->setContentsMargins(0, 4, 0, 4);
    rl->setSpacing(0);
    for (int i = 1; i <= 80; ++i) {
        auto* row = new QWidget;
        row->setFixedHeight(22);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(12);
        auto* number = new TextLabel(
            QString::number(i), Theme::font(11, QFont::Medium, Theme::Design::rounded), TextStyle::tertiary);
        number->setFixedWidth(26);
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        h->addWidget(number);
        h->addWidget(new TextLabel(lines()[i % 5], Theme::font(12.5), TextStyle::primary), 1);
        rl->addWidget(row);
    }
    QScrollArea* vertical = strip(rows, Qt::Vertical);
    vertical->setObjectName(u"verticalStrip"_s);
    vertical->setFixedHeight(150);
    layout->addWidget(vertical);

    auto* tiles = new QWidget;
    auto* tl = new QHBoxLayout(tiles);
    tl->setContentsMargins(6, 6, 6, 6);
    tl->setSpacing(6);
    for (int i = 1; i <= 40; ++i) {
        auto* tile = new TextLabel(
            QString::number(i), Theme::font(11, QFont::DemiBold, Theme::Design::rounded), TextStyle::primary);
        tile->setFixedSize(34, 26);
        tile->setAlignment(Qt::AlignCenter);
        tile->setAutoFillBackground(true);
        QPalette pal = tile->palette();
        pal.setColor(QPalette::Window, i % 5 == 0 ? withAlpha(Theme::accent(), 0.25) : Theme::primary(0.07));
        tile->setPalette(pal);
        tl->addWidget(tile);
    }
    tiles->adjustSize();
    QScrollArea* horizontal = strip(tiles, Qt::Horizontal);
    horizontal->setObjectName(u"horizontalStrip"_s);
    horizontal->setFixedHeight(tiles->sizeHint().height() + 14);
    layout->addWidget(horizontal);

    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    m_badge = new TextLabel({}, Theme::font(10.5, QFont::DemiBold), TextStyle::accent);
    m_badge->setObjectName(u"scrollKind"_s);
    m_badge->setContentsMargins(7, 2, 7, 2);
    m_badge->setVisible(false);
    m_status = new TextLabel({}, Theme::rowSubtitle(), TextStyle::secondary);
    m_status->setObjectName(u"scrollReading"_s);
    m_status->setMaxLines(1);
    status->addWidget(m_badge);
    status->addWidget(m_status, 1);
    layout->addLayout(status);
    setStatus({}, u"Scroll here with your mouse or trackpad"_s);
}

ScrollTestArea::~ScrollTestArea() { stopMonitor(); }

void ScrollTestArea::setStatus(const QString& kind, const QString& reading) {
    m_kind = kind;
    m_reading = reading;
    m_badge->setText(kind);
    m_badge->setVisible(!kind.isEmpty());
    m_status->setText(reading);
}

std::pair<QString, QString> ScrollTestArea::classify(const QWheelEvent& event) {
    const QInputDevice* device = event.device();
    const QString name = device ? device->name() : QString();
    // Glide frames reach applications from Quillmar's virtual pointer as pixel steps.
    const bool ours = name.startsWith(u"Quillmar virtual"_s) && !event.pixelDelta().isNull();
    if (ours && InputCoordinator::shared().lastPointerConfig().scroll.smooth)
        return {u"Smooth"_s, u"Quillmar is gliding this scroll"_s};
    const bool touch = device && device->type() == QInputDevice::DeviceType::TouchPad;
    if (event.phase() != Qt::NoScrollPhase || touch)
        return {u"Trackpad"_s, u"Left exactly as Linux sends it"_s};
    if (!event.pixelDelta().isNull()) {
        const double s = std::abs(event.pixelDelta().y()) + std::abs(event.pixelDelta().x());
        return {u"Mouse"_s, QString::asprintf("Pixel wheel, %.0f points", s)};
    }
    const double s = (std::abs(event.angleDelta().y()) + std::abs(event.angleDelta().x())) / 120.0;
    return {u"Mouse"_s, s == 1 ? u"1 line"_s : QString::asprintf("%.0f lines", s)};
}

bool ScrollTestArea::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        // Each event is read once, where Qt first delivers it.
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!wheel->spontaneous()) return false;
        const auto [kind, reading] = classify(*wheel);
        if (kind != m_kind || reading != m_reading) setStatus(kind, reading);
    }
    return false;
}

void ScrollTestArea::startMonitor() {
    if (m_monitoring) return;
    m_monitoring = true;
    qApp->installEventFilter(this);
}

void ScrollTestArea::stopMonitor() {
    if (!m_monitoring) return;
    m_monitoring = false;
    qApp->removeEventFilter(this);
}

void ScrollTestArea::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startMonitor();
}

void ScrollTestArea::hideEvent(QHideEvent* event) {
    stopMonitor();
    QWidget::hideEvent(event);
}

// ---- GlideCurveView

QString GlideCurveView::Point::id() const { return series + u"-"_s + QString::number(time); }

std::vector<GlideCurveView::Point> GlideCurveView::points(const GlideTuning& tuning, bool linear) {
    std::vector<Point> out;
    for (const auto& [name, notches] : {std::pair{u"One notch"_s, std::vector<double>{0}},
                                        std::pair{u"Quick spin"_s, std::vector<double>{0, 0.04, 0.08, 0.12}}})
        for (const auto& s : GlideSimulator::simulate(tuning, notches, !linear, 120, 0.8))
            out.push_back({name, s.time, s.position});
    return out;
}

GlideCurveView::GlideCurveView(GlideTuning tuning, bool linear, QWidget* parent)
    : QWidget(parent), m_tuning(tuning), m_linear(linear) {
    setObjectName(u"glideCurve"_s);
    setAccessibleName(u"Glide curve"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    Charts::LineChart::Setup setup;
    setup.lines = {{u"One notch"_s, QPen(Theme::secondaryLabel(), 2, Qt::SolidLine, Qt::RoundCap)},
                   {u"Quick spin"_s, QPen(Theme::accent(), 2, Qt::SolidLine, Qt::RoundCap)}};
    setup.xMax = 800;
    setup.xTicks = 5;
    setup.xFormat = u"%d ms"_s;
    setup.yFormat = u"%d pt"_s;
    setup.look = {Theme::font(10), Theme::font(11), Theme::secondaryLabel(), Theme::primary(0.08)};
    setup.height = 150;
    m_chart = Charts::lineChart(setup);
    layout->addWidget(m_chart->widget());
    plot(false);
}

GlideCurveView::~GlideCurveView() = default;

void GlideCurveView::setTuning(GlideTuning tuning, bool linear) {
    const bool animate = !(tuning == m_tuning);
    m_tuning = tuning;
    m_linear = linear;
    plot(animate);
}

void GlideCurveView::plot(bool animate) {
    QList<QPointF> one, spin;
    double top = 1;
    for (const Point& p : points(m_tuning, m_linear)) {
        (p.series == u"One notch"_s ? one : spin).append(QPointF(p.time * 1000.0, p.position));
        top = std::max(top, p.position);
    }
    m_chart->replace({one, spin}, top, animate ? Motion::durationMs(Motion::calm()) : 0);
}

// ---- The pad testers

TesterPad::TesterPad(const QString& symbol, const QString& caption, Qt::MouseButton button,
                     std::function<void()> onPress, QWidget* parent)
    : QWidget(parent), m_button(button), m_onPress(std::move(onPress)) {
    setFixedSize(150, 74);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(2);
    layout->setAlignment(Qt::AlignCenter);
    auto* icon = new SymbolView(symbol, 18, TextStyle::secondary);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto* text = new TextLabel(caption, Theme::rowSubtitle(), TextStyle::secondary);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(text, 0, Qt::AlignHCenter);
}

void TesterPad::pulse(int ms) {
    m_lit = true;
    update();
    QTimer::singleShot(ms, this, [this] {
        m_lit = false;
        update();
    });
}

void TesterPad::mousePressEvent(QMouseEvent* event) {
    if (event->button() != m_button) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (m_onPress) m_onPress();
    event->accept();
}

void TesterPad::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(Theme::continuousRect(QRectF(rect()), 14),
               m_lit ? withAlpha(Theme::accent(), 0.22) : Theme::primary(0.05));
}

PadTester::PadTester(TesterPad* pad, const QString& statLabel, const QString& statValue, QWidget* parent)
    : QWidget(parent), m_pad(pad) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(16);
    layout->addWidget(pad);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    m_stat = new StatBlock(statLabel, statValue, std::nullopt, Theme::statNumber());
    m_caption = new TextLabel({}, Theme::rowSubtitle(), TextStyle::secondary);
    column->addWidget(m_stat);
    column->addWidget(m_caption);
    column->addStretch(1);
    layout->addLayout(column, 1);
}

QString PadTester::caption() const { return m_caption->text(); }

void PadTester::setCaption(const QString& text, bool lit) {
    m_caption->setText(text);
    m_caption->setTextStyle(lit ? TextStyle::accent : TextStyle::secondary);
}

// ---- ClickSpeedTester

QString ClickSpeedTester::caughtText(int caught) {
    return caughtCount(caught, u"No extra clicks caught yet"_s, u"extra click"_s, u"extra clicks"_s);
}

ClickSpeedTester::ClickSpeedTester(QWidget* parent)
    : PadTester(new TesterPad(u"cursorarrow.click.2"_s, u"Double-click here"_s, Qt::LeftButton,
                              [this] { click(); }),
                u"Gap between clicks"_s, u"\u2013"_s, parent),
      m_baseline(InputCoordinator::shared().filteredClicks()) {
    setObjectName(u"clickSpeedTester"_s);
    m_pad->setObjectName(u"clickPad"_s);
    m_stat->setObjectName(u"clickGap"_s);
    m_caption->setObjectName(u"clickCaption"_s);
    m_caption->setNumericTransition(true);
    connect(&InputCoordinator::shared(), &InputCoordinator::statusChanged, this, [this] { refresh(); });
    refresh();
}

void ClickSpeedTester::click() {
    const QDateTime now = QDateTime::currentDateTime();
    if (m_lastClick) m_gap = int(m_lastClick->msecsTo(now));
    m_lastClick = now;
    m_pad->pulse(120);
    refresh();
}

QString ClickSpeedTester::gapText() const { return m_gap ? QString::number(*m_gap) + u" ms"_s : u"\u2013"_s; }

void ClickSpeedTester::refresh() {
    m_stat->setValue(gapText());
    const int caught = InputCoordinator::shared().filteredClicks() - m_baseline;
    setCaption(caughtText(caught), caught > 0);
}

// ---- MiddleClickTester

QString MiddleClickTester::receivedText(int received) {
    if (received == 0) return u"Waiting for a middle click"_s;
    if (received == 1) return u"1 middle click received"_s;
    return QString::number(received) + u" middle clicks received"_s;
}

MiddleClickTester::MiddleClickTester(QWidget* parent)
    : PadTester(new TesterPad(u"hand.tap"_s, u"Middle-click here"_s, Qt::MiddleButton,
                              [this] {
                                  ++m_received;
                                  m_pad->pulse(150);
                                  refresh();
                              }),
                u"Fingers on the trackpad"_s, u"0"_s, parent) {
    setObjectName(u"middleClickTester"_s);
    m_pad->setObjectName(u"middleClickPad"_s);
    m_stat->setObjectName(u"fingers"_s);
    m_caption->setObjectName(u"middleCaption"_s);
    // The finger count is no observable value: it is read ten times a second while shown.
    m_tick.setInterval(100);
    connect(&m_tick, &QTimer::timeout, this, [this] { m_stat->setValue(fingersText()); });
    m_tick.start();
    refresh();
}

QString MiddleClickTester::fingersText() const {
    return QString::number(TouchState::shared().currentFingers());
}

void MiddleClickTester::refresh() {
    m_stat->setValue(fingersText());
    setCaption(receivedText(m_received), m_received > 0);
}

// ---- KeyRepeatTester

QString KeyRepeatTester::caughtText(int caught) {
    return caughtCount(caught, u"No repeated letters caught yet"_s, u"repeated letter"_s,
                       u"repeated letters"_s);
}

KeyRepeatTester::KeyRepeatTester(QWidget* parent)
    : QWidget(parent), m_baseline(InputCoordinator::shared().filteredKeys()) {
    setObjectName(u"keyRepeatTester"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_field = new QLineEdit;
    m_field->setObjectName(u"keyTestField"_s);
    m_field->setPlaceholderText(u"Type here to test"_s);
    layout->addWidget(m_field);
    auto* row = new QHBoxLayout;
    m_caption = new TextLabel({}, Theme::rowSubtitle(), TextStyle::secondary);
    m_caption->setObjectName(u"keyCaption"_s);
    m_caption->setNumericTransition(true);
    row->addWidget(m_caption);
    row->addStretch(1);
    m_clear = new QPushButton(u"Clear"_s);
    m_clear->setObjectName(u"clearKeys"_s);
    m_clear->setFlat(true);
    m_clear->setFont(Theme::rowSubtitle());
    row->addWidget(m_clear);
    layout->addLayout(row);
    connect(m_field, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_field->clear();
        m_baseline = InputCoordinator::shared().filteredKeys();
        refresh();
    });
    connect(&InputCoordinator::shared(), &InputCoordinator::statusChanged, this, [this] { refresh(); });
    refresh();
}

QString KeyRepeatTester::caption() const { return m_caption->text(); }

void KeyRepeatTester::refresh() {
    const int caught = InputCoordinator::shared().filteredKeys() - m_baseline;
    m_caption->setText(caughtText(caught));
    m_caption->setTextStyle(caught > 0 ? TextStyle::accent : TextStyle::secondary);
    m_clear->setVisible(!m_field->text().isEmpty());
}

}  // namespace quillmar
