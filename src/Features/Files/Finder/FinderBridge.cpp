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

std::optional<QString> folderFromTitle(const QString& title, const QString& home) {
    QStringList candidates{title.trimmed()};
    for (const QString& separator : {u" - "_s, u" \u2014 "_s, u" \u2013 "_s}) {
        const qsizetype at = title.lastIndexOf(separator);
        if (at > 0) candidates << title.left(at).trimmed();
    }
    for (QString path : candidates) {
        if (path.startsWith(u"file://"_s)) path = path.mid(7);
        if (path == u"~"_s || path.startsWith(u"~/"_s)) path = home + path.mid(1);
        if (!path.startsWith(u'/')) continue;
        const QFileInfo info(path);
        if (info.isDir()) return QDir::cleanPath(info.absoluteFilePath());
    }
    return std::nullopt;
}

QString folderUnreadableReason(const FileManager& manager) {
    if (manager.fullPathSetting.isEmpty())
        return manager.name + u" shows only the folder's name in its title, so the folder can't be read."_s;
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
