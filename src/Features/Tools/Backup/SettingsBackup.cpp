#include "Features/Tools/Backup/SettingsBackup.h"

#include "Base/Shortcut.h"
#include "Core/DefaultsStore.h"
#include "Core/FeatureID.h"
#include "Core/Format.h"
#include "Core/PlistCodec.h"
#include "Features/Scratchpad/ScratchpadStore.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar::SettingsBackup {

QString description(ReadError error) {
    switch (error) {
        case ReadError::newerFormat: return u"This backup was made by a newer version of Quillmar."_s;
        case ReadError::damaged: return u"This backup is damaged and can't be read."_s;
        case ReadError::notABackup: break;
    }
    return u"This file isn't a Quillmar settings backup."_s;
}

const QSet<QString>& namespaces() {
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (FeatureID id : FeatureCatalog::allFeatures()) s.insert(rawValue(id));
        for (const char* n :
             {"features",       "shortcuts",       "snippets",    "tools",     "island",     "cameraPreview",
              "capture",        "windows",         "commandBar",  "command",   "quickPanel", "radialMenu",
              "mixer",          "sound",           "input",       "displays",  "monitor",    "files",
              "apps",           "menuBar",         "keepAwake",   "clipboard", "cleanLinks", "windowLayout",
              "quitProtection", "closeProtection", "colorPicker", "panel",     "onboarding", "hapticsEnabled",
              "showHUD",        "switcher",        "dock",        "shelf",     "finder",     "updates",
              "homebrew",       "uninstaller",     "cleaner",     "ports",     "timer",      "scratchpad",
              "protection",     "scroll",          "mouse",       "keyboard"})
            s.insert(QString::fromLatin1(n));
        return s;
    }();
    return set;
}

const QSet<QString>& excludedKeys() {
    static const QSet<QString> set{u"island.displays"_s, u"cameraPreview.device"_s, u"features.known"_s};
    return set;
}

const QStringList& excludedWords() {
    static const QStringList list{u"device"_s, u"folder"_s,    u"directory"_s, u"bookmark"_s,
                                  u"path"_s,   u"lastcheck"_s, u"lastrun"_s,   u"lastupdate"_s,
                                  u"cache"_s,  u"frame"_s,     u"uuid"_s,      u"pid"_s,
                                  u"token"_s,  u"secret"_s,    u"password"_s};
    return list;
}

