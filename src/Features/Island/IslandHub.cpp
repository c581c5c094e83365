#include "Features/Island/IslandHub.h"

#include "Core/DefaultsStore.h"
#include "Core/FeatureStore.h"
#include "Features/Island/IslandSettings.h"
#include "Features/Island/Services/IslandCalendar.h"
#include "Features/Island/Services/IslandClock.h"
#include "Features/Island/Services/IslandDownloads.h"
#include "Features/Island/Services/IslandFileTray.h"
#include "Features/Island/Services/IslandNowPlaying.h"
#include "Features/Island/Services/IslandPower.h"
#include "Features/KeepAwake/KeepAwake.h"
#include "Features/Timer/CountdownTimer.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillmar {

const std::vector<IslandActivityKind>& IslandActivityKinds::all() {
    static const std::vector<IslandActivityKind> list{
        IslandActivityKind::charging,  IslandActivityKind::recording, IslandActivityKind::downloaded,
        IslandActivityKind::timer,     IslandActivityKind::download,  IslandActivityKind::nowPlaying,
        IslandActivityKind::keepAwake, IslandActivityKind::tray};
    return list;
}

QString IslandActivityKinds::rawValue(IslandActivityKind kind) {
    static const QString names[] = {u"charging"_s, u"recording"_s,  u"downloaded"_s, u"timer"_s,
                                    u"download"_s, u"nowPlaying"_s, u"keepAwake"_s,  u"tray"_s};
    return names[size_t(kind)];
}

