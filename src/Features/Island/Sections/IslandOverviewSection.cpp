#include "Features/Island/Sections/IslandOverviewSection.h"

#include "Base/Shortcut.h"
#include "Core/FeatureStore.h"
#include "Core/Format.h"
#include "Design/BoxLayout.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Features/Island/IslandComponents.h"
#include "Features/Island/IslandHub.h"
#include "Features/Island/Sections/IslandControlsSection.h"
#include "Features/Island/Sections/IslandPlayerControls.h"
#include "Features/Island/Services/IslandNowPlaying.h"
#include "Features/Island/Views/IslandArtworkView.h"
#include "Features/Island/Views/IslandExpandedView.h"
#include "Features/KeepAwake/KeepAwake.h"
#include "Features/QuickToggles/QuickToggles.h"
#include "Features/Timer/CountdownTimer.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

/// A symbol and one line of secondary text; a button where it has an action.
class GlanceLabel : public PressableButton {
public:
    GlanceLabel(const QString& symbol, const QString& text, std::function<void()> action, QWidget* parent)
        : PressableButton(0.97, false, 10, parent), m_symbolName(symbol), m_text(text) {
        setObjectName(u"islandGlanceEvent"_s);
        setAccessibleName(text);
        setFixedHeight(18);
        if (action)
            setAction(std::move(action));
        else
            setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QString& text() const { return m_text; }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        Symbols::paint(p, QRectF(rect.x(), rect.y(), 14, rect.height()), m_symbolName,
                       IslandColors::secondary(), 12);
        const QFont font = islandFont(12, QFont::Medium);
        p.setFont(font);
        p.setPen(IslandColors::secondary());
        const QRectF text = rect.adjusted(14 + 7, 0, 0, 0);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(font).elidedText(m_text, Qt::ElideRight, text.width()));
    }

private:
    QString m_symbolName;
    QString m_text;
};

/// The next event: its calendar's colour, its title and when it is, with a join hint.
class GlanceEvent : public PressableButton {
public:
    GlanceEvent(const IslandCalendar::Event& event, const QDateTime& now, std::function<void()> action,
                QWidget* parent)
        : PressableButton(0.97, false, 10, parent),
          m_event(event),
          m_time(IslandOverviewSection::eventTime(event, now)) {
        setObjectName(u"islandGlanceEvent"_s);
        setAction(std::move(action));
        setFixedHeight(32);
        setToolTip(event.meeting ? u"Join on "_s + event.meeting->service : u"Open in Calendar"_s);
        setAccessibleName(event.title);
        setAccessibleDescription(detail());
    }
    QString detail() const {
        return m_event.meeting ? m_time + u" \u00B7 Join "_s + m_event.meeting->service : m_time;
    }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        const double x = paintIslandEventBar(p, rect, m_event.color, 3, 8);
        const double width = rect.right() - x;
        const QFont title = islandFont(12, QFont::DemiBold);
        const QFont small = islandFont(11, QFont::Normal);
        const double titleHeight = QFontMetricsF(title).height();
        paintIslandLine(p, QRectF(x, rect.y(), width, titleHeight), title, Qt::white, m_event.title);
        const QFontMetricsF metrics(small);
        const QRectF line(x, rect.y() + titleHeight + 1, width, metrics.height());
        const QString time = paintIslandLine(p, line, small, IslandColors::secondary(), m_time);
        if (m_event.meeting)
            paintIslandLine(p, line.adjusted(metrics.horizontalAdvance(time) + 4, 0, 0, 0), small,
                            IslandColors::accent(), u"\u00B7 Join "_s + m_event.meeting->service);
    }

private:
    IslandCalendar::Event m_event;
    QString m_time;
};

/// One round quick control: black on white while on, white on a faint disc while off.
class GlanceControl : public PressableButton {
public:
    GlanceControl(const QString& symbol, bool on, const QString& help, std::function<void()> action,
                  QWidget* parent)
        : PressableButton(0.9, false, 16, parent), m_symbolName(symbol), m_on(on) {
        setAction(std::move(action));
        setFixedSize(32, 32);
        setToolTip(help);
        setAccessibleName(help);
        setAccessibleDescription(on ? u"On"_s : u"Off"_s);
        setObjectName(u"islandGlanceControl-"_s + help);
    }
    const QString& symbolName() const { return m_symbolName; }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_on ? IslandColors::accent() : IslandColors::white(0.10));
        p.drawEllipse(rect);
        Symbols::paint(p, rect, m_symbolName, m_on ? QColor(Qt::black) : IslandColors::white(0.85), 12.5);
    }

