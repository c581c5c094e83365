#include "Platform/DesktopActions/HostDesktopActions.h"
#include "Platform/DesktopSession.h"
#include "Platform/HotKeys/DesktopAccelerator.h"

#include "Platform/DesktopActions/DesktopOverview.h"
#include "Platform/Events/Events.h"
#include "Platform/Events/KeyCodes.h"

#include <QStringList>

// GLib last: its macros clash with Qt's keywords.
#undef signals
#include <gio/gio.h>

using namespace Qt::StringLiterals;

namespace quillmar::Platform {
namespace {

/// Where GNOME keeps the shortcut for an action: schema and key.
std::pair<const char*, const char*> place(DesktopAction action) {
    switch (action) {
        case DesktopAction::previousDesktop:
            return {"org.gnome.desktop.wm.keybindings", "switch-to-workspace-left"};
        case DesktopAction::nextDesktop:
            return {"org.gnome.desktop.wm.keybindings", "switch-to-workspace-right"};
        case DesktopAction::showDesktop: return {"org.gnome.desktop.wm.keybindings", "show-desktop"};
        case DesktopAction::overview: return {"org.gnome.shell.keybindings", "toggle-overview"};
    }
    return {nullptr, nullptr};
}

}  // namespace

bool HostDesktopActions::toggleOverview(Overview kind) { return DesktopOverview(m_bus).toggle(kind); }

DesktopActions::Shortcut HostDesktopActions::shortcut(DesktopAction action) {
    if (!DesktopSession::isGnomeFamily()) return {};
    const auto [schemaName, key] = place(action);
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, schemaName, TRUE) : nullptr;
    const bool known = schema && g_settings_schema_has_key(schema, key);
    if (schema) g_settings_schema_unref(schema);
    if (!known) return {};
    Shortcut found{true, std::nullopt};
    GSettings* settings = g_settings_new(schemaName);
    gchar** items = g_settings_get_strv(settings, key);
    for (gchar** i = items; i && *i && !found.chord; ++i) found.chord = chordOf(QString::fromUtf8(*i));
    g_strfreev(items);
    g_object_unref(settings);
    return found;
}

std::optional<KeyChord> HostDesktopActions::chordOf(const QString& binding) {
    const auto split = splitDesktopAccelerator(binding);
    if (!split) return std::nullopt;
    const auto keysym = KeyCodes::keysymFromName(split->second);
    const auto code = keysym ? KeyCodes::fromKeysym(*keysym) : std::nullopt;
    if (!code) return std::nullopt;
    return KeyChord{uint16_t(*code), split->first};
}

}  // namespace quillmar::Platform