std::optional<IslandActivityKind> IslandActivityKinds::fromRaw(const QString& raw) {
    for (IslandActivityKind kind : all())
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

namespace {

/// The live activity a kind is hidden with.
IslandLiveActivity liveActivity(IslandActivityKind kind) {
    switch (kind) {
        case IslandActivityKind::charging: return IslandLiveActivity::charging;
        case IslandActivityKind::recording: return IslandLiveActivity::recording;
        case IslandActivityKind::downloaded:
        case IslandActivityKind::download: return IslandLiveActivity::downloads;
        case IslandActivityKind::timer: return IslandLiveActivity::timer;
        case IslandActivityKind::nowPlaying: return IslandLiveActivity::nowPlaying;
        case IslandActivityKind::keepAwake: return IslandLiveActivity::keepAwake;
        case IslandActivityKind::tray: return IslandLiveActivity::tray;
    }
    return IslandLiveActivity::tray;
}

constexpr double kFlashSeconds = 4.5;

}  // namespace

IslandArrangement IslandArrangement::arrange(const std::vector<IslandActivityKind>& kinds) {
    std::vector<IslandActivityKind> list;
    for (IslandActivityKind k : kinds)
        if (std::find(list.begin(), list.end(), k) == list.end()) list.push_back(k);
    std::stable_sort(list.begin(), list.end(), [](auto a, auto b) { return int(a) < int(b); });
    IslandArrangement result;
    if (list.empty()) return result;
    result.primary = list.front();
    for (size_t i = 1; i < list.size(); ++i) {
        // A finished download already covers the one in progress.
        if (list[i] == IslandActivityKind::download && *result.primary == IslandActivityKind::downloaded)
            continue;
        result.secondary = list[i];
        break;
    }
    return result;
}

IslandHub::IslandHub(Context context, QObject* parent) : QObject(parent), m_context(std::move(context)) {
    if (!m_context.clock) m_ownClock = std::make_unique<WallClock>();
    DefaultsStore& store = m_context.store ? *m_context.store : DefaultsStore::standard();
    m_nowPlaying = std::make_unique<IslandNowPlaying>(nullptr, m_context.clock);
    if (m_context.settings) {
        QPointer<IslandSettings> settings = m_context.settings;
        m_nowPlaying->setAskMusicApps([settings] { return !settings || settings->askMusicApps(); });
    }
    m_calendar = std::make_unique<IslandCalendar>(store);
    IslandClock* clock = &this->clock();
    m_downloads =
        std::make_unique<IslandDownloads>(store, m_context.downloadsFolder, [clock] { return clock->now(); });
    m_tray = std::make_unique<IslandFileTray>(store);
    m_power = std::make_unique<IslandPower>();

    QPointer<IslandHub> self = this;
    m_power->onConnect = [self] {
        if (self) self->flash(IslandActivityKind::charging, kFlashSeconds);
    };
    m_downloads->onFinish = [self](const QUrl& url) {
        if (!self) return;
        // The file first, so the flash never shows without it.
        if (self->m_lastDownloaded != url) {
            self->m_lastDownloaded = url;
            Q_EMIT self->changed();
        }
        self->flash(IslandActivityKind::downloaded, kFlashSeconds);
    };

    watch(m_nowPlaying.get());
    connect(m_downloads.get(), &IslandDownloads::changed, this, &IslandHub::changed);
    connect(m_tray.get(), &IslandFileTray::itemsChanged, this, &IslandHub::changed);
    connect(m_power.get(), &IslandPower::changed, this, &IslandHub::changed);
    attach(m_context.timer, m_context.keepAwake);
    if (m_context.features)
        connect(m_context.features, &FeatureStore::enabledChanged, this, &IslandHub::changed);
    if (m_context.settings) connect(m_context.settings, &IslandSettings::changed, this, &IslandHub::changed);
}

IslandHub::~IslandHub() {
    for (auto& [kind, ticket] : m_flashWork) clock().cancel(ticket);
}

void IslandHub::watch(QObject* sender) {
    auto* np = static_cast<IslandNowPlaying*>(sender);
    connect(np, &IslandNowPlaying::trackChanged, this, &IslandHub::changed);
    connect(np, &IslandNowPlaying::isPlayingChanged, this, &IslandHub::changed);
    connect(np, &IslandNowPlaying::artworkChanged, this, &IslandHub::changed);
    connect(np, &IslandNowPlaying::graceTickChanged, this, &IslandHub::changed);
}

IslandHub& IslandHub::shared() {
    // Over the standard store, as the island's settings are: a process that swaps the store (a
    // test process does, between tests) gets a hub over the new one, never one that reads the
    // freed settings of the old. The old hub goes once the event loop turns, after the island's
    // controller let go of it.
    static QPointer<IslandHub> hub;
    static QPointer<DefaultsStore> over;
    if (!hub || !over || over != &DefaultsStore::standard()) {
        if (hub) {
            hub->configure(false);
            hub->deleteLater();
        }
        over = &DefaultsStore::standard();
        Context c;
        c.features = &FeatureStore::shared();
        c.settings = &IslandSettings::shared();
        hub = new IslandHub(c);
    }
    return *hub;
}

void IslandHub::attachControls(QuickToggles* toggles, std::function<void(ShortcutAction)> perform) {
    m_context.toggles = toggles;
    m_context.perform = std::move(perform);
}

void IslandHub::attachMicrophone(std::function<void(bool muted)> setMuted) {
    m_context.setMicMuted = std::move(setMuted);
}

void IslandHub::attach(CountdownTimer* timer, KeepAwake* keepAwake) {
    if (timer) {
        if (m_context.timer) disconnect(m_context.timer, nullptr, this, nullptr);
        m_context.timer = timer;
        connect(timer, &CountdownTimer::changed, this, &IslandHub::changed);
    }
    if (keepAwake) {
        if (m_context.keepAwake) disconnect(m_context.keepAwake, nullptr, this, nullptr);
        m_context.keepAwake = keepAwake;
        connect(keepAwake, &KeepAwake::changed, this, &IslandHub::changed);
    }
}

IslandClock& IslandHub::clock() const { return m_context.clock ? *m_context.clock : *m_ownClock; }

IslandNowPlaying& IslandHub::nowPlaying() {
    if (!m_panelWantsNowPlaying) {
        m_panelWantsNowPlaying = true;
        m_nowPlaying->start();
    }
    return *m_nowPlaying;
}

qint64 IslandRecording::seconds(const QDateTime& now) const {
    return std::max<qint64>(0, startedAt.msecsTo(heldAt.value_or(now))) / 1000;
}

std::optional<int> IslandRecording::msToNextSecond(const QDateTime& now) const {
    if (heldAt) return std::nullopt;
    const qint64 ms = std::max<qint64>(0, startedAt.msecsTo(now));
    return int(1000 - ms % 1000);
}

void IslandRecording::armTick(QTimer& tick, const std::optional<IslandRecording>& recording) {
    const auto ms = recording ? recording->msToNextSecond(QDateTime::currentDateTimeUtc()) : std::nullopt;
    if (ms)
        tick.start(*ms + 2);
    else
        tick.stop();
}

void IslandHub::setRecording(std::optional<IslandRecording> recording) {
    m_recording = std::move(recording);
    Q_EMIT recordingChanged();
    Q_EMIT changed();
}

void IslandHub::flash(IslandActivityKind kind, double seconds) {
    std::optional<QDateTime>* field = nullptr;
    if (kind == IslandActivityKind::downloaded)
        field = &m_downloadedUntil;
    else if (kind == IslandActivityKind::charging)
        field = &m_chargingUntil;
    else
        return;
    const QDateTime end = clock().now().addMSecs(qint64(seconds * 1000));
    if (*field != end) {
        *field = end;
        Q_EMIT changed();
    }
    if (auto it = m_flashWork.find(kind); it != m_flashWork.end()) clock().cancel(it->second);
    QPointer<IslandHub> self = this;
    m_flashWork[kind] = clock().after(int(seconds * 1000), [self, field] {
        if (!self || !field->has_value()) return;
        field->reset();
        Q_EMIT self->changed();
    });
}

std::vector<IslandActivityKind> IslandHub::activeKinds() const {
    const FeatureStore* features = m_context.features;
    auto enabled = [features](FeatureID id) { return features && features->isEnabled(id); };
    std::vector<IslandActivityKind> kinds;
    if (m_chargingUntil) kinds.push_back(IslandActivityKind::charging);
    if (m_recording) kinds.push_back(IslandActivityKind::recording);
    if (m_downloadedUntil) kinds.push_back(IslandActivityKind::downloaded);
    if (enabled(FeatureID::timer) && m_context.timer &&
        (m_context.timer->isRunning() || m_context.timer->isPaused()))
        kinds.push_back(IslandActivityKind::timer);
    if (!m_downloads->active().empty()) kinds.push_back(IslandActivityKind::download);
    if (m_nowPlaying->isActive()) kinds.push_back(IslandActivityKind::nowPlaying);
    if (enabled(FeatureID::keepAwake) && m_context.keepAwake && m_context.keepAwake->isActive())
        kinds.push_back(IslandActivityKind::keepAwake);
    const bool trayHidden =
        m_context.settings && m_context.settings->hiddenSections().count(IslandSection::tray);
    if (!m_tray->items().isEmpty() && !trayHidden) kinds.push_back(IslandActivityKind::tray);
    if (m_context.settings) {
        const auto& hidden = m_context.settings->hiddenActivities();
        std::erase_if(kinds, [&](IslandActivityKind k) { return hidden.count(liveActivity(k)) > 0; });
    }
    return kinds;
}

void IslandHub::configure(bool islandOn) {
    if (islandOn) {
        const IslandSettings* s = m_context.settings;
        auto sectionHidden = [s](IslandSection x) { return s && s->hiddenSections().count(x); };
        auto activityHidden = [s](IslandLiveActivity x) { return s && s->hiddenActivities().count(x); };
        m_islandWantsNowPlaying =
            !(sectionHidden(IslandSection::nowPlaying) && activityHidden(IslandLiveActivity::nowPlaying));
        if (m_islandWantsNowPlaying || m_panelWantsNowPlaying)
            m_nowPlaying->start();
        else
            m_nowPlaying->stop();
        if (sectionHidden(IslandSection::downloads) && activityHidden(IslandLiveActivity::downloads))
            m_downloads->stop();
        else
            m_downloads->start();
        if (sectionHidden(IslandSection::calendar))
            m_calendar->stop();
        else
            m_calendar->start();
        m_power->start();
        return;
    }
    m_islandWantsNowPlaying = false;
    // The panel's now-playing card keeps its service while the island is off.
    if (!m_panelWantsNowPlaying) m_nowPlaying->stop();
    m_downloads->stop();
    m_calendar->stop();
    m_power->stop();
    for (auto& [kind, ticket] : m_flashWork) clock().cancel(ticket);
    m_flashWork.clear();
    const bool had = m_chargingUntil || m_downloadedUntil;
    m_chargingUntil.reset();
    m_downloadedUntil.reset();
    if (had) Q_EMIT changed();
}

}  // namespace quillmar
