#include "Features/Island/IslandSettings.h"

#include "Core/DefaultsRules.h"
#include "Core/DefaultsStore.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

/// One of the island's vocabularies: each value's stored name, title and symbol, listed
/// in the enum's declaration order.
template <typename T>
class IslandNames {
public:
    struct Entry {
        T value;
        QString raw, title, symbol;
    };

    explicit IslandNames(std::vector<Entry> entries) : m_entries(std::move(entries)) {
        for (const auto& e : m_entries) m_all.push_back(e.value);
    }
    const std::vector<T>& all() const { return m_all; }
    const Entry& operator[](T value) const { return m_entries[size_t(value)]; }
    std::optional<T> fromRaw(const QString& raw) const {
        for (const auto& e : m_entries)
            if (e.raw == raw) return e.value;
        return std::nullopt;
    }

private:
    std::vector<Entry> m_entries;
    std::vector<T> m_all;
};

const IslandNames<IslandSection>& sectionNames() {
    static const IslandNames<IslandSection> names({
        {IslandSection::nowPlaying, u"nowPlaying"_s, u"Overview"_s, u"square.grid.2x2.fill"_s},
        {IslandSection::calendar, u"calendar"_s, u"Calendar"_s, u"calendar"_s},
        {IslandSection::timers, u"timers"_s, u"Timers"_s, u"timer"_s},
        {IslandSection::controls, u"controls"_s, u"Quick controls"_s, u"switch.2"_s},
        {IslandSection::tray, u"tray"_s, u"File tray"_s, u"tray.full"_s},
        {IslandSection::downloads, u"downloads"_s, u"Downloads"_s, u"arrow.down.circle"_s},
        {IslandSection::camera, u"camera"_s, u"Camera mirror"_s, u"web.camera"_s},
        {IslandSection::scratchpad, u"scratchpad"_s, u"Scratchpad"_s, u"note.text"_s},
        {IslandSection::aiAgents, u"aiAgents"_s, u"AI agents"_s, u"sparkle"_s},
    });
    return names;
}

const IslandNames<IslandLiveActivity>& activityNames() {
    static const IslandNames<IslandLiveActivity> names({
        {IslandLiveActivity::nowPlaying, u"nowPlaying"_s, u"Now playing"_s, u"waveform"_s},
        {IslandLiveActivity::timer, u"timer"_s, u"Timer"_s, u"timer"_s},
        {IslandLiveActivity::keepAwake, u"keepAwake"_s, u"Keep awake"_s, u"cup.and.heat.waves"_s},
        {IslandLiveActivity::charging, u"charging"_s, u"Charging"_s, u"bolt.fill"_s},
        {IslandLiveActivity::downloads, u"downloads"_s, u"Downloads"_s, u"arrow.down.circle"_s},
        {IslandLiveActivity::recording, u"recording"_s, u"Screen recording"_s, u"record.circle"_s},
        {IslandLiveActivity::tray, u"tray"_s, u"Files in the tray"_s, u"tray.full"_s},
    });
    return names;
}

template <typename T>
QStringList sortedRaw(const std::set<T>& values, QString (*raw)(T)) {
    QStringList list;
    for (T v : values) list << raw(v);
    list.sort();
    return list;
}

}  // namespace

// --- vocabulary ---------------------------------------------------------------

const std::vector<IslandSection>& IslandSections::all() { return sectionNames().all(); }

const std::vector<IslandSection>& IslandSections::defaultOrder() {
    static const std::vector<IslandSection> order{
        IslandSection::nowPlaying, IslandSection::calendar,   IslandSection::timers,
        IslandSection::tray,       IslandSection::downloads,  IslandSection::controls,
        IslandSection::camera,     IslandSection::scratchpad, IslandSection::aiAgents};
    return order;
}

