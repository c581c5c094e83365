#include "Features/CommandBar/Radial/RadialItem.h"

#include "Core/HUD.h"
#include "Features/CommandBar/Sources/AppIndex.h"
#include "Features/CommandBar/Sources/CommandKeys.h"
#include "Features/CommandBar/Sources/ToolCatalog.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/DesktopEntries.h"
#include "Platform/Workspace/Workspace.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMimeDatabase>

using namespace Qt::StringLiterals;

namespace quillmar {

QIcon RadialIcons::icon(const QString& path) {
    static QHash<QString, QIcon> cache;
    if (auto it = cache.constFind(path); it != cache.constEnd()) return *it;
    QIcon icon;
    const QFileInfo info(path);
    if (path.endsWith(u".desktop"_s)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            if (auto entry = Platform::DesktopEntries::parse(file.read(1 << 20), RadialApps::bundleID(path),
                                                             QLocale().name());
                entry && !entry->icon.isEmpty())
                icon =
                    QFileInfo(entry->icon).isAbsolute() ? QIcon(entry->icon) : QIcon::fromTheme(entry->icon);
        if (icon.isNull()) icon = QIcon::fromTheme(u"application-x-executable"_s);
    } else if (info.isDir()) {
        icon = QIcon::fromTheme(u"folder"_s);
    } else {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    }
    cache.insert(path, icon);
    return icon;
}

std::optional<RadialItem> RadialItem::resolve(const RadialSlice& slice, int depth) {
    using K = RadialSlice::Kind;
    if (slice.isUnknown()) return std::nullopt;
    RadialItem item;
    item.slice = slice;
    item.title = slice.title;
    switch (slice.kind) {
        case K::app:
        case K::file:
        case K::folder: {
            const QString path = RadialApps::expandTilde(slice.value);
            if (path.isEmpty() || !QFileInfo::exists(path)) return std::nullopt;
            item.image = RadialIcons::icon(path);
            item.symbol = slice.kind == K::app ? u"app"_s : slice.kind == K::file ? u"doc"_s : u"folder"_s;
            return item;
        }
        case K::url:
            if (!RadialLinks::normalize(slice.value)) return std::nullopt;
            item.symbol = slice.symbol.value_or(u"globe"_s);
            return item;
        case K::tool: {
            const auto tool = CommandToolCatalog::tool(slice.value);
            if (!tool || (tool->feature && !CommandToolCatalog::isFeatureOn(*tool->feature)))
                return std::nullopt;
            if (item.title.isEmpty()) item.title = tool->title;
            item.symbol = slice.symbol.value_or(tool->symbol);
            item.isOn = tool->isOn ? tool->isOn() : false;
            return item;
        }
        case K::keys:
            if (!slice.keys) return std::nullopt;
            item.symbol = slice.symbol.value_or(u"keyboard"_s);
            return item;
        case K::submenu:
            if (depth != 0) return std::nullopt;
            item.children = resolveAll(slice.children, 1);
            if (item.children.empty()) return std::nullopt;
            item.symbol = slice.symbol.value_or(u"circle.grid.cross"_s);
            return item;
    }
    return std::nullopt;
}

std::vector<RadialItem> RadialItem::resolveAll(const std::vector<RadialSlice>& slices, int depth) {
    std::vector<RadialItem> out;
    for (size_t i = 0; i < slices.size() && i < 8; ++i)
        if (auto item = resolve(slices[i], depth)) out.push_back(std::move(*item));
    return out;
}

void RadialItem::perform() const {
    using K = RadialSlice::Kind;
    const auto workspace = Platform::services().workspace;
    switch (slice.kind) {
        case K::app: CommandActivation::open(RadialApps::expandTilde(slice.value)); break;
        case K::file:
        case K::folder: {
            const QString path = RadialApps::expandTilde(slice.value);
            if (!QFileInfo::exists(path)) {
                HUD::show(slice.title + u" is missing"_s, u"questionmark.folder"_s);
                return;
            }
            if (!workspace || !workspace->openURL(QUrl::fromLocalFile(path)))
                HUD::show(u"Couldn't open "_s + QFileInfo(path).fileName(), u"exclamationmark.triangle"_s);
            break;
        }
        case K::url:
            if (const auto url = RadialLinks::normalize(slice.value); url && workspace)
                workspace->openURL(*url);
            break;
        case K::tool: CommandToolCatalog::run(slice.value); break;
        case K::keys:
            if (slice.keys) CommandKeys::post(*slice.keys);
            break;
        case K::submenu: break;
    }
}

}  // namespace quillmar
