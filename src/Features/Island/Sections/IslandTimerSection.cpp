#include "Features/Island/Sections/IslandTimerSection.h"

#include "Core/Format.h"
#include "Design/BoxLayout.h"
#include "Features/Island/IslandComponents.h"
#include "Features/Timer/CountdownTimer.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

const std::vector<int> kPresets = {1, 3, 5, 10, 15, 25, 45, 60};

/// The ring with the remaining time and the caption inside.
class TimerDial : public IslandTimerRing {
public:
    TimerDial(CountdownTimer& timer, QWidget* parent) : IslandTimerRing(timer, 124, 7, parent) {
        setObjectName(u"islandTimerDial"_s);
    }

protected:
    void paintInside(QPainter& p) override {
        const QRectF inner = QRectF(rect()).adjusted(12, 0, -12, 0);
        QFont digits = islandFont(26, QFont::DemiBold, true);
        digits.setStyleHint(QFont::TypeWriter);
        p.setFont(digits);
        p.setPen(IslandColors::white(m_timer.isPaused() ? 0.55 : 1));
        const double digitsHeight = QFontMetricsF(digits).height();
        const QFont captionFont = islandFont(11, QFont::Medium);
        const double captionHeight = QFontMetricsF(captionFont).height();
        const double top = (height() - digitsHeight - 1 - captionHeight) / 2;
        p.drawText(QRectF(inner.x(), top, inner.width(), digitsHeight), Qt::AlignCenter,
                   Format::countdown(m_timer.remaining()));
        p.setFont(captionFont);
        p.setPen(IslandColors::secondary());
        const QString caption =
            QFontMetricsF(captionFont)
                .elidedText(IslandTimerSection::caption(m_timer), Qt::ElideRight, inner.width());
        p.drawText(QRectF(inner.x(), top + digitsHeight + 1, inner.width(), captionHeight), Qt::AlignCenter,
                   caption);
    }
};

/// One preset of the grid: the number over its unit on a faint rounded tile.
class PresetTile : public PressableButton {
public:
    PresetTile(int minutes, std::function<void()> action, QWidget* parent)
        : PressableButton(0.95, true, 14, parent), m_text(IslandTimerSection::tileText(minutes)) {
        setOnDarkSurface(true);
        setAction(std::move(action));
        setAccessibleName(u"%1 minute timer"_s.arg(minutes));
        setObjectName(u"islandTimerPreset-%1"_s.arg(minutes));
        setFixedHeight(50);
        setMinimumWidth(10);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(IslandColors::white(0.09));
        p.drawRoundedRect(rect, 14, 14);
        const QFont number = islandFont(22, QFont::DemiBold, true);
        const QFont unit = islandFont(10.5, QFont::Medium);
        const double h1 = QFontMetricsF(number).height();
        const double h2 = QFontMetricsF(unit).height();
        const double top = rect.center().y() - (h1 + h2) / 2;
        p.setFont(number);
        p.setPen(Qt::white);
        p.drawText(QRectF(rect.x(), top, rect.width(), h1), Qt::AlignCenter, m_text.first);
        p.setFont(unit);
        p.setPen(IslandColors::secondary());
        p.drawText(QRectF(rect.x(), top + h1, rect.width(), h2), Qt::AlignCenter, m_text.second);
    }

private:
    std::pair<QString, QString> m_text;
};

}  // namespace

const std::vector<int>& IslandTimerSection::quickRestarts() {
    static const std::vector<int> minutes = {5, 15, 25, 45, 60};
    return minutes;
}

QString IslandTimerSection::chipText(int minutes) {
    return minutes < 60 ? u"%1m"_s.arg(minutes) : u"%1h"_s.arg(minutes / 60);
}

std::pair<QString, QString> IslandTimerSection::tileText(int minutes) {
    if (minutes < 60) return {QString::number(minutes), u"min"_s};
    return {QString::number(minutes / 60), minutes == 60 ? u"hour"_s : u"hours"_s};
}

QString IslandTimerSection::caption(const CountdownTimer& timer) {
    if (timer.isPaused()) return u"Paused"_s;
    return timer.label().isEmpty() ? u"Timer"_s : timer.label();
}

QString IslandTimerSection::headline(const CountdownTimer& timer, const QDateTime& now) {
    if (timer.isPaused()) return u"Paused"_s;
    const QDateTime end = now.toLocalTime().addMSecs(qint64(std::llround(timer.remaining() * 1000)));
    return u"Ends at "_s + islandClockTime(end.time());
}

QString IslandTimerSection::totalLine(const CountdownTimer& timer) {
    return u"%1 minute timer"_s.arg(qint64(std::round(timer.total() / 60)));
}

