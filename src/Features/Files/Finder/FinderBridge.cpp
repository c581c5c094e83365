#include "Features/Files/Finder/FinderBridge.h"

#include "Features/Files/Shelf/ShelfItem.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace quillmar::FinderBridge {

const std::vector<FileManager>& known() {
    // Every one of them cuts, pastes and renames (F2) files itself.
    static const std::vector<FileManager> managers{
        {u"Files"_s, {u"org.gnome.nautilus"_s, u"nautilus"_s}, false, {}},
        {u"Nemo"_s, {u"nemo"_s}, false, u"Preferences → Display → Show the full path in the title bar"_s},
        {u"Caja"_s,
         {u"caja"_s, u"caja-browser"_s},
         false,
         u"the setting org.mate.caja.preferences show-full-path-titles"_s},
        {u"Thunar"_s,
         {u"thunar"_s, u"org.xfce.thunar"_s},
         false,
         u"the setting misc-full-path-in-title of Thunar's configuration"_s},
        {u"Dolphin"_s,
         {u"org.kde.dolphin"_s, u"dolphin"_s},
         true,
         u"Configure Dolphin → Interface → Show full path in title bar"_s},
        {u"PCManFM"_s, {u"pcmanfm"_s, u"pcmanfm-qt"_s}, false, {}},
    };
    return managers;
}

const FileManager* recognise(const QString& identifier) {
    const QString id = identifier.toLower();
    for (const FileManager& m : known())
        if (m.ids.contains(id)) return &m;
    return nullptr;
}

namespace {

/// `path` as the folder it names, when it is an absolute path (or one under "~", or a
/// file URL) of a folder that exists.
std::optional<QString> existingFolder(QString path, const QString& home) {
    if (path.startsWith(u"file://"_s)) path = path.mid(7);
    if (path == u"~"_s || path.startsWith(u"~/"_s)) path = home + path.mid(1);
    if (!path.startsWith(u'/')) return std::nullopt;
    const QFileInfo info(path);
    if (!info.isDir()) return std::nullopt;
    return QDir::cleanPath(info.absoluteFilePath());
}

template <typename T>
std::optional<T> read(const Platform::UIElementRef& element, const QString& name) {
    const auto value = element->attribute(name);
    if (!value || !std::holds_alternative<T>(*value)) return std::nullopt;
    return std::get<T>(*value);
}

}  // namespace

std::optional<QString> folderFromTitle(const QString& title, const QString& home) {
    QStringList candidates{title.trimmed()};
    for (const QString& separator : {u" - "_s, u" \u2014 "_s, u" \u2013 "_s}) {
        const qsizetype at = title.lastIndexOf(separator);
        if (at > 0) candidates << title.left(at).trimmed();
    }
    for (const QString& path : candidates)
        if (auto folder = existingFolder(path, home)) return folder;
    return std::nullopt;
}

std::optional<QString> folderFromInterface(const Platform::UIElementRef& app, const QString& windowTitle,
                                           const QString& home) {
    if (!app) return std::nullopt;
    const auto windows = read<std::vector<Platform::UIElementRef>>(app, u"AXChildren"_s);
    if (!windows || windows->empty()) return std::nullopt;
    Platform::UIElementRef window = windows->size() == 1 ? windows->front() : nullptr;
    for (const Platform::UIElementRef& w : *windows)
        if (read<QString>(w, u"AXTitle"_s) == windowTitle) {
            window = w;
            break;
        }
    if (!window) return std::nullopt;
    // The location field sits a few levels down, in the tool bar: breadth first, bounded,
    // so that a huge folder view is not walked item by item.
    std::vector<Platform::UIElementRef> level{window};
    int visited = 0;
    for (int depth = 0; depth < 12 && !level.empty(); ++depth) {
        std::vector<Platform::UIElementRef> next;
        for (const Platform::UIElementRef& element : level) {
            if (++visited > 1500) return std::nullopt;
            const auto role = read<QString>(element, u"AXRole"_s);
            if (role == u"AXTextField"_s) {
                if (const auto text = read<QString>(element, u"AXValue"_s))
                    if (auto folder = existingFolder(text->trimmed(), home)) return folder;
                continue;
            }
            // The items of a folder view are never the location.
            if (role == u"AXLayeredPane"_s || role == u"AXList"_s) continue;
            if (const auto children = read<std::vector<Platform::UIElementRef>>(element, u"AXChildren"_s))
                next.insert(next.end(), children->begin(), children->end());
        }
        level = std::move(next);
    }
    return std::nullopt;
}

QString folderUnreadableReason(const FileManager& manager) {
    if (manager.fullPathSetting.isEmpty())
        return manager.name +
               u" shows only the folder's name in its title, and its location bar can't be read on the "
               u"accessibility bus."_s;
    return u"Show the full path in "_s + manager.name + u"'s title: "_s + manager.fullPathSetting + u"."_s;
}

std::optional<QString> freeName(const QString& folder, const QString& name) {
    for (int attempt = 1; attempt <= 10000; ++attempt) {
        const QString candidate = FileNaming::candidate(name, attempt);
        if (!QFileInfo::exists(folder + u'/' + candidate) &&
            !QFileInfo(folder + u'/' + candidate).isSymLink())
            return candidate;
    }
    return std::nullopt;
}

}  // namespace quillmar::FinderBridge
