#include "Features/Homebrew/BrewJson.h"

#include "Base/Json.h"

#include <QDir>
#include <algorithm>

namespace quillmar {
namespace {

std::optional<QString> text(const Json& o, const char* key) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

bool flag(const Json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_boolean() && it->get<bool>();
}

/// A list of texts; missing as a whole when any element is no text.
QStringList texts(const Json& o, const char* key) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_array()) return {};
    QStringList list;
    for (const Json& v : *it) {
        if (!v.is_string()) return {};
        list << QString::fromStdString(v.get<std::string>());
    }
    return list;
}

/// The objects of an array; missing as a whole when any element is no object.
const Json* objects(const Json& o, const char* key) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_array()) return nullptr;
    for (const Json& v : *it)
        if (!v.is_object()) return nullptr;
    return &*it;
}

std::optional<QUrl> url(const Json& o) {
    const auto t = text(o, "homepage");
    if (!t) return std::nullopt;
    const QUrl u(*t, QUrl::StrictMode);
    return u.isValid() && !u.scheme().isEmpty() ? std::optional(u) : std::nullopt;
}

/// A target written against the home folder ("~/…", "$HOME/…") as the path it names.
QString expandHome(const QString& path) {
    for (const QString& home : {QStringLiteral("~/"), QStringLiteral("$HOME/")})
        if (path.startsWith(home)) return QDir::homePath() + u'/' + path.mid(home.size());
    return path;
}

/// The file an "artifact" stanza puts in place when it is an application of this desktop: a
/// desktop entry or an AppImage. Other files a cask moves (completions, fonts) are none.
std::optional<QString> desktopArtifact(const Json& stanza) {
    std::optional<QString> source, target;
    for (const Json& item : stanza) {
        if (item.is_string() && !source) source = QString::fromStdString(item.get<std::string>());
        if (item.is_object())
            if (const auto t = text(item, "target")) target = expandHome(*t);
    }
    const QString path = target.value_or(source.value_or(QString()));
    if (!path.startsWith(u'/')) return std::nullopt;
    const bool app = path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive) ||
                     path.endsWith(QLatin1String(".AppImage"), Qt::CaseInsensitive);
    return app ? std::optional(path) : std::nullopt;
}

QStringList appPaths(const Json& artifacts) {
    QStringList paths;
    if (!artifacts.is_array()) return paths;
    for (const Json& a : artifacts) {
        if (!a.is_object()) continue;
        // A cask for this desktop installs its application as a desktop entry (or an AppImage)
        // that it moves into place; that file is how the installed application is found.
        if (a.contains("artifact") && a["artifact"].is_array())
            if (const auto path = desktopArtifact(a["artifact"])) paths << QDir::cleanPath(*path);
        if (!a.contains("app") || !a["app"].is_array()) continue;
        std::optional<QString> path;
        if (auto target = text(a, "target"); target && expandHome(*target).startsWith(u'/'))
            path = expandHome(*target);
        if (!path) {
            std::optional<QString> source;
            for (const Json& item : a["app"]) {
                if (item.is_string() && !source) source = QString::fromStdString(item.get<std::string>());
                if (item.is_object())
                    if (auto target = text(item, "target")) {
                        *target = expandHome(*target);
                        path =
                            target->startsWith(u'/') ? *target : QStringLiteral("/Applications/") + *target;
                        break;
                    }
            }
            if (!path && source) path = QStringLiteral("/Applications/") + source->section(u'/', -1);
        }
        if (path) paths << QDir::cleanPath(*path);
    }
    return paths;
}

std::optional<BrewPackage> formula(const Json& o) {
    const auto name = text(o, "name");
    if (!name) return std::nullopt;
    BrewPackage p;
    p.name = *name;
    const Json* installed = objects(o, "installed");
    if (installed && !installed->empty()) {
        p.installed = text(installed->back(), "version");
        p.installedOnRequest = std::any_of(installed->begin(), installed->end(),
                                           [](const Json& i) { return flag(i, "installed_on_request"); });
    }
    if (const auto v = o.find("versions"); v != o.end() && v->is_object()) p.latest = text(*v, "stable");
    p.summary = text(o, "desc");
    p.homepage = url(o);
    p.isPinned = flag(o, "pinned");
    p.isOutdated = flag(o, "outdated");
    return p;
}

std::optional<BrewPackage> cask(const Json& o) {
    const auto token = text(o, "token");
    if (!token) return std::nullopt;
    BrewPackage p;
    p.name = *token;
    p.isCask = true;
    p.installed = text(o, "installed");
    p.latest = text(o, "version");
    p.summary = text(o, "desc");
    if (const QStringList names = texts(o, "name"); !names.isEmpty()) p.displayName = names.first();
    p.homepage = url(o);
    if (const auto a = o.find("artifacts"); a != o.end() && a->is_array() && !a->empty()) {
        p.appPaths = appPaths(*a);
        p.installsNoApp = p.appPaths.isEmpty();
    }
    p.autoUpdates = flag(o, "auto_updates");
    p.isOutdated = flag(o, "outdated");
    return p;
}

