#include "Features/Uninstaller/Uninstaller.h"

#include "Base/Shell.h"
#include "Core/Format.h"
#include "Core/HUD.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/DesktopEntries.h"
#include "Platform/Workspace/Workspace.h"
#include "Settings/SettingsEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace quillmar {
namespace {

/// Where applications keep what they leave behind, below the home folder. A `*` stands for
/// every folder at that place (the icon theme's sizes).
struct Location {
    const char* folder;
    const char* kind;
    bool byName;
};
constexpr Location kLocations[] = {
    {".config", "Settings", true},
    {".local/share", "App data", true},
    {".cache", "Cache", true},
    {".local/state", "State", true},
    {".var/app", "Flatpak data", false},
    {".config/autostart", "Starts at login", false},
    {".local/share/applications", "Menu entry", false},
    {".local/share/icons", "Icon", false},
    {".local/share/icons/hicolor/*/apps", "Icon", false},
    {".local/share/pixmaps", "Icon", false},
    {".local/share/mime/packages", "File types", false},
    {".local/share/dbus-1/services", "Background service", false},
    {".config/systemd/user", "Background service", false},
};

/// The file endings that make a file the identifier's own.
const QStringList& ownExtensions() {
    static const QStringList list{
        QStringLiteral("desktop"), QStringLiteral("conf"),    QStringLiteral("ini"),  QStringLiteral("json"),
        QStringLiteral("xml"),     QStringLiteral("service"), QStringLiteral("png"),  QStringLiteral("svg"),
        QStringLiteral("xpm"),     QStringLiteral("log"),     QStringLiteral("lock"), QStringLiteral("cfg")};
    return list;
}

/// Identifier prefixes of the desktop itself and of shared runtimes, never searched or removed.
const QStringList& protectedPrefixes() {
    static const QStringList list{QStringLiteral("quillmar"),           QStringLiteral("com.quillmar"),
                                  QStringLiteral("org.freedesktop"),    QStringLiteral("org.gnome.platform"),
                                  QStringLiteral("org.gnome.sdk"),      QStringLiteral("org.kde.platform"),
                                  QStringLiteral("org.kde.sdk"),        QStringLiteral("org.flatpak"),
                                  QStringLiteral("io.sentry"),          QStringLiteral("com.crashlytics"),
                                  QStringLiteral("com.google.keystone")};
    return list;
}

const QStringList& stopWords() {
    static const QStringList list{
        QStringLiteral("app"),     QStringLiteral("linux"),    QStringLiteral("helper"),
        QStringLiteral("agent"),   QStringLiteral("daemon"),   QStringLiteral("service"),
        QStringLiteral("updater"), QStringLiteral("launcher"), QStringLiteral("plugin"),
        QStringLiteral("pro"),     QStringLiteral("lite"),     QStringLiteral("desktop")};
    return list;
}

QString lettersAndNumbers(const QString& text) {
    QString kept;
    for (const QChar c : text)
        if (c.isLetterOrNumber()) kept += c;
    return kept;
}

bool isOwnID(const QString& id) {
    const QString lower = id.toLower();
    return lower == u"quillmar" || lower.startsWith(QLatin1String("com.quillmar."));
}

/// The folders a location names, `*` expanded.
QStringList folders(const QString& home, const QString& pattern) {
    const int star = pattern.indexOf(u'*');
    if (star < 0) return {home + u'/' + pattern};
    QStringList found;
    const QString base = home + u'/' + pattern.left(star - 1);
    const QString rest = pattern.mid(star + 1);
    for (const QString& name : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        found << base + u'/' + name + rest;
    return found;
}

QByteArray readSmall(const QString& path) {
    QFile f(path);
    if (f.size() > 1024 * 1024 || !f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QString bytesText(qint64 bytes) {
    return Format::bytes(uint64_t(std::max<qint64>(bytes, 0)), Format::ByteStyle::file);
}

}  // namespace

// ---- sort

QString Uninstaller::rawValue(Sort sort) {
    switch (sort) {
        case Sort::name: return QStringLiteral("name");
        case Sort::size: return QStringLiteral("size");
        case Sort::lastUsed: return QStringLiteral("lastUsed");
    }
    return {};
}

Uninstaller::Sort Uninstaller::sortFromRaw(const QString& raw) {
    if (raw == u"size") return Sort::size;
    if (raw == u"lastUsed") return Sort::lastUsed;
    return Sort::name;
}

QString Uninstaller::title(Sort sort) {
    switch (sort) {
        case Sort::name: return QStringLiteral("Name");
        case Sort::size: return QStringLiteral("Size");
        case Sort::lastUsed: return QStringLiteral("Last used");
    }
    return {};
}

// ---- applications

Uninstaller::Places Uninstaller::defaultPlaces() {
    Places p;
    p.home = QDir::homePath();
    p.roots = AppInventory::defaultRoots(AppsPreferences::shared().updatesAppImageFolders.get());
    p.flatpak = QStandardPaths::findExecutable(QStringLiteral("flatpak"));
    return p;
}

Uninstaller::Uninstaller(QObject* parent) : QObject(parent) {}

Uninstaller::~Uninstaller() { cancel(); }

const Uninstaller::Places& Uninstaller::places() const {
    if (!m_places) m_places = defaultPlaces();
    return *m_places;
}

void Uninstaller::setQuery(const QString& query) {
    if (query == m_query) return;
    m_query = query;
    Q_EMIT changed();
}

void Uninstaller::cancel() {
    if (m_measureCancel) m_measureCancel->cancel();
    ++m_scanGeneration;
}

// ---- selection and leftovers

void Uninstaller::setSelectedApp(std::optional<InstalledApp> app) {
    const bool same = app.has_value() == m_selected.has_value() && (!app || app->path == m_selected->path);
    m_selected = std::move(app);
    if (same) return;
    Q_EMIT changed();
    scanLeftovers();
}

qint64 Uninstaller::leftoverSize() const {
    qint64 total = 0;
    for (const Leftover& l : m_leftovers)
        if (l.isSelected) total += l.size;
    return total;
}

std::vector<Uninstaller::Leftover> Uninstaller::exactLeftovers() const {
    std::vector<Leftover> kept;
    std::copy_if(m_leftovers.begin(), m_leftovers.end(), std::back_inserter(kept),
                 [](const Leftover& l) { return l.isExact; });
    return kept;
}

std::vector<Uninstaller::Leftover> Uninstaller::relatedLeftovers() const {
    std::vector<Leftover> kept;
    std::copy_if(m_leftovers.begin(), m_leftovers.end(), std::back_inserter(kept),
                 [](const Leftover& l) { return !l.isExact; });
    return kept;
}

void Uninstaller::toggle(const Leftover& leftover) {
    const auto it = std::find(m_leftovers.begin(), m_leftovers.end(), leftover);
    if (it == m_leftovers.end()) return;
    it->isSelected = !it->isSelected;
    Q_EMIT changed();
}

void Uninstaller::setAll(bool exact, bool on) {
    for (Leftover& l : m_leftovers)
        if (l.isExact == exact) l.isSelected = on;
    Q_EMIT changed();
}

void Uninstaller::scanLeftovers() {
    const quint64 generation = ++m_scanGeneration;
    m_leftovers.clear();
    m_appSize = 0;
    if (!m_selected) {
        m_isScanning = false;
        Q_EMIT changed();
        return;
    }
    m_isScanning = true;
    Q_EMIT changed();
    const InstalledApp app = *m_selected;
    std::vector<Identity> others;
    for (const InstalledApp& a : m_apps)
        if (a.path != app.path) others.push_back({a.name, a.path, a.bundleID});
    const Places p = places();
    using Found = std::pair<qint64, std::vector<Leftover>>;
    DiskUsage::background<Found>(
        this,
        [app, others, p] {
            return Found{sizeOf(app, p, nullptr), scan({app.name, app.path, app.bundleID}, others, p.home)};
        },
        [this, generation, path = app.path](Found found) {
            if (generation != m_scanGeneration || !m_selected || m_selected->path != path) return;
            m_appSize = found.first;
            m_leftovers = std::move(found.second);
            // The system's application stays when its user entry goes: its files stay theirs.
            if (m_selected->overridesSystemEntry)
                for (Leftover& l : m_leftovers) {
                    l.isSelected = false;
                    l.kind += QStringLiteral(" · also the system's ") + m_selected->systemName +
                              QStringLiteral("'s");
                }
            m_isScanning = false;
            Q_EMIT changed();
        });
}

// ---- the rules

Uninstaller::Match Uninstaller::classify(const QString& name, const QString& id) {
    if (id.isEmpty()) return Match::unrelated;
    if (name == id) return Match::exact;
    for (const QString& ext : ownExtensions())
        if (name == id + u'.' + ext) return Match::exact;
    if (name.startsWith(id + u'.')) return Match::related;
    return Match::unrelated;
}

bool Uninstaller::isProtected(const QString& bundleID) {
    const QString id = bundleID.toLower();
    if (id.isEmpty()) return false;
    for (const QString& prefix : protectedPrefixes())
        if (id == prefix || id.startsWith(prefix + u'.')) return true;
    return false;
}

QSet<QString> Uninstaller::nameTokens(const QString& name, const QString& path, const QString& bundleID) {
    QString file = QFileInfo(path).completeBaseName();
    // An AppImage's file name carries its version and machine: "Lumen-2.1-x86_64".
    static const QRegularExpression version(QStringLiteral("[-_ .]v?\\d.*$"));
    file.remove(version);
    const QStringList parts = bundleID.split(u'.', Qt::SkipEmptyParts);
    QSet<QString> tokens;
    for (const QString& candidate : {name, file, parts.isEmpty() ? QString() : parts.last()}) {
        const QString t = lettersAndNumbers(candidate.toLower());
        if (t.size() >= 4 && !stopWords().contains(t)) tokens.insert(t);
    }
    return tokens;
}

QString Uninstaller::associationsKind() { return QStringLiteral("File associations"); }

QStringList Uninstaller::associationFiles(const QString& home) {
    // The user's own list, a desktop's own list beside it ("xfce-mimeapps.list"), and the older
    // lists kept with the menu entries.
    QStringList files{home + QStringLiteral("/.config/mimeapps.list")};
    for (const QString& name : QDir(home + QStringLiteral("/.config"))
                                   .entryList({QStringLiteral("*-mimeapps.list")}, QDir::Files, QDir::Name))
        files << home + QStringLiteral("/.config/") + name;
    files << home + QStringLiteral("/.local/share/applications/mimeapps.list")
          << home + QStringLiteral("/.local/share/applications/defaults.list");
    return files;
}

std::optional<QByteArray> Uninstaller::withoutAssociations(const QByteArray& file, const QString& desktopID,
                                                           int* removed) {
    if (removed) *removed = 0;
    if (desktopID.isEmpty()) return std::nullopt;
    const QByteArray entry = (desktopID + QStringLiteral(".desktop")).toUtf8();
    QList<QByteArray> lines = file.split('\n');
    int count = 0;
    QList<QByteArray> kept;
    for (const QByteArray& whole : lines) {
        // A line edited keeps the ending it had ("\r\n" in a file written on another system).
        const bool crlf = whole.endsWith('\r');
        const QByteArray line = crlf ? whole.chopped(1) : whole;
        const int eq = line.indexOf('=');
        if (eq <= 0 || line.startsWith('#') || line.startsWith('[')) {
            kept << whole;
            continue;
        }
        QList<QByteArray> values;
        int here = 0;
        for (const QByteArray& value : line.mid(eq + 1).split(';')) {
            const QByteArray id = value.trimmed();
            if (id == entry)
                ++here;
            else if (!id.isEmpty())
                values << id;
        }
        if (here == 0) {
            kept << whole;
            continue;
        }
        count += here;
        // The line keeps its own form: a final ";" where it had one, none where it had none.
        const QByteArray ending = line.trimmed().endsWith(';') ? QByteArray(";") : QByteArray();
        if (!values.isEmpty()) kept << line.left(eq + 1) + values.join(';') + ending + (crlf ? "\r" : "");
    }
    if (removed) *removed = count;
    if (count == 0) return std::nullopt;
    return kept.join('\n');
}

bool Uninstaller::editAssociations(const QString& listed, const QString& desktopID) {
    // A list kept elsewhere and linked in (a dotfiles folder) is edited where it lives: the link
    // stays, and the Trash gets the file itself rather than a link that no longer resolves there.
    const QString file = QFileInfo(listed).isSymLink() ? QFileInfo(listed).canonicalFilePath() : listed;
    if (file.isEmpty()) return true;  // a dangling link holds nothing of the app's
    const auto edited = withoutAssociations(readSmall(file), desktopID);
    if (!edited) return true;  // nothing of the app's in it (any more)
    const QFile::Permissions mode = QFileInfo(file).permissions();
    // The new file is complete beside the old one before the old one goes to the Trash, and
    // then takes its place in one step, so the desktop never reads a missing or half file.
    const QString next = file + QStringLiteral(".quillmar-new");
    {
        QFile out(next);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(*edited) != edited->size() ||
            !out.flush()) {
            out.close();
            QFile::remove(next);
            return false;
        }
        out.close();
    }
    if (!QFile::setPermissions(next, mode)) {
        QFile::remove(next);
        return false;
    }
    const auto& workspace = Platform::services().workspace;
    if (!workspace || !workspace->recycle(file)) {
        QFile::remove(next);
        return false;
    }
    if (::rename(QFile::encodeName(next).constData(), QFile::encodeName(file).constData()) != 0) {
        // The old file is in the Trash; the new one stays beside its place rather than being lost.
        return false;
    }
    return true;
}

std::vector<Uninstaller::Leftover> Uninstaller::scan(const Identity& app, const std::vector<Identity>& others,
                                                     const QString& home) {
    const QString id = app.bundleID.toLower();
    if (id.isEmpty() || isProtected(id)) return {};
    const QSet<QString> tokens = nameTokens(app.name, app.path, id);
    struct Other {
        QString name, id;
        QSet<QString> tokens;
    };
    std::vector<Other> rivals;
    for (const Identity& o : others)
        rivals.push_back({o.name, o.bundleID.toLower(), nameTokens(o.name, o.path, o.bundleID.toLower())});

    QSet<QString> seen{QFileInfo(app.path).absoluteFilePath()};
    // Another installed application's own entry or image is never this one's leftover.
    for (const Identity& o : others) seen.insert(QFileInfo(o.path).absoluteFilePath());
    // The associations hold every application's: they are edited below, never taken whole.
    const QStringList shared = associationFiles(home);
    for (const QString& file : shared) seen.insert(QFileInfo(file).absoluteFilePath());
    QSet<QString> places;
    for (const Location& l : kLocations)
        for (const QString& f : folders(home, QString::fromLatin1(l.folder))) places.insert(f);
    std::vector<Leftover> found;
    for (const Location& location : kLocations) {
        for (const QString& folder : folders(home, QString::fromLatin1(location.folder))) {
            const QFileInfoList children = QDir(folder).entryInfoList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            for (const QFileInfo& child : children) {
                if (child.isSymLink() || places.contains(child.absoluteFilePath())) continue;
                const QString name = child.fileName().toLower();
                Match match = classify(name, id);
                const QString stripped = lettersAndNumbers(name);
                bool byName = false;
                if (match == Match::unrelated) {
                    if (!location.byName || !tokens.contains(stripped)) continue;
                    byName = true;
                }
                if (seen.contains(child.absoluteFilePath())) continue;
                seen.insert(child.absoluteFilePath());
                // A folder another installed application answers to is never checked for the user.
                std::optional<QString> sharedWith;
                for (const Other& o : rivals)
                    if (classify(name, o.id) != Match::unrelated ||
                        (location.byName && o.tokens.contains(stripped))) {
                        sharedWith = o.name;
                        break;
                    }
                const bool exact = match == Match::exact;
                QString kind = QString::fromLatin1(location.kind);
                if (byName)
                    kind += QStringLiteral(" · matched by name");
                else if (!exact)
                    kind += QStringLiteral(" · related");
                if (sharedWith) kind += QStringLiteral(" · also ") + *sharedWith + QStringLiteral("'s");
                found.push_back({child.absoluteFilePath(), kind, DiskUsage::size(child.absoluteFilePath()),
                                 exact && !sharedWith, exact});
            }
        }
    }
    for (const QString& file : shared) {
        int edits = 0;
        if (withoutAssociations(readSmall(file), app.bundleID, &edits))
            found.push_back({file, associationsKind(), 0, true, true, edits});
    }
    std::stable_sort(found.begin(), found.end(), [](const Leftover& a, const Leftover& b) {
        if (a.isExact != b.isExact) return a.isExact;
        return a.size > b.size;
    });
    return found;
}

// ---- removal

std::optional<QString> Uninstaller::refusal(const QString& path) const {
    const QFileInfo info(path);
    if (info.isSymLink()) return QStringLiteral("That's an alias. Drop the app itself.");
    if (!info.isFile()) return QStringLiteral("That isn't an app.");
    const QString home = places().home;
    if (path.endsWith(QLatin1String(".desktop"))) {
        const auto entry = Platform::DesktopEntries::read(path);
        if (!entry) return QStringLiteral("That isn't an app.");
        if (isOwnID(entry->id)) return QStringLiteral("Quillmar can't remove itself.");
        const QString flatpak = entry->extensions.value(QStringLiteral("X-Flatpak"));
        if (isProtected(flatpak.isEmpty() ? entry->id : flatpak))
            return QStringLiteral("Shared system components stay.");
        if (flatpak.isEmpty() && !QFileInfo(path).absoluteFilePath().startsWith(home + u'/')) {
            QString package;
            for (const InstalledApp& a : m_apps)
                if (a.path == path) package = a.package;
            if (package.isEmpty()) return QStringLiteral("This app came with the system.");
            return QStringLiteral(
                       "The system's package manager installed this app. To remove it, run: "
                       "sudo apt remove ") +
                   package;
        }
        return std::nullopt;
    }
    if (!AppInventory::appImageInfo(path)) return QStringLiteral("That isn't an app.");
    return std::nullopt;
}

void Uninstaller::remove(const InstalledApp& app, bool includingApp, std::function<void(bool)> done) {
    if (m_isRemoving) return;
    m_isRemoving = true;
    Q_EMIT changed();
    // Ask the application to quit first; nothing is forced.
    if (const auto& workspace = Platform::services().workspace)
        for (const Platform::AppRef& running : quitsFirst(app)) workspace->terminate(running);
    QStringList files, associations;
    QMap<QString, qint64> sizes;
    bool deleteFlatpakData = false;
    // Told by where it is, not by its label: the label of a shared file can carry more.
    const QStringList shared = associationFiles(places().home);
    for (const Leftover& l : m_leftovers) {
        if (!l.isSelected) continue;
        if (l.edits > 0 || shared.contains(l.path)) {
            associations << l.path;
            continue;
        }
        if (!TrashGuard::isSafeToTrash(l.path)) continue;
        files << l.path;
        sizes[l.path] = l.size;
        if (l.path == places().home + QStringLiteral("/.var/app/") + app.bundleID) deleteFlatpakData = true;
    }
    const bool flatpak = app.kind == Kind::flatpak;
    if (includingApp && !flatpak) {
        files.prepend(app.path);
        sizes[app.path] = m_appSize;
        if (!app.appFile.isEmpty()) files.insert(1, app.appFile);
    }
    const qint64 appSize = m_appSize;
    const Places p = places();
    QTimer::singleShot(700, this, [=, this] {
        Recycler::recycle(files, 100, this, {}, {}, [=, this](Recycler::Outcome outcome) {
            QStringList failed = outcome.failed;
            qint64 freed = 0;
            for (const QString& path : outcome.trashed) freed += sizes.value(path);
            for (const QString& file : associations)
                if (!editAssociations(file, app.bundleID)) failed << file;
            std::optional<QString> appFailure;
            if (includingApp && !flatpak &&
                (!outcome.trashed.contains(app.path) ||
                 (!app.appFile.isEmpty() && !outcome.trashed.contains(app.appFile))))
                appFailure =
                    outcome.firstError.isEmpty() ? QStringLiteral("It may be in use") : outcome.firstError;
            if (!(includingApp && flatpak)) {
                finishRemoval(app, includingApp, outcome.trashed, failed, freed, appFailure, done);
                return;
            }
            if (p.flatpak.isEmpty()) {
                finishRemoval(app, includingApp, outcome.trashed, failed, freed,
                              QStringLiteral("Flatpak isn't installed"), done);
                return;
            }
            QStringList args{
                QStringLiteral("uninstall"), QStringLiteral("-y"), QStringLiteral("--noninteractive"),
                app.installation == u"user" ? QStringLiteral("--user") : QStringLiteral("--system")};
            if (deleteFlatpakData) args << QStringLiteral("--delete-data");
            args << app.bundleID;
            Shell::run(p.flatpak, args, std::nullopt, 600).then(this, [=, this](const Shell::Result& r) {
                std::optional<QString> why;
                qint64 total = freed;
                if (r.succeeded())
                    total += appSize;
                else {
                    const QStringList lines = (r.error + r.output).split(u'\n', Qt::SkipEmptyParts);
                    why = lines.isEmpty() ? QStringLiteral("Flatpak couldn't remove it")
                                          : lines.last().trimmed();
                }
                finishRemoval(app, includingApp, outcome.trashed, failed, total, why, done);
            });
        });
    });
}

void Uninstaller::finishRemoval(const InstalledApp& app, bool includingApp, const QStringList& trashed,
                                const QStringList& failed, qint64 freed, std::optional<QString> appFailure,
                                std::function<void(bool)> done) {
    Q_UNUSED(trashed);
    m_isRemoving = false;
    Q_EMIT changed();
    const bool ok = failed.isEmpty() && !appFailure;
    if (appFailure) {
        HUD::show(QStringLiteral("Couldn't remove ") + app.name, QStringLiteral("exclamationmark.triangle"),
                  *appFailure);
        scanLeftovers();
    } else {
        if (!failed.isEmpty()) {
            HUD::show(QStringLiteral("Some files couldn't be moved"),
                      QStringLiteral("exclamationmark.triangle"), QStringLiteral("They may be in use"));
        } else {
            SettingsEnvironment::current().playHaptic(HapticPattern::generic);
            const QString title = !includingApp ? app.name + QStringLiteral(" reset")
                                  : app.kind == Kind::flatpak
                                      ? app.name + QStringLiteral(" removed")
                                      : app.name + QStringLiteral(" moved to the Trash");
            HUD::show(title, QStringLiteral("trash"), bytesText(freed) + QStringLiteral(" freed"));
        }
        if (includingApp) {
            std::erase_if(m_apps, [&](const InstalledApp& a) { return a.path == app.path; });
            setSelectedApp(std::nullopt);
            Q_EMIT changed();
        } else {
            scanLeftovers();
        }
    }
    if (done) done(ok);
}

std::vector<Platform::AppRef> Uninstaller::quitsFirst(const InstalledApp& app) const {
    const auto& workspace = Platform::services().workspace;
    if (!workspace || app.bundleID.isEmpty()) return {};
    // A user's entry that stands in for a system application runs nothing of its own: the
    // application stays, and quits only when files it uses are about to go.
    if (app.overridesSystemEntry) {
        const bool filesGo = m_selected && m_selected->path == app.path &&
                             std::any_of(m_leftovers.begin(), m_leftovers.end(),
                                         [](const Leftover& l) { return l.isSelected; });
        if (!filesGo) return {};
    }
    std::vector<Platform::AppRef> running;
    for (const Platform::AppRef& r : workspace->runningApplications())
        if (r && r->bundleIdentifier().compare(app.bundleID, Qt::CaseInsensitive) == 0) running.push_back(r);
    return running;
}

void Uninstaller::reset(std::function<void(bool)> done) {
    if (!m_selected || refusal(m_selected->path)) return;
    if (std::none_of(m_leftovers.begin(), m_leftovers.end(), [](const Leftover& l) { return l.isSelected; }))
        return;
    remove(*m_selected, false, std::move(done));
}

}  // namespace quillmar
