#include "Features/Island/Sections/IslandPlayerControls.h"

#include "Core/Format.h"
#include "Design/BoxLayout.h"
#include "Design/Symbols.h"
#include "Features/Island/IslandComponents.h"
#include "Features/Island/IslandSettings.h"
#include "Features/Island/Sections/IslandPages.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

constexpr int kScrubberBar = 12;
constexpr int kScrubberTimesGap = 4;

QFont scrubberTimesFont() {
    QFont font = islandFont(10.5, QFont::Medium, true);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

}  // namespace

// --- scrubber -----------------------------------------------------------------------

IslandScrubber::Reading IslandScrubber::read(const std::optional<IslandNowPlaying::Track>& track,
                                             bool isPlaying, const QDateTime& now,
                                             std::optional<double> dragFraction) {
    Reading r;
    r.duration = track && track->duration ? *track->duration : 0;
    if (track && track->elapsed) r.position = track->position(now, isPlaying);
    if (dragFraction)
        r.fraction = *dragFraction;
    else if (r.duration > 0)
        r.fraction = r.position ? *r.position / r.duration : 0;
    r.fraction = std::clamp(r.fraction, 0.0, 1.0);
    r.active = r.position && r.duration > 0;
    const double shown = dragFraction ? *dragFraction * r.duration : r.position.value_or(0);
    r.left = r.position ? Format::countdown(shown) : u"\u2013:\u2013\u2013"_s;
    if (r.duration > 0) r.right = u"-"_s + Format::countdown(std::max(0.0, r.duration - shown));
    return r;
}

double IslandScrubber::fractionAt(double x, double width) {
    return std::clamp(width > 1 ? x / width : x, 0.0, 1.0);
}

IslandScrubber::IslandScrubber(IslandNowPlaying& nowPlaying, IslandActions actions, QWidget* parent)
    : QWidget(parent), m_nowPlaying(nowPlaying), m_actions(std::move(actions)), m_tick(new QTimer(this)) {
    setObjectName(u"islandScrubber"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_tick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(&m_nowPlaying, &IslandNowPlaying::trackChanged, this, qOverload<>(&QWidget::update));
    connect(&m_nowPlaying, &IslandNowPlaying::artworkChanged, this, qOverload<>(&QWidget::update));
    connect(&m_nowPlaying, &IslandNowPlaying::isPlayingChanged, this, [this] {
        schedule();
        update();
    });
}

IslandScrubber::Reading IslandScrubber::reading() const {
    return read(m_nowPlaying.track(), m_nowPlaying.isPlaying(), QDateTime::currentDateTimeUtc(), m_drag);
}

QSize IslandScrubber::sizeHint() const {
    return QSize(200, kScrubberBar + kScrubberTimesGap + QFontMetrics(scrubberTimesFont()).height());
}

void IslandScrubber::schedule() {
    // Ticks only while a person can see the bar.
    if (!isVisible()) {
        m_tick->stop();
        return;
    }
    m_tick->start(m_nowPlaying.isPlaying() ? 500 : 60'000);
}

void IslandScrubber::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    schedule();
}

void IslandScrubber::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_tick->stop();
    if (m_drag) endDrag();
}

void IslandScrubber::paintEvent(QPaintEvent*) {
    const Reading r = reading();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double barHeight = m_drag ? 7 : 5;
    const double y = (kScrubberBar - barHeight) / 2;
    p.setOpacity(r.active ? 1 : 0.35);
    p.setPen(Qt::NoPen);
    p.setBrush(IslandColors::white(0.18));
    p.drawRoundedRect(QRectF(0, y, width(), barHeight), barHeight / 2, barHeight / 2);
    p.setBrush(m_nowPlaying.tint().value_or(QColor(Qt::white)));
    p.drawRoundedRect(QRectF(0, y, std::max(5.0, width() * r.fraction), barHeight), barHeight / 2,
                      barHeight / 2);
    p.setOpacity(1);
    p.setFont(scrubberTimesFont());
    p.setPen(IslandColors::tertiary());
    const QRectF times(0, kScrubberBar + kScrubberTimesGap, width(),
                       height() - kScrubberBar - kScrubberTimesGap);
    p.drawText(times, Qt::AlignLeft | Qt::AlignVCenter, r.left);
    p.drawText(times, Qt::AlignRight | Qt::AlignVCenter, r.right);
}

void IslandScrubber::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || event->position().y() > kScrubberBar)
        return QWidget::mousePressEvent(event);
    dragTo(event->position().x());
}

void IslandScrubber::mouseMoveEvent(QMouseEvent* event) {
    if (m_drag) dragTo(event->position().x());
}

void IslandScrubber::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_drag) endDrag();
}

void IslandScrubber::dragTo(double x) {
    const Reading r = reading();
    if (!r.active) return;
    if (!m_drag && m_actions.hold) m_actions.hold(true);
    m_drag = fractionAt(x, width());
    update();
}

void IslandScrubber::endDrag() {
    const double duration = reading().duration;
    if (m_drag && duration > 0) m_nowPlaying.seek(duration * *m_drag);
    m_drag.reset();
    if (m_actions.hold) m_actions.hold(false);
    update();
}

// --- transport ----------------------------------------------------------------------