IslandTimerSection::IslandTimerSection(CountdownTimer& timer, QWidget* parent)
    : QWidget(parent), m_timer(timer) {
    setObjectName(u"islandTimerSection"_s);
    auto* stack = boxLayout<QVBoxLayout>(this);

    // Presets face.
    m_presets = new QWidget(this);
    m_presets->setObjectName(u"islandTimerPresets"_s);
    auto* presets = boxLayout<QVBoxLayout>(m_presets, {}, 12);
    auto* header = new QHBoxLayout;
    header->addWidget(islandLabel(u"Start a timer"_s, 17, QFont::DemiBold, Qt::white, m_presets), 0,
                      Qt::AlignBottom);
    header->addStretch();
    header->addWidget(islandLabel(u"Shows beside the island while it runs"_s, 11, QFont::Normal,
                                  IslandColors::tertiary(), m_presets),
                      0, Qt::AlignBottom);
    presets->addLayout(header);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    for (size_t i = 0; i < kPresets.size(); ++i) {
        const int m = kPresets[i];
        grid->addWidget(new PresetTile(
                            m, [this, m] { m_timer.start(m, QString()); }, m_presets),
                        int(i / 4), int(i % 4));
    }
    presets->addLayout(grid);
    stack->addWidget(m_presets);

    // Running face.
    m_running = new QWidget(this);
    m_running->setObjectName(u"islandTimerRunning"_s);
    auto* running = boxLayout<QHBoxLayout>(m_running, {6, 0, 0, 0}, 26);
    m_dial = new TimerDial(m_timer, m_running);
    running->addWidget(m_dial);
    auto* controls = boxLayout<QVBoxLayout>(nullptr, {}, 12);
    auto* headlines = boxLayout<QVBoxLayout>(nullptr, {}, 2);
    m_headline = islandLabel(QString(), 17, QFont::DemiBold, Qt::white, m_running);
    m_headline->setObjectName(u"islandTimerHeadline"_s);
    m_total = islandLabel(QString(), 12, QFont::Normal, IslandColors::secondary(), m_running);
    m_total->setObjectName(u"islandTimerTotal"_s);
    headlines->addWidget(m_headline);
    headlines->addWidget(m_total);
    controls->addLayout(headlines);
    auto* buttons = boxLayout<QHBoxLayout>(nullptr, {}, 8);
    m_pause = new IslandPillButton(u"Pause"_s, u"pause.fill"_s, true, [this] {
        if (m_timer.isPaused())
            m_timer.resume();
        else
            m_timer.pause();
    });
    m_pause->setObjectName(u"islandTimerPause"_s);
    buttons->addWidget(m_pause);
    buttons->addWidget(new IslandPillButton(u"+1 min"_s, QString(), false, [this] { m_timer.add(1); }));
    buttons->addWidget(new IslandPillButton(u"+5 min"_s, QString(), false, [this] { m_timer.add(5); }));
    buttons->addWidget(new IslandPillButton(u"Cancel"_s, QString(), false, [this] { m_timer.cancel(); }));
    buttons->addStretch();
    controls->addLayout(buttons);
    auto* restarts = boxLayout<QHBoxLayout>(nullptr, {}, 6);
    restarts->addWidget(
        islandLabel(u"Start another"_s, 11, QFont::Normal, IslandColors::tertiary(), m_running));
    for (int m : quickRestarts()) {
        auto* chip = new IslandChip(
            chipText(m), 0.08, 9, [this, m] { m_timer.start(m, QString()); }, m_running);
        chip->setToolTip(u"Start a %1 minute timer instead"_s.arg(m));
        chip->setObjectName(u"islandTimerRestart-%1"_s.arg(m));
        restarts->addWidget(chip);
    }
    restarts->addStretch();
    controls->addLayout(restarts);
    running->addLayout(controls);
    running->addStretch();
    stack->addWidget(m_running);

    connect(&m_timer, &CountdownTimer::changed, this, &IslandTimerSection::refresh);
    refresh();
}

bool IslandTimerSection::showsRunningFace() const { return m_timer.isRunning() || m_timer.isPaused(); }

void IslandTimerSection::refresh() {
    const bool active = showsRunningFace();
    m_presets->setVisible(!active);
    m_running->setVisible(active);
    if (!active) return;
    m_headline->setText(headline(m_timer, m_timer.now()));
    m_total->setText(totalLine(m_timer));
    m_pause->setTitle(m_timer.isPaused() ? u"Resume"_s : u"Pause"_s);
    m_pause->setSymbolName(m_timer.isPaused() ? u"play.fill"_s : u"pause.fill"_s);
    m_dial->update();
}

}  // namespace quillmar
