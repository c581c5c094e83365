#include "Features/CommandBar/Radial/RadialStore.h"

#include "Base/Json.h"
#include "Core/DefaultsStore.h"
#include "Core/ShortcutStore.h"
#include "Platform/Workspace/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <memory>

using namespace Qt::StringLiterals;

namespace quillmar {

// ---------------------------------------------------------------- store

namespace {
/// A restored backup's wheels must read whole, as the store reads them.
QString wheelsMisfit(const QVariant& value) {
    if (value.typeId() != QMetaType::QByteArray) return u"wrong type"_s;
    const auto decoded = RadialCoding::decode(value.toByteArray());
    if (!decoded) return u"not a list of wheels"_s;
    if (decoded->damagedCount > 0) return u"damaged wheel"_s;
    return {};
}

[[maybe_unused]] const bool s_wheelsDeclared = DefaultsStore::declare(RadialStore::key, &wheelsMisfit);

RadialProfile starterProfile() {
    RadialProfile fallback;
    fallback.name = u"Default"_s;
    fallback.slices = RadialStore::starterSlices();
    return fallback;
}
}  // namespace

RadialStore::RadialStore(DefaultsStore& defaults, QObject* parent) : QObject(parent), m_defaults(defaults) {
    // What cannot be read is kept aside at once: the first change would replace it.
    const auto data = defaults.data(key);
    const auto decoded = data ? RadialCoding::decode(*data) : std::nullopt;
    if (decoded) {
        m_profiles = decoded->profiles;
        if (decoded->defaultDamaged) m_profiles.insert(m_profiles.begin(), starterProfile());
        if (decoded->damagedCount > 0) {
            const int n = decoded->damagedCount;
            defaults.keepAside(
                decoded->damaged, damagedKey, storeName,
                n == 1 ? u"one of your radial menu wheels in it is damaged"_s
                       : u"%1 of your radial menu wheels in it are damaged"_s.arg(n),
                decoded->defaultDamaged
                    ? u"Your default wheel is back to the starter wheel; your other wheels are kept."_s
                    : u"The damaged wheels were left out; your other wheels are kept."_s);
        }
    } else if (defaults.contains(key)) {
        // No list of wheels at all, or a value of another type.
        defaults.setAside(key, damagedKey, storeName, u"your radial menu wheels in it are damaged"_s,
                          u"Your wheels are back to the starter wheel."_s);
    }
    if (m_profiles.empty()) m_profiles.push_back(starterProfile());
}

RadialStore& RadialStore::shared() {
    static std::unique_ptr<RadialStore> s;
    // A guarded pointer: a new store at the address of a destroyed one is still new.
    static QPointer<DefaultsStore> over;
    if (!s || !over || over != &DefaultsStore::standard()) {
        over = &DefaultsStore::standard();
        s = std::make_unique<RadialStore>(*over);
    }
    return *s;
}

void RadialStore::setProfiles(std::vector<RadialProfile> profiles) {
    m_profiles = std::move(profiles);
    save();
    Q_EMIT profilesChanged();
}

void RadialStore::save() {
    const QByteArray data = RadialCoding::encode(m_profiles);
    if (data.isEmpty()) return;
    m_defaults.set(key, data);
}

std::optional<RadialProfile> RadialStore::profile(const std::optional<QString>& bundleID) const {
    if (m_profiles.empty()) return std::nullopt;
    if (bundleID)
        for (size_t i = 1; i < m_profiles.size(); ++i)
            if (m_profiles[i].bundleIDs.contains(*bundleID)) return m_profiles[i];
    return m_profiles.front();
}

void RadialStore::update(const RadialProfile& profile) {
    for (RadialProfile& p : m_profiles)
        if (p.id == profile.id) {
            p = profile;
            save();
            Q_EMIT profilesChanged();
            return;
        }
}

void RadialStore::remove(const QUuid& id) {
    if (m_profiles.empty() || m_profiles.front().id == id) return;
    std::erase_if(m_profiles, [&](const RadialProfile& p) { return p.id == id; });
    save();
    Q_EMIT profilesChanged();
}

std::optional<RadialProfile> RadialStore::addProfile(const QString& appPath) {
    QFile file(appPath);
    if (!appPath.endsWith(u".desktop"_s) || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString id = RadialApps::bundleID(appPath);
    if (id.isEmpty() || !Platform::DesktopEntries::parse(file.read(1 << 20), id, QLocale().name()))
        return std::nullopt;
    for (const RadialProfile& p : m_profiles)
        if (p.bundleIDs.contains(id)) return p;
    RadialProfile profile;
    profile.name = RadialApps::displayName(appPath);
    profile.bundleIDs = {id};
    if (!m_profiles.empty())
        for (const RadialSlice& s : m_profiles.front().slices) profile.slices.push_back(copy(s));
    m_profiles.push_back(profile);
    save();
    Q_EMIT profilesChanged();
    return profile;
}

RadialSlice RadialStore::copy(const RadialSlice& slice) {
    RadialSlice out = slice;
    out.id = QUuid::createUuid();
    for (RadialSlice& child : out.children) child = copy(child);
    return out;
}

QString RadialStore::fileManagerEntry() {
    QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    auto entryPath = [&](const QString& desktopID) -> QString {
        for (const QString& dir : dataDirs) {
            const QString path = dir + u"/applications/"_s + desktopID;
            if (QFileInfo::exists(path)) return path;
        }
        return {};
    };
    // The desktop's default handler of folders, from the mimeapps lists in their order.
    QStringList lists;
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        lists << dir + u"/mimeapps.list"_s;
    for (const QString& dir : dataDirs) lists << dir + u"/applications/mimeapps.list"_s;
    for (const QString& list : lists) {
        if (!QFileInfo::exists(list)) continue;
        QSettings settings(list, QSettings::IniFormat);
        settings.beginGroup(u"Default Applications"_s);
        const QVariant value = settings.value(u"inode/directory"_s);
        QStringList ids =
            value.userType() == QMetaType::QStringList ? value.toStringList() : value.toString().split(u';');
        for (const QString& id : ids)
            if (const QString path = entryPath(id.trimmed()); !id.trimmed().isEmpty() && !path.isEmpty())
                return path;
    }
    // Otherwise the first installed file manager.
    Platform::DesktopEntries entries;
    for (const auto& e : entries.entries())
        if (e.categories.contains(u"FileManager"_s) && !e.hidden) return e.path;
    return {};
}

std::vector<RadialSlice> RadialStore::starterSlices() {
    auto slice = [](RadialSlice::Kind kind, const QString& title, const QString& value) {
        RadialSlice s;
        s.kind = kind;
        s.title = title;
        s.value = value;
        return s;
    };
    using K = RadialSlice::Kind;
    RadialSlice windows = slice(K::submenu, u"Windows"_s, QString());
    windows.symbol = u"rectangle.split.2x2"_s;
    const std::pair<const char16_t*, ShortcutAction> layouts[] = {
        {u"Left half", ShortcutAction::leftHalf},     {u"Right half", ShortcutAction::rightHalf},
        {u"Maximize", ShortcutAction::maximize},      {u"Center", ShortcutAction::center},
        {u"Top left", ShortcutAction::topLeft},       {u"Top right", ShortcutAction::topRight},
        {u"Bottom left", ShortcutAction::bottomLeft}, {u"Bottom right", ShortcutAction::bottomRight},
    };
    for (const auto& [title, action] : layouts)
        windows.children.push_back(
            slice(K::tool, QString::fromUtf16(title), u"shortcut."_s + rawValue(action)));
    QString downloads =
        RadialApps::tildeForHome(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    if (downloads.isEmpty()) downloads = u"~/Downloads"_s;
    return {
        slice(K::app, u"Files"_s, fileManagerEntry()),
        slice(K::tool, u"Clipboard"_s, u"shortcut.clipboardPicker"_s),
        windows,
        slice(K::tool, u"Play or pause"_s, u"media.playPause"_s),
        slice(K::tool, u"Dark mode"_s, u"toggle.darkMode"_s),
        slice(K::tool, u"Lock screen"_s, u"toggle.lockScreen"_s),
        slice(K::folder, u"Downloads"_s, downloads),
        slice(K::tool, u"Color picker"_s, u"shortcut.colorPicker"_s),
    };
}

// ---------------------------------------------------------------- links

std::optional<QUrl> RadialLinks::normalize(const QString& typed) {
    const QString text = typed.trimmed();
    if (text.isEmpty() || text.contains(u' ')) return std::nullopt;
    auto parsed = [](const QString& t) -> std::optional<QUrl> {
        const QUrl url(t, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
        return url;
    };
    if (text.contains(u"://"_s)) return parsed(text);
    if (const qsizetype colon = text.indexOf(u':'); colon >= 0) {
        const QString head = text.left(colon);
        const QString rest = text.mid(colon + 1);
        const QString port = rest.section(u'/', 0, 0);
        const bool isPort =
            !port.isEmpty() && std::all_of(port.begin(), port.end(), [](QChar c) { return c.isDigit(); });
        if (!isPort && !head.contains(u'.')) {
            const bool schemeLike = std::all_of(head.begin(), head.end(), [](QChar c) {
                return c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.';
            });
            if (schemeLike) return parsed(text);
        }
    }
    if (text.contains(u'.') || text.startsWith(u"localhost"_s)) return parsed(u"https://"_s + text);
    return std::nullopt;
}

// ---------------------------------------------------------------- apps

QString RadialApps::expandTilde(const QString& path) {
    if (path == u"~"_s) return QDir::homePath();
    if (path.startsWith(u"~/"_s)) return QDir::homePath() + path.mid(1);
    return path;
}

QString RadialApps::tildeForHome(const QString& path) {
    const QString home = QDir::homePath();
    if (path == home) return u"~"_s;
    if (home != u"/"_s && path.startsWith(home + u'/')) return u"~"_s + path.mid(home.size());
    return path;
}

QString RadialApps::bundleID(const QString& entryPath) { return Platform::DesktopEntries::fileId(entryPath); }

QString RadialApps::displayName(const QString& path) {
    const QString expanded = expandTilde(path);
    if (expanded.endsWith(u".desktop"_s)) {
        QFile file(expanded);
        if (file.open(QIODevice::ReadOnly))
            if (auto entry =
                    Platform::DesktopEntries::parse(file.read(1 << 20), bundleID(expanded), QLocale().name());
                entry && !entry->name.isEmpty())
                return entry->name;
        return bundleID(expanded).remove(u".app"_s);
    }
    return QFileInfo(expanded).fileName().remove(u".app"_s);
}

}  // namespace quillmar