QString namespaceOf(const QString& key) {
    const QStringList pieces = key.split(u'.', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.first();
}

bool isPortable(const QString& key) {
    if (!namespaces().contains(namespaceOf(key))) return false;
    if (excludedKeys().contains(key)) return false;
    const QString lower = key.toLower();
    for (const QString& word : excludedWords())
        if (lower.contains(word)) return false;
    return true;
}

namespace {
/// Whether `value` under `key` stands for "nothing stored": empty data where the key's
/// default is empty data. Its owner tells a stored value from an absent one, so such a
/// value never travels nor is written: restored, it would read as a damaged value.
bool standsForAbsent(const QString& key, const QVariant& value, const QVariantMap& registered) {
    const QVariant fallback = registered.value(key);
    return value.typeId() == QMetaType::QByteArray && value.toByteArray().isEmpty() &&
           fallback.typeId() == QMetaType::QByteArray && fallback.toByteArray().isEmpty();
}
}  // namespace

QVariantMap exportable(const QVariantMap& saved, const QVariantMap& registered, bool includeSnippets) {
    QVariantMap out;
    for (const QVariantMap* layer : {&registered, &saved}) {
        for (auto it = layer->begin(); it != layer->end(); ++it)
            if (isPortable(it.key()) && PlistCodec::canEncode(it.value(), 32))
                out.insert(it.key(), it.value());
    }
    for (auto it = out.begin(); it != out.end();)
        it = standsForAbsent(it.key(), it.value(), registered) ? out.erase(it) : std::next(it);
    if (!includeSnippets) out.remove(u"snippets.items"_s);
    return out;
}

std::optional<QByteArray> encode(const QVariantMap& settings, const std::optional<QByteArray>& scratchpad,
                                 const QString& appVersion, const QDateTime& created) {
    QVariantMap root{{u"format"_s, qint64(1)},
                     {u"app"_s, u"Quillmar"_s},
                     {u"appVersion"_s, appVersion},
                     {u"created"_s, created.toUTC()},
                     {u"settings"_s, settings}};
    if (scratchpad) root.insert(u"scratchpad"_s, *scratchpad);
    return PlistCodec::encodeXml(root);
}

std::optional<int> noteCount(const QByteArray& scratchpad) {
    // The notes file's own reader, so a backup accepts exactly what the scratchpad can open.
    const auto document = ScratchpadStore::decode(scratchpad);
    if (!document) return std::nullopt;
    return int(document->notes.size());
}

namespace {
/// Whether bytes that do not parse still begin as one of our backups: a property list whose
/// first entry names this application, as the writer puts it (keys in order, "app" first).
bool startsAsBackup(const QByteArray& data) {
    const QByteArray head = data.left(4096);
    if (head.startsWith("bplist")) return head.contains("Quillmar") && head.contains("settings");
    static const QRegularExpression start(
        uR"(^\s*(<\?xml[^>]*\?>\s*)?(<!DOCTYPE[^>]*>\s*)?<plist[^>]*>\s*<dict>\s*<key>app</key>\s*<string>Quillmar</string>)"_s);
    return start.match(QString::fromUtf8(head)).hasMatch();
}
}  // namespace

std::variant<Backup, ReadError> decode(const QByteArray& data) {
    const std::optional<QVariant> parsed = PlistCodec::decode(data);
    if (!parsed) return startsAsBackup(data) ? ReadError::damaged : ReadError::notABackup;
    if (parsed->typeId() != QMetaType::QVariantMap) return ReadError::notABackup;
    const QVariantMap root = parsed->toMap();
    const QVariant app = root.value(u"app"_s);
    if (app.typeId() != QMetaType::QString || app.toString() != u"Quillmar"_s) return ReadError::notABackup;
    const QVariant settings = root.value(u"settings"_s);
    if (settings.typeId() != QMetaType::QVariantMap) return ReadError::notABackup;
    const QVariant format = root.value(u"format"_s);
    if (format.typeId() == QMetaType::LongLong && format.toLongLong() >= 2) return ReadError::newerFormat;

    Backup backup;
    const QVariantMap all = settings.toMap();
    for (auto it = all.begin(); it != all.end(); ++it)
        if (isPortable(it.key())) backup.settings.insert(it.key(), it.value());
    const QVariant notes = root.value(u"scratchpad"_s);
    if (notes.typeId() == QMetaType::QByteArray && noteCount(notes.toByteArray()))
        backup.scratchpad = notes.toByteArray();
    const QVariant created = root.value(u"created"_s);
    if (created.typeId() == QMetaType::QDateTime) backup.created = created.toDateTime();
    const QVariant version = root.value(u"appVersion"_s);
    if (version.typeId() == QMetaType::QString) backup.appVersion = version.toString();
    return backup;
}

std::variant<Backup, ReadError> read(const QString& path) {
    // The size is checked before anything is read, so a huge file costs nothing.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxFileBytes) return ReadError::notABackup;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return ReadError::notABackup;
    const QByteArray data = file.read(kMaxFileBytes + 1);
    if (data.size() > kMaxFileBytes || file.error() != QFileDevice::NoError) return ReadError::notABackup;
    return decode(data);
}

QString proposedFileName(const QDate& date) {
    return u"Quillmar Settings "_s + QLocale::c().toString(date, u"yyyy-MM-dd"_s) + u".plist"_s;
}

namespace {

/// Property-list values compared as the property-list objects they stand for:
/// numbers by value, collections element by element.
bool sameValue(const QVariant& rawA, const QVariant& rawB) {
    // A list of strings kept by the store is an array like any other.
    const auto plain = [](const QVariant& v) {
        return v.typeId() == QMetaType::QStringList ? QVariant(v.toList()) : v;
    };
    const QVariant a = plain(rawA), b = plain(rawB);
    const auto isNum = [](const QVariant& v) {
        return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int ||
               v.typeId() == QMetaType::Double;
    };
    if (isNum(a) && isNum(b)) return a.toDouble() == b.toDouble();
    if (a.typeId() == QMetaType::QVariantList && b.typeId() == QMetaType::QVariantList) {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size()) return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameValue(x[i], y[i])) return false;
        return true;
    }
    if (a.typeId() == QMetaType::QVariantMap && b.typeId() == QMetaType::QVariantMap) {
        const QVariantMap x = a.toMap(), y = b.toMap();
        if (x.keys() != y.keys()) return false;
        for (auto it = x.begin(); it != x.end(); ++it)
            if (!sameValue(it.value(), y.value(it.key()))) return false;
        return true;
    }
    return a.typeId() == b.typeId() && a == b;
}

QSet<QString> namespacesOf(const QVariantMap& map) {
    QSet<QString> out;
    for (auto it = map.begin(); it != map.end(); ++it) out.insert(namespaceOf(it.key()));
    return out;
}

enum class PlistType { boolean, integer, real, string, data, date, array, dictionary, other };