std::optional<Json> object(const QByteArray& bytes) {
    auto j = parseJson(bytes);
    if (!j || !j->is_object()) return std::nullopt;
    return j;
}

}  // namespace

std::optional<BrewJson::Inventory> BrewJson::parseInfo(const QByteArray& bytes) {
    const auto j = object(bytes);
    if (!j) return std::nullopt;
    Inventory inv;
    if (const Json* list = objects(*j, "formulae"))
        for (const Json& o : *list)
            if (auto p = formula(o)) inv.formulae.push_back(std::move(*p));
    if (const Json* list = objects(*j, "casks"))
        for (const Json& o : *list)
            if (auto p = cask(o)) inv.casks.push_back(std::move(*p));
    return inv;
}

std::optional<std::vector<BrewPackage>> BrewJson::parseOutdated(const QByteArray& bytes) {
    const auto j = object(bytes);
    if (!j) return std::nullopt;
    std::vector<BrewPackage> out;
    for (const auto& [key, isCask] : {std::pair{"formulae", false}, std::pair{"casks", true}})
        if (const Json* list = objects(*j, key))
            for (const Json& o : *list) {
                const auto name = text(o, "name");
                if (!name) continue;
                BrewPackage p;
                p.name = *name;
                p.isCask = isCask;
                if (const QStringList v = texts(o, "installed_versions"); !v.isEmpty())
                    p.installed = v.last();
                p.latest = text(o, "current_version");
                p.isPinned = flag(o, "pinned");
                p.isOutdated = true;
                out.push_back(std::move(p));
            }
    std::stable_sort(out.begin(), out.end(), [](const BrewPackage& a, const BrewPackage& b) {
        return a.name.normalized(QString::NormalizationForm_C) <
               b.name.normalized(QString::NormalizationForm_C);
    });
    return out;
}

std::optional<BrewDetails> BrewJson::parseDetails(const QByteArray& bytes, bool isCask) {
    const auto j = object(bytes);
    if (!j) return std::nullopt;
    const Json* list = objects(*j, isCask ? "casks" : "formulae");
    if (!list || list->empty()) return std::nullopt;
    const Json& o = list->front();
    auto p = isCask ? cask(o) : formula(o);
    if (!p) return std::nullopt;
    BrewDetails d;
    d.package = *p;
    if (const auto c = text(o, "caveats"); c && !c->trimmed().isEmpty()) d.caveats = c->trimmed();
    if (isCask) {
        if (const auto dep = o.find("depends_on"); dep != o.end() && dep->is_object())
            d.dependencies = texts(*dep, "formula") + texts(*dep, "cask");
    } else {
        d.dependencies = texts(o, "dependencies");
    }
    d.license = text(o, "license");
    d.tap = text(o, "tap");
    d.conflicts = texts(o, "conflicts_with");
    return d;
}

std::vector<BrewPackage> BrewJson::parseNames(const QString& output, bool isCask) {
    std::vector<BrewPackage> found;
    for (QString line : output.split(u'\n', Qt::SkipEmptyParts)) {
        while (!line.isEmpty() && (line.front() == u' ' || line.front() == u'\t')) line.remove(0, 1);
        while (!line.isEmpty() && (line.back() == u' ' || line.back() == u'\t')) line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1String("==>")) || line.contains(u' ') ||
            !isValidToken(line))
            continue;
        BrewPackage p;
        p.name = line;
        p.isCask = isCask;
        found.push_back(std::move(p));
    }
    return found;
}

std::vector<BrewPackage> BrewJson::rank(std::vector<BrewPackage> packages, const QString& query) {
    const QString q = query.toLower();
    const auto score = [&q](const BrewPackage& p) {
        const QString n = p.name.toLower();
        return n == q ? 0 : n.startsWith(q) ? 1 : n.contains(q) ? 2 : 3;
    };
    std::stable_sort(packages.begin(), packages.end(),
                     [&](const BrewPackage& a, const BrewPackage& b) { return score(a) < score(b); });
    return packages;
}

bool BrewJson::isValidToken(const QString& t) {
    if (t.isEmpty() || t.size() > 200 || t.contains(QLatin1String("..")) || t.contains(QLatin1String("//")))
        return false;
    const auto asciiAlnum = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    };
    if (!asciiAlnum(t.front())) return false;
    for (const QChar c : t)
        if (!asciiAlnum(c) && !QStringLiteral("._+@/-").contains(c)) return false;
    return true;
}

}  // namespace quillmar