QString IslandSections::rawValue(IslandSection section) { return sectionNames()[section].raw; }
QString IslandSections::title(IslandSection section) { return sectionNames()[section].title; }
QString IslandSections::symbol(IslandSection section) { return sectionNames()[section].symbol; }
std::optional<IslandSection> IslandSections::fromRaw(const QString& raw) {
    return sectionNames().fromRaw(raw);
}

const std::vector<IslandLiveActivity>& IslandLiveActivities::all() { return activityNames().all(); }
QString IslandLiveActivities::rawValue(IslandLiveActivity a) { return activityNames()[a].raw; }
QString IslandLiveActivities::title(IslandLiveActivity a) { return activityNames()[a].title; }
QString IslandLiveActivities::symbol(IslandLiveActivity a) { return activityNames()[a].symbol; }
std::optional<IslandLiveActivity> IslandLiveActivities::fromRaw(const QString& raw) {
    return activityNames().fromRaw(raw);
}

// --- IslandSettings -------------------------------------------------------------

namespace {
using DefaultsRules::Names;
using OpenMode = IslandSettings::OpenMode;
using FullScreen = IslandSettings::FullScreen;
using Shape = MirrorSettings::Shape;

const Names<OpenMode>& openModes() {
    static const Names<OpenMode> names{{OpenMode::click, u"click"_s}, {OpenMode::hover, u"hover"_s}};
    return names;
}
const Names<FullScreen>& fullScreens() {
    static const Names<FullScreen> names{{FullScreen::hide, u"hide"_s}, {FullScreen::show, u"show"_s}};
    return names;
}
const Names<Shape>& shapes() {
    static const Names<Shape> names{{Shape::rounded, u"rounded"_s}, {Shape::circle, u"circle"_s}};
    return names;
}

// What the island reads and a restored backup is judged by, on a fresh home too before the
// island has registered anything; a restored hover delay keeps to its slider's range.
const DefaultsRules::Table& islandValues() {
    using namespace DefaultsRules;
    static const Table table({
        {IslandSettings::kOpenMode, openModes().raw(OpenMode::click), openModes().rule()},
        {IslandSettings::kHoverDelay, 0.12, number(0.05, 1.0)},
        {IslandSettings::kFullScreen, fullScreens().raw(FullScreen::hide), fullScreens().rule()},
        {IslandSettings::kSimulated, true, boolean()},
        {IslandSettings::kHapticsOnExpand, true, boolean()},
        {IslandSettings::kSectionOrder, QVariant(), textList()},
        {IslandSettings::kHiddenSections, QVariant(), textList()},
        {IslandSettings::kHiddenActivities, QVariant(), textList()},
        {IslandSettings::kAskMusicApps, true, boolean()},
        {IslandSettings::kFocusShortcut, QString(), text()},
        {IslandSettings::kLastSection, IslandSections::rawValue(IslandSection::nowPlaying), text()},
    });
    return table;
}
const DefaultsRules::Table& mirrorValues() {
    using namespace DefaultsRules;
    static const Table table({
        {MirrorSettings::kMirrored, true, boolean()},
        {MirrorSettings::kShape, shapes().raw(Shape::rounded), shapes().rule()},
    });
    return table;
}
[[maybe_unused]] const bool s_islandDeclared = islandValues().declare() && mirrorValues().declare();

template <typename T>
std::set<T> readSet(const QVariant& stored, std::optional<T> (*fromRaw)(const QString&)) {
    std::set<T> values;
    for (const QString& raw : stored.toStringList())
        if (auto v = fromRaw(raw)) values.insert(*v);
    return values;
}
}  // namespace