private:
    QString m_symbolName;
    bool m_on;
};

/// The music-note tile shown while nothing plays.
class IdleTile : public QWidget {
public:
    explicit IdleTile(QWidget* parent) : QWidget(parent) { setFixedSize(92, 92); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(rect().topLeft(), rect().bottomRight());
        fill.setColorAt(0, IslandColors::white(0.14));
        fill.setColorAt(1, IslandColors::white(0.05));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 16, 16);
        Symbols::paint(p, QRectF(rect()), u"music.note"_s, IslandColors::white(0.45), 30);
    }
};

/// An application's icon as a small button.
class LauncherButton : public PressableButton {
public:
    LauncherButton(QIcon icon, std::function<void()> action, QWidget* parent)
        : PressableButton(0.9, false, 6, parent), m_icon(std::move(icon)) {
        setAction(std::move(action));
        setFixedSize(26, 26);
    }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        if (!m_icon.isNull())
            m_icon.paint(&p, rect.toRect());
        else
            Symbols::paint(p, rect, u"music.note"_s, Qt::white, 14);
    }

private:
    QIcon m_icon;
};

}  // namespace

/// The playing track's artwork; a click brings its application forward.
class IslandOverviewArtwork : public PressableButton {
public:
    explicit IslandOverviewArtwork(QWidget* parent) : PressableButton(0.97, false, 16, parent) {
        setFixedSize(92, 92);
        setObjectName(u"islandOverviewArtwork"_s);
    }
    void set(QImage image, std::optional<QColor> tint) {
        m_image = std::move(image);
        m_tint = tint;
        update();
    }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        IslandArtworkView::paint(p, rect, m_image, m_tint, 16);
    }

private:
    QImage m_image;
    std::optional<QColor> m_tint;
};

QString IslandOverviewSection::eventTime(const IslandCalendar::Event& event, const QDateTime& now) {
    QString text = IslandTimeText::relative(event.start, event.end, now);
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

QString IslandOverviewSection::dateText(const QDate& date) {
    // The locale's long date without its year, with the month's short name.
    QString format = QLocale().dateFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(u"[\\s,./-]*y+[\\s,./-]*(?=$)|y+[\\s,./-]*"_s));
    format.replace(QRegularExpression(u"M{3,}"_s), u"MMM"_s);
    if (!format.contains(u"dddd"_s)) format.replace(QRegularExpression(u"d{3}"_s), u"dddd"_s);
    return QLocale().toString(date, format.trimmed());
}