class IslandTransportButton : public PressableButton {
public:
    IslandTransportButton(const QString& symbol, double size, const QString& help,
                          std::function<void()> action, QWidget* parent)
        : PressableButton(0.88, true, 10, parent), m_size(size) {
        setOnDarkSurface(true);
        setAction(std::move(action));
        setFixedSize(40, 32);
        set(symbol, help);
    }
    void set(const QString& symbol, const QString& help) {
        m_symbolName = symbol;
        setToolTip(help);
        setAccessibleName(help);
        update();
    }
    const QString& symbolName() const { return m_symbolName; }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        Symbols::paint(p, rect, m_symbolName, Qt::white, m_size);
    }

private:
    QString m_symbolName;
    double m_size;
};

IslandTransport::IslandTransport(IslandNowPlaying& nowPlaying, QWidget* parent)
    : QWidget(parent), m_nowPlaying(nowPlaying) {
    setObjectName(u"islandTransport"_s);
    setFixedHeight(30);
    auto* row = boxLayout<QHBoxLayout>(this, {}, 34);
    row->addStretch();
    auto* previous = new IslandTransportButton(
        u"backward.fill"_s, 17, u"Previous"_s,
        [this] { m_nowPlaying.perform(IslandMediaRemote::Command::previous, u"previous track"_s); }, this);
    m_playPause = new IslandTransportButton(
        u"play.fill"_s, 25, u"Play"_s, [this] { m_nowPlaying.togglePlayPause(); }, this);
    auto* next = new IslandTransportButton(
        u"forward.fill"_s, 17, u"Next"_s,
        [this] { m_nowPlaying.perform(IslandMediaRemote::Command::next, u"next track"_s); }, this);
    for (auto* button : {previous, m_playPause, next}) row->addWidget(button);
    row->addStretch();
    connect(&m_nowPlaying, &IslandNowPlaying::isPlayingChanged, this, &IslandTransport::refresh);
    refresh();
}

void IslandTransport::refresh() {
    const bool playing = m_nowPlaying.isPlaying();
    m_playPause->set(playing ? u"pause.fill"_s : u"play.fill"_s, playing ? u"Pause"_s : u"Play"_s);
}

// --- consent ------------------------------------------------------------------------

QString IslandConsentRow::text(const IslandNowPlaying::Source& source, IslandNowPlaying::Consent consent) {
    const QString player = source.player ? Media::appName(*source.player) : u"the player"_s;
    return u"Allow Quillmar to control "_s + player +
           (consent == IslandNowPlaying::Consent::denied ? u" in Automation settings"_s
                                                         : u" for artwork and buttons"_s);
}

QString IslandConsentRow::text() const { return text(m_nowPlaying.source(), m_nowPlaying.consent()); }

bool IslandConsentRow::isWanted(const IslandNowPlaying& nowPlaying, bool askMusicApps) {
    return !nowPlaying.source().isSystem() && askMusicApps &&
           nowPlaying.consent() != IslandNowPlaying::Consent::granted;
}

IslandConsentRow::IslandConsentRow(IslandNowPlaying& nowPlaying, IslandActions actions, QWidget* parent)
    : QWidget(parent), m_nowPlaying(nowPlaying), m_actions(std::move(actions)) {
    setObjectName(u"islandConsentRow"_s);
    auto* row = boxLayout<QHBoxLayout>(this, {}, 8);
    // The symbol and sentence are painted; this spacer keeps their room.
    m_label = new QWidget(this);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setMinimumWidth(40);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(m_label, 1);
    m_button = new IslandPillButton(u"Allow"_s, QString(), true, [this] {
        if (m_nowPlaying.consent() == IslandNowPlaying::Consent::denied)
            IslandPages::openSettings(m_actions);
        else
            m_nowPlaying.requestConsent();
    });
    m_button->setObjectName(u"islandConsentButton"_s);
    row->addWidget(m_button);
    connect(&m_nowPlaying, &IslandNowPlaying::consentChanged, this, &IslandConsentRow::refresh);
    connect(&m_nowPlaying, &IslandNowPlaying::sourceChanged, this, &IslandConsentRow::refresh);
    refresh();
}

void IslandConsentRow::refresh() {
    const bool denied = m_nowPlaying.consent() == IslandNowPlaying::Consent::denied;
    m_button->setTitle(denied ? u"Open Settings"_s : u"Allow"_s);
    m_button->setProminent(!denied);
    setToolTip(text());
    update();
}

void IslandConsentRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = m_label->geometry();
    const QRectF symbol(area.x(), area.center().y() - 7, 14, 14);
    Symbols::paint(p, symbol, u"hand.raised.fill"_s, QColor(255, 149, 0), 11);
    QFont font = islandFont(11, QFont::Normal);
    const QString sentence = text();
    const double room = area.width() - symbol.width() - 8;
    // Shrinks to 85 % before it is cut short.
    if (QFontMetricsF(font).horizontalAdvance(sentence) > room) font.setPointSizeF(font.pointSizeF() * 0.85);
    p.setFont(font);
    p.setPen(IslandColors::secondary());
    p.drawText(QRectF(symbol.right() + 8, area.y(), room, area.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(font).elidedText(sentence, Qt::ElideRight, room));
}

}  // namespace quillmar