IslandSettings::IslandSettings(DefaultsStore& store, QObject* parent) : QObject(parent), m_store(store) {
    const DefaultsRules::Table& values = islandValues();
    m_store.registerDefaults(values.defaults());
    const auto read = [&](const QString& key) { return values.read(m_store, key); };
    m_openMode = openModes().of(read(kOpenMode));
    // Any stored number, even one outside the slider's range: only a restore refuses those.
    m_hoverDelay = m_store.doubleValue(kHoverDelay).value_or(values.fallback(kHoverDelay).toDouble());
    m_fullScreen = fullScreens().of(read(kFullScreen));
    m_simulatedIsland = read(kSimulated).toBool();
    m_hapticsOnExpand = read(kHapticsOnExpand).toBool();
    if (auto map = m_store.dictionary(kDisplays)) {
        // Only a dictionary of strings to Booleans counts; anything else reads as empty.
        std::map<QString, bool> choices;
        bool valid = true;
        for (auto it = map->cbegin(); it != map->cend() && valid; ++it) {
            if (it->typeId() != QMetaType::Bool)
                valid = false;
            else
                choices[it.key()] = it->toBool();
        }
        if (valid) m_displayChoices = std::move(choices);
    }
    m_sectionOrder = mergedOrder(read(kSectionOrder).toStringList());
    m_hiddenSections = readSet<IslandSection>(read(kHiddenSections), &IslandSections::fromRaw);
    m_hiddenActivities = readSet<IslandLiveActivity>(read(kHiddenActivities), &IslandLiveActivities::fromRaw);
    m_askMusicApps = read(kAskMusicApps).toBool();
    m_focusShortcut = read(kFocusShortcut).toString();
    m_lastSection =
        IslandSections::fromRaw(read(kLastSection).toString()).value_or(IslandSection::nowPlaying);
    m_loading = false;
}

IslandSettings& IslandSettings::shared() {
    static std::unique_ptr<IslandSettings> s;
    // A guarded pointer: a new store at the address of a destroyed one is still new.
    static QPointer<DefaultsStore> over;
    if (!s || !over || over != &DefaultsStore::standard()) {
        over = &DefaultsStore::standard();
        s = std::make_unique<IslandSettings>(*over);
    }
    return *s;
}

template <typename T>
void IslandSettings::assign(T& field, T value, const QString& key, const QVariant& stored, bool rebuild) {
    const bool differs = !(field == value);
    field = std::move(value);
    if (!m_loading) m_store.set(key, stored);
    if (differs) Q_EMIT changed();
    if (rebuild && onChange) onChange();
}

void IslandSettings::setOpenMode(OpenMode mode) {
    assign(m_openMode, mode, kOpenMode, openModes().raw(mode));
}

void IslandSettings::setHoverDelay(double seconds) { assign(m_hoverDelay, seconds, kHoverDelay, seconds); }

void IslandSettings::setFullScreen(FullScreen value) {
    assign(m_fullScreen, value, kFullScreen, fullScreens().raw(value));
}

void IslandSettings::setSimulatedIsland(bool on) { assign(m_simulatedIsland, on, kSimulated, on); }
void IslandSettings::setHapticsOnExpand(bool on) { assign(m_hapticsOnExpand, on, kHapticsOnExpand, on); }

void IslandSettings::setDisplayChoices(std::map<QString, bool> choices) {
    QVariantMap map;
    for (const auto& [key, on] : choices) map.insert(key, on);
    assign(m_displayChoices, std::move(choices), kDisplays, map);
}

void IslandSettings::setDisplayChoice(const QString& key, bool on) {
    auto choices = m_displayChoices;
    choices[key] = on;
    setDisplayChoices(std::move(choices));
}

void IslandSettings::setSectionOrder(std::vector<IslandSection> order) {
    QStringList raw;
    for (IslandSection s : order) raw << IslandSections::rawValue(s);
    assign(m_sectionOrder, std::move(order), kSectionOrder, raw);
}

void IslandSettings::setHiddenSections(std::set<IslandSection> hidden) {
    const QStringList raw = sortedRaw(hidden, &IslandSections::rawValue);
    assign(m_hiddenSections, std::move(hidden), kHiddenSections, raw);
}