IslandOverviewSection::IslandOverviewSection(IslandHub& hub, IslandActions actions, QWidget* parent)
    : QWidget(parent),
      m_hub(hub),
      m_nowPlaying(hub.nowPlayingService()),
      m_actions(std::move(actions)),
      m_micMuted(IslandMicrophone::isMuted()) {
    setObjectName(u"islandOverviewSection"_s);
    auto* page = boxLayout<QHBoxLayout>(this, {}, 18);

    // --- player, playing ---
    auto* player = new QWidget(this);
    auto* playerStack = boxLayout<QVBoxLayout>(player);
    m_playing = new QWidget(player);
    m_playing->setObjectName(u"islandOverviewPlaying"_s);
    auto* playing = boxLayout<QHBoxLayout>(m_playing, {}, 14);
    m_artwork = new IslandOverviewArtwork(m_playing);
    m_artwork->setAction([this] { m_nowPlaying.openSourceApp(); });
    playing->addWidget(m_artwork, 0, Qt::AlignVCenter);
    auto* text = boxLayout<QVBoxLayout>(nullptr);
    // One line each, cut with an ellipsis where the song's names are longer than the room.
    m_title = new TextLabel(QString(), islandFont(15, QFont::DemiBold), TextStyle::custom, m_playing);
    m_title->setColor(Qt::white);
    m_title->setObjectName(u"islandOverviewTitle"_s);
    m_subtitle = new TextLabel(QString(), islandFont(12, QFont::Normal), TextStyle::custom, m_playing);
    m_subtitle->setColor(IslandColors::secondary());
    m_subtitle->setObjectName(u"islandOverviewSubtitle"_s);
    for (TextLabel* label : {m_title, m_subtitle}) label->setMinimumWidth(40);
    text->addWidget(m_title);
    text->addSpacing(1);
    text->addWidget(m_subtitle);
    text->addStretch(1);
    text->addSpacing(6);
    m_consent = new IslandConsentRow(m_nowPlaying, m_actions, m_playing);
    m_scrubber = new IslandScrubber(m_nowPlaying, m_actions, m_playing);
    text->addWidget(m_consent);
    text->addWidget(m_scrubber);
    text->addSpacing(4);
    text->addStretch(1);
    text->addWidget(new IslandTransport(m_nowPlaying, m_playing));
    playing->addLayout(text, 1);
    playerStack->addWidget(m_playing);

    // --- player, idle ---
    m_idle = new QWidget(player);
    m_idle->setObjectName(u"islandOverviewIdle"_s);
    auto* idle = boxLayout<QHBoxLayout>(m_idle, {}, 14);
    idle->addWidget(new IdleTile(m_idle), 0, Qt::AlignVCenter);
    auto* idleText = boxLayout<QVBoxLayout>(nullptr, {}, 4);
    idleText->addStretch();
    idleText->addWidget(islandLabel(u"Not playing"_s, 15, QFont::DemiBold, Qt::white, m_idle));
    m_idleDetail = islandLabel(QString(), 12, QFont::Normal, IslandColors::secondary(), m_idle);
    m_idleDetail->setObjectName(u"islandOverviewIdleDetail"_s);
    m_idleDetail->setWordWrap(true);
    idleText->addWidget(m_idleDetail);
    m_launchers = boxLayout<QHBoxLayout>(nullptr, {0, 4, 0, 0}, 6);
    idleText->addLayout(m_launchers);
    idleText->addStretch();
    idle->addLayout(idleText, 1);
    playerStack->addWidget(m_idle);
    page->addWidget(player, 1);

    // --- divider ---
    auto* divider = new QWidget(this);
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, IslandColors::white(0.08));
    divider->setPalette(dividerPalette);
    auto* dividerBox = boxLayout<QVBoxLayout>(nullptr, {0, 6, 0, 6});
    dividerBox->addWidget(divider);
    page->addLayout(dividerBox);

    // --- glance ---
    auto* glance = new QWidget(this);
    glance->setObjectName(u"islandGlance"_s);
    glance->setFixedWidth(168);
    auto* column = boxLayout<QVBoxLayout>(glance, {}, 10);
    m_eventBox = boxLayout<QVBoxLayout>(nullptr, {}, 10);
    column->addLayout(m_eventBox);

    m_timer = new QWidget(glance);
    m_timer->setObjectName(u"islandGlanceTimer"_s);
    auto* timerStack = boxLayout<QVBoxLayout>(m_timer);
    m_timerActive = new QWidget(m_timer);
    auto* active = boxLayout<QHBoxLayout>(m_timerActive, {}, 8);
    CountdownTimer* timer = m_hub.context().timer;
    if (timer) {
        m_ring = new IslandTimerRing(*timer, 18, 2.5, m_timerActive);
        active->addWidget(m_ring);
    }
    QFont digits = islandFont(13, QFont::DemiBold, true);
    digits.setStyleHint(QFont::TypeWriter);
    m_remaining = islandLabel(QString(), 13, QFont::DemiBold, Qt::white, m_timerActive);
    m_remaining->setFont(digits);
    m_remaining->setObjectName(u"islandGlanceRemaining"_s);
    active->addWidget(m_remaining);
    active->addStretch();
    m_pause = new IslandIconButton(u"pause.fill"_s, 22, false, u"Pause"_s, [timer] {
        if (!timer) return;
        if (timer->isPaused())
            timer->resume();
        else
            timer->pause();
    });
    m_pause->setObjectName(u"islandGlancePause"_s);
    active->addWidget(m_pause);
    timerStack->addWidget(m_timerActive);
    m_timerPresets = new QWidget(m_timer);
    auto* presets = boxLayout<QHBoxLayout>(m_timerPresets, {}, 5);
    auto* timerSymbol = new QLabel(m_timerPresets);
    timerSymbol->setPixmap(Symbols::pixmap(u"timer"_s, 13, IslandColors::secondary(), devicePixelRatioF()));
    presets->addWidget(timerSymbol);
    for (int minutes : {5, 15, 25}) {
        auto* chip = new IslandChip(
            u"%1m"_s.arg(minutes), 0.10, 8,
            [timer, minutes] {
                if (timer) timer->start(minutes, QString());
            },
            m_timerPresets);
        chip->setFixedHeight(22);
        chip->setToolTip(u"Start a %1 minute timer"_s.arg(minutes));
        chip->setObjectName(u"islandGlancePreset-%1"_s.arg(minutes));
        presets->addWidget(chip);
    }
    presets->addStretch();
    timerStack->addWidget(m_timerPresets);
    column->addWidget(m_timer);
    column->addStretch(1);
    m_controls = boxLayout<QHBoxLayout>(nullptr, {}, 8);
    column->addLayout(m_controls);
    page->addWidget(glance);

    // --- follow the services ---
    for (auto signal : {&IslandNowPlaying::trackChanged, &IslandNowPlaying::artworkChanged,
                        &IslandNowPlaying::sourceChanged, &IslandNowPlaying::consentChanged,
                        &IslandNowPlaying::systemAvailableChanged})
        connect(&m_nowPlaying, signal, this, &IslandOverviewSection::refreshPlayer);
    connect(&m_hub.calendar(), &IslandCalendar::changed, this, &IslandOverviewSection::refreshEvent);
    const auto& c = m_hub.context();
    if (c.settings)
        connect(c.settings, &IslandSettings::changed, this, &IslandOverviewSection::refreshPlayer);
    if (c.timer) connect(c.timer, &CountdownTimer::changed, this, &IslandOverviewSection::refreshTimer);
    if (c.features) {
        connect(c.features, &FeatureStore::enabledChanged, this, &IslandOverviewSection::refreshTimer);
        connect(c.features, &FeatureStore::enabledChanged, this, &IslandOverviewSection::rebuildControls);
    }
    if (c.keepAwake) connect(c.keepAwake, &KeepAwake::changed, this, &IslandOverviewSection::rebuildControls);
    if (c.toggles) connect(c.toggles, &QuickToggles::changed, this, &IslandOverviewSection::rebuildControls);
    connect(&m_hub, &IslandHub::microphoneChanged, this, [this] {
        const bool muted = IslandMicrophone::isMuted();
        if (muted == m_micMuted) return;
        m_micMuted = muted;
        rebuildControls();
    });
    refreshPlayer();
    refreshEvent();
    refreshTimer();
    rebuildControls();
}

void IslandOverviewSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_hub.context().toggles) m_hub.context().toggles->refresh();
    const bool muted = IslandMicrophone::isMuted();
    if (muted != m_micMuted) {
        m_micMuted = muted;
        rebuildControls();
    }
    refreshEvent();
}

void IslandOverviewSection::refreshPlayer() {
    const auto& track = m_nowPlaying.track();
    m_playing->setVisible(track.has_value());
    m_idle->setVisible(!track);
    if (track) {
        const auto app = m_nowPlaying.appName();
        m_artwork->set(m_nowPlaying.artwork(), m_nowPlaying.tint());
        m_artwork->setToolTip(app ? u"Open "_s + *app : QString());
        m_title->setText(track->title);
        m_subtitle->setText(!track->artist.isEmpty() ? track->artist : app.value_or(QString()));
        const auto* settings = m_hub.context().settings;
        const bool consent =
            IslandConsentRow::isWanted(m_nowPlaying, settings ? settings->askMusicApps() : true);
        m_consent->setVisible(consent);
        m_scrubber->setVisible(!consent);
        return;
    }
    m_idleDetail->setText(m_nowPlaying.systemAvailable() ? u"Play something in any app."_s
                                                         : u"Follows media players on the session bus."_s);
    while (QLayoutItem* item = m_launchers->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    auto workspace = Platform::services().workspace;
    const auto players = m_nowPlaying.launchablePlayers();
    for (qsizetype i = 0; i < std::min<qsizetype>(3, players.size()); ++i) {
        const auto& player = players[i];
        QIcon icon;
        for (auto p : Media::allPlayers())
            if (Media::appName(p) == player.name && workspace) icon = workspace->icon(Media::bundleID(p));
        auto* button = new LauncherButton(
            icon,
            [url = player.url] {
                if (auto ws = Platform::services().workspace) ws->openURL(url);
            },
            m_idle);
        button->setToolTip(u"Open "_s + player.name);
        button->setAccessibleName(u"Open "_s + player.name);
        button->setObjectName(u"islandOverviewLauncher-"_s + player.name);
        m_launchers->addWidget(button);
        button->show();
    }
    if (!players.isEmpty()) m_launchers->addStretch();
}

void IslandOverviewSection::refreshEvent() {
    IslandCalendar& calendar = m_hub.calendar();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto next =
        calendar.access() == IslandCalendar::Access::granted ? calendar.next(now) : std::nullopt;
    // Rebuilt only when something shown changes, so a press on it is never lost.
    const QString key = QString::number(int(calendar.access())) + u'|' +
                        (next ? next->id + u'|' + next->title + u'|' + eventTime(*next, now) +
                                    (next->meeting ? next->meeting->service : QString())
                              : QDate::currentDate().toString(Qt::ISODate));
    if (key == m_eventKey && m_eventBox->count() > 0) return;
    m_eventKey = key;
    while (QLayoutItem* item = m_eventBox->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QWidget* content = nullptr;
    switch (calendar.access()) {
        case IslandCalendar::Access::notDetermined:
            content = new GlanceLabel(
                u"calendar.badge.plus"_s, u"Show your calendar"_s, [&calendar] { calendar.requestAccess(); },
                this);
            break;
        case IslandCalendar::Access::denied:
            content = new GlanceLabel(u"calendar"_s, dateText(QDate::currentDate()), {}, this);
            break;
        case IslandCalendar::Access::granted: {
            if (!next) {
                content = new GlanceLabel(u"calendar"_s, u"Nothing else today"_s, {}, this);
                break;
            }
            IslandActions actions = m_actions;
            content = new GlanceEvent(
                *next, now,
                [event = *next, actions, &calendar] {
                    if (event.meeting) {
                        if (auto ws = Platform::services().workspace) ws->openOutsideURL(event.meeting->url);
                    } else if (event.link) {
                        calendar.open(event);
                    }
                    if (actions.dismiss) actions.dismiss();
                },
                this);
            break;
        }
    }
    m_eventBox->addWidget(content);
    content->show();
}

void IslandOverviewSection::refreshTimer() {
    const auto& c = m_hub.context();
    const bool shown = c.timer && c.features && c.features->isEnabled(FeatureID::timer);
    m_timer->setVisible(shown);
    if (!shown) return;
    const bool active = c.timer->isRunning() || c.timer->isPaused();
    m_timerActive->setVisible(active);
    m_timerPresets->setVisible(!active);
    if (!active) return;
    m_remaining->setText(Format::countdown(c.timer->remaining()));
    const bool paused = c.timer->isPaused();
    m_pause->setSymbolName(paused ? u"play.fill"_s : u"pause.fill"_s);
    m_pause->setToolTip(paused ? u"Resume"_s : u"Pause"_s);
    m_pause->setAccessibleName(m_pause->toolTip());
    if (m_ring) m_ring->update();
    // The event's relative time is drawn again with the countdown's tick.
    refreshEvent();
}

QStringList IslandOverviewSection::controls() const {
    QStringList names;
    for (int i = 0; i < m_controls->count(); ++i)
        if (QWidget* w = m_controls->itemAt(i)->widget(); w && w->isVisibleTo(this)) names << w->toolTip();
    return names;
}

void IslandOverviewSection::rebuildControls() {
    while (QLayoutItem* item = m_controls->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto& c = m_hub.context();
    auto enabled = [&](FeatureID id) { return c.features && c.features->isEnabled(id); };
    auto perform = [perform = c.perform](ShortcutAction action) {
        if (perform) perform(action);
    };
    auto add = [this](const QString& symbol, bool on, const QString& help, std::function<void()> action) {
        auto* control = new GlanceControl(symbol, on, help, std::move(action), this);
        m_controls->addWidget(control);
        control->show();
    };
    if (enabled(FeatureID::keepAwake)) {
        const bool on = c.keepAwake && c.keepAwake->isActive();
        add(on ? u"cup.and.heat.waves.fill"_s : u"cup.and.saucer.fill"_s, on, u"Keep awake"_s,
            [perform] { perform(ShortcutAction::keepAwake); });
    }
    QuickToggles* toggles = c.toggles;
    const bool dark = toggles && toggles->isDarkMode();
    add(dark ? u"moon.fill"_s : u"moon"_s, dark, u"Dark mode"_s, [toggles] {
        if (toggles) toggles->toggleDarkMode();
    });
    if (enabled(FeatureID::micTools)) {
        QPointer<IslandOverviewSection> self = this;
        add(m_micMuted ? u"mic.slash.fill"_s : u"mic.fill"_s, m_micMuted,
            m_micMuted ? u"Unmute microphone"_s : u"Mute microphone"_s, [hub = &m_hub, self] {
                IslandMicrophone::toggle(*hub);
                QTimer::singleShot(250, self, [self] {
                    if (!self) return;
                    self->m_micMuted = IslandMicrophone::isMuted();
                    self->rebuildControls();
                });
            });
    }
    const IslandActions actions = m_actions;
    add(u"lock.fill"_s, false, u"Lock screen"_s, [actions, toggles] {
        if (actions.dismiss) actions.dismiss();
        if (toggles) toggles->lockScreen();
    });
    m_controls->addStretch();
}

}  // namespace quillmar