PlistType typeOf(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Bool: return PlistType::boolean;
        case QMetaType::LongLong:
        case QMetaType::Int: return PlistType::integer;
        case QMetaType::Double: return PlistType::real;
        case QMetaType::QString: return PlistType::string;
        case QMetaType::QByteArray: return PlistType::data;
        case QMetaType::QDateTime: return PlistType::date;
        case QMetaType::QVariantList:
        case QMetaType::QStringList: return PlistType::array;
        case QMetaType::QVariantMap: return PlistType::dictionary;
        default: return PlistType::other;
    }
}

/// Whether every value of `list` is of one type; the first of them when so.
std::optional<QVariant> uniform(const QVariantList& list) {
    if (list.isEmpty()) return std::nullopt;
    for (const QVariant& v : list)
        if (typeOf(v) != typeOf(list.first())) return std::nullopt;
    return list.first();
}

/// Why `value` cannot stand where the known value `known` stands, all the way
/// down; empty when it can. Collections whose known value shows no element
/// type (empty, or mixed) take any element that is itself sound.
QString misfit(const QVariant& known, const QVariant& value, int depth) {
    if (depth > kMaxDepth) return u"too deep"_s;
    const PlistType want = typeOf(known), have = typeOf(value);
    if (have == PlistType::other) return u"wrong type"_s;
    if (have == PlistType::string &&
        value.toString().size() > (depth == 0 ? kMaxTextLength : kMaxNestedTextLength))
        return u"too long"_s;
    if (have == PlistType::real && !std::isfinite(value.toDouble())) return u"out of range"_s;
    // An integer is a fine real; a real never an integer (1e300 would wrap).
    if (want == PlistType::real && have == PlistType::integer) return {};
    if (want != PlistType::other && want != have) return u"wrong type"_s;
    if (have == PlistType::array) {
        const QVariantList items = value.toList();
        const std::optional<QVariant> element =
            want == PlistType::array ? uniform(known.toList()) : std::nullopt;
        for (const QVariant& item : items)
            if (QString why = misfit(element.value_or(QVariant()), item, depth + 1); !why.isEmpty())
                return why;
    } else if (have == PlistType::dictionary) {
        const QVariantMap map = value.toMap(), knownMap = known.toMap();
        const std::optional<QVariant> element = uniform(knownMap.values());
        for (auto it = map.begin(); it != map.end(); ++it) {
            const QVariant like =
                knownMap.contains(it.key()) ? knownMap.value(it.key()) : element.value_or(QVariant());
            if (QString why = misfit(like, it.value(), depth + 1); !why.isEmpty()) return why;
        }
    }
    return {};
}

}  // namespace

std::vector<Change> changes(const QVariantMap& current, const QVariantMap& incoming,
                            const QVariantMap& registered) {
    const QSet<QString> touched = namespacesOf(incoming);
    std::vector<Change> list;
    for (auto it = incoming.begin(); it != incoming.end(); ++it) {
        const auto found = current.find(it.key());
        if (found == current.end())
            list.push_back({it.key(), Change::Kind::added, std::nullopt, describe(it.value(), it.key())});
        else if (!sameValue(found.value(), it.value()))
            list.push_back({it.key(), Change::Kind::changed, describe(found.value(), it.key()),
                            describe(it.value(), it.key())});
    }
    for (auto it = current.begin(); it != current.end(); ++it)
        if (!incoming.contains(it.key()) && touched.contains(namespaceOf(it.key()))) {
            // Going back to a default the value already has changes nothing.
            const auto fallback = registered.find(it.key());
            if (fallback != registered.end() && sameValue(fallback.value(), it.value())) continue;
            list.push_back({it.key(), Change::Kind::reset, describe(it.value(), it.key()), std::nullopt});
        }
    std::stable_sort(list.begin(), list.end(), [](const Change& a, const Change& b) {
        const QString sa = sectionTitle(namespaceOf(a.key)), sb = sectionTitle(namespaceOf(b.key));
        if (sa != sb) return sa < sb;  // ordinal, not locale-aware
        return a.key < b.key;
    });
    return list;
}