void IslandSettings::setHiddenActivities(std::set<IslandLiveActivity> hidden) {
    const QStringList raw = sortedRaw(hidden, &IslandLiveActivities::rawValue);
    assign(m_hiddenActivities, std::move(hidden), kHiddenActivities, raw);
}

void IslandSettings::setAskMusicApps(bool on) { assign(m_askMusicApps, on, kAskMusicApps, on); }

void IslandSettings::setFocusShortcut(const QString& name) {
    assign(m_focusShortcut, name, kFocusShortcut, name);
}

void IslandSettings::setLastSection(IslandSection section) {
    // Selecting a page rebuilds nothing.
    assign(m_lastSection, section, kLastSection, IslandSections::rawValue(section), false);
}

std::vector<IslandSection> IslandSettings::enabledSections() const {
    std::vector<IslandSection> list;
    for (IslandSection s : m_sectionOrder)
        if (!m_hiddenSections.count(s)) list.push_back(s);
    return list;
}

void IslandSettings::setSection(IslandSection section, bool on) {
    auto hidden = m_hiddenSections;
    if (on)
        hidden.erase(section);
    else
        hidden.insert(section);
    setHiddenSections(std::move(hidden));
}

void IslandSettings::setActivity(IslandLiveActivity activity, bool on) {
    auto hidden = m_hiddenActivities;
    if (on)
        hidden.erase(activity);
    else
        hidden.insert(activity);
    setHiddenActivities(std::move(hidden));
}

void IslandSettings::moveSection(IslandSection section, int offset) {
    auto it = std::find(m_sectionOrder.begin(), m_sectionOrder.end(), section);
    if (it == m_sectionOrder.end()) return;
    const long target = long(it - m_sectionOrder.begin()) + offset;
    if (target < 0 || target >= long(m_sectionOrder.size())) return;
    auto order = m_sectionOrder;
    std::swap(order[size_t(it - m_sectionOrder.begin())], order[size_t(target)]);
    setSectionOrder(std::move(order));
}

std::vector<IslandSection> IslandSettings::mergedOrder(const QStringList& stored) {
    std::vector<IslandSection> order;
    auto taken = [&](IslandSection s) { return std::find(order.begin(), order.end(), s) != order.end(); };
    for (const QString& raw : stored)
        if (auto s = IslandSections::fromRaw(raw); s && !taken(*s)) order.push_back(*s);
    for (IslandSection s : IslandSections::defaultOrder())
        if (!taken(s)) order.push_back(s);
    return order;
}

// --- MirrorSettings ---------------------------------------------------------------

MirrorSettings::MirrorSettings(DefaultsStore& store, QObject* parent) : QObject(parent), m_store(store) {
    m_store.registerDefaults(mirrorValues().defaults());
    m_deviceID = m_store.string(kDevice).value_or(QString());
    m_mirrored = mirrorValues().read(m_store, kMirrored).toBool();
    m_shape = shapes().of(mirrorValues().read(m_store, kShape));
}

MirrorSettings& MirrorSettings::shared() {
    static std::unique_ptr<MirrorSettings> s;
    static QPointer<DefaultsStore> over;
    if (!s || !over || over != &DefaultsStore::standard()) {
        over = &DefaultsStore::standard();
        s = std::make_unique<MirrorSettings>(*over);
    }
    return *s;
}

void MirrorSettings::setDeviceID(const QString& id) {
    const bool differs = id != m_deviceID;
    m_deviceID = id;
    m_store.set(kDevice, id);
    if (differs) Q_EMIT changed();
}

void MirrorSettings::setMirrored(bool on) {
    const bool differs = on != m_mirrored;
    m_mirrored = on;
    m_store.set(kMirrored, on);
    if (differs) Q_EMIT changed();
}

void MirrorSettings::setShape(Shape shape) {
    const bool differs = shape != m_shape;
    m_shape = shape;
    m_store.set(kShape, shapes().raw(shape));
    if (differs) Q_EMIT changed();
}

}  // namespace quillmar