QString describe(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Bool: return value.toBool() ? u"On"_s : u"Off"_s;
        case QMetaType::LongLong:
        case QMetaType::Int: return QString::number(value.toLongLong());
        case QMetaType::Double: return QString::number(value.toDouble(), 'g', 15);
        case QMetaType::QString: {
            const QString s = value.toString();
            if (s.isEmpty()) return u"Empty"_s;
            const QString shown = s.size() > 36 ? s.left(36) + QChar(0x2026) : s;
            return QChar(0x201C) + shown + QChar(0x201D);
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            const qsizetype n = value.toList().size();
            return n == 1 ? u"1 item"_s : QString::number(n) + u" items"_s;
        }
        case QMetaType::QVariantMap: {
            const qsizetype n = value.toMap().size();
            return n == 1 ? u"1 entry"_s : QString::number(n) + u" entries"_s;
        }
        case QMetaType::QByteArray:
            return Format::bytes(uint64_t(value.toByteArray().size()), Format::ByteStyle::file);
        case QMetaType::QDateTime:
            return QLocale().toString(value.toDateTime().toLocalTime(), QLocale::ShortFormat);
        default: return u"Set"_s;
    }
}

QString leftOut(const QString& why) { return u"left out: "_s + why; }

QString leftOutReport(const std::vector<Skipped>& skipped) {
    QStringList lines{u"The rest of the backup is restored. These settings were not:"_s};
    for (const Skipped& s : skipped) lines << s.key + u" ("_s + leftOut(s.why) + u")"_s;
    return lines.join(u"\n"_s);
}

bool holdsModifier(const QString& key) {
    // The stored words are the platform's names for the keys; the user reads ours.
    return key.section(u'.', -1).endsWith(u"Modifier"_s) || key == u"windows.switcher.trigger"_s;
}

QString describe(const QVariant& value, const QString& key) {
    if (value.typeId() == QMetaType::QString && holdsModifier(key))
        if (const QString word = KeyNames::forModifier(value.toString()); !word.isEmpty())
            return describe(QVariant(word));
    return describe(value);
}

QString sectionTitle(const QString& ns) {
    if (const auto feature = featureFromRaw(ns)) return title(*feature);
    static const std::map<QString, QString> table{
        {u"features"_s, u"Features hub"_s},
        {u"shortcuts"_s, u"Shortcuts"_s},
        {u"tools"_s, u"Scratchpad, cleaning mode and AI agents"_s},
        {u"capture"_s, u"Screenshots and recording"_s},
        {u"windows"_s, u"Windows and the dock"_s},
        {u"switcher"_s, u"Windows and the dock"_s},
        {u"dock"_s, u"Windows and the dock"_s},
        {u"command"_s, u"Command bar"_s},
        {u"mixer"_s, u"Sound"_s},
        {u"menuBar"_s, u"Menu bar readouts"_s},
        {u"panel"_s, u"Panel"_s},
        {u"onboarding"_s, u"Onboarding"_s},
        {u"hapticsEnabled"_s, u"General"_s},
        {u"showHUD"_s, u"General"_s},
    };
    if (const auto it = table.find(ns); it != table.end()) return it->second;
    return ns.left(1).toUpper() + ns.mid(1);
}

std::vector<Skipped> check(const QVariantMap& incoming, const DefaultsStore& store) {
    const QVariantMap registered = store.registeredValues();
    const QVariantMap saved = store.userValues();
    std::vector<Skipped> skipped;
    for (auto it = incoming.begin(); it != incoming.end(); ++it) {
        const QString& key = it.key();
        QVariant known = registered.value(key);
        if (!known.isValid()) known = saved.value(key);
        // A store's own key is known by its rules, whether or not it holds a value here yet.
        if ((!known.isValid() && !store.declares(key)) || !isPortable(key)) {
            skipped.push_back({key, u"unknown setting"_s});
            continue;
        }
        // The shape of the value the key has here, then the rules of the setting that owns it.
        QString why = known.isValid() ? misfit(known, it.value(), 0) : QString();
        if (why.isEmpty()) why = store.misfit(key, it.value());
        if (!why.isEmpty()) skipped.push_back({key, why});
    }
    return skipped;
}

std::vector<Skipped> apply(const QVariantMap& incoming, const QVariantMap& current, DefaultsStore& store) {
    const QSet<QString> touched = namespacesOf(incoming);
    // Check everything before writing anything.
    const std::vector<Skipped> skipped = check(incoming, store);
    QSet<QString> left;
    for (const Skipped& s : skipped) left.insert(s.key);
    for (auto it = current.begin(); it != current.end(); ++it)
        if (!incoming.contains(it.key()) && touched.contains(namespaceOf(it.key()))) store.remove(it.key());
    const QVariantMap registered = store.registeredValues();
    for (auto it = incoming.begin(); it != incoming.end(); ++it) {
        if (left.contains(it.key())) continue;
        // A backup made before such values were left out still restores them as absent.
        if (standsForAbsent(it.key(), it.value(), registered))
            store.remove(it.key());
        else
            store.set(it.key(), it.value());
    }
    return skipped;
}

}  // namespace quillmar::SettingsBackup
