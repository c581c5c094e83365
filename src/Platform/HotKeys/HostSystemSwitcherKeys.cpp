#include "Platform/HotKeys/HostSystemSwitcherKeys.h"
#include "Platform/DesktopSession.h"
#include "Platform/HotKeys/DesktopAccelerator.h"

#include "Platform/HotKeys/KeyboardGrab.h"

#include "Base/RestoreGuard.h"

#include <QDBusConnection>
#include <QStandardPaths>

#include <algorithm>

#include <cstring>

#undef signals
#include <gio/gio.h>
// The settings backend's type tells whether a change would persist.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

namespace quillmar::Platform {
namespace {

using namespace Qt::StringLiterals;

constexpr uint16_t kTabKey = 48;
const char* const kSwitcherKeys[] = {"switch-applications", "switch-applications-backward", "switch-windows",
                                     "switch-windows-backward"};

bool persistentBackend() {
    GSettingsBackend* backend = g_settings_backend_get_default();
    if (!backend) return false;
    const char* type = G_OBJECT_TYPE_NAME(backend);
    bool persistent =
        std::strcmp(type, "GMemorySettingsBackend") != 0 && std::strcmp(type, "GNullSettingsBackend") != 0;
    if (std::strcmp(type, "DConfSettingsBackend") == 0 && !QDBusConnection::sessionBus().isConnected())
        persistent = false;
    g_object_unref(backend);
    return persistent;
}

std::vector<QByteArray> readList(GSettings* settings, const char* key) {
    std::vector<QByteArray> out;
    gchar** items = g_settings_get_strv(settings, key);
    for (gchar** i = items; i && *i; ++i) out.emplace_back(*i);
    g_strfreev(items);
    return out;
}

bool writeList(GSettings* settings, const char* key, const std::vector<QByteArray>& list) {
    std::vector<const gchar*> items;
    for (const QByteArray& item : list) items.push_back(item.constData());
    items.push_back(nullptr);
    return g_settings_set_strv(settings, key, items.data());
}

}  // namespace

HostSystemSwitcherKeys::HostSystemSwitcherKeys() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
    bool hasKeys = schema != nullptr;
    for (const char* key : kSwitcherKeys) hasKeys = hasKeys && g_settings_schema_has_key(schema, key);
    if (schema) g_settings_schema_unref(schema);
    if (!DesktopSession::isGnomeFamily() || !hasKeys) {
        m_reason =
            u"This window manager keeps its own switcher keys; free the shortcut in its keyboard settings."_s;
        return;
    }
    if (!persistentBackend() || QStandardPaths::findExecutable(u"gsettings"_s).isEmpty()) {
        m_reason =
            u"The desktop's settings store cannot be reached, so its switcher keys cannot be changed."_s;
        return;
    }
    m_settings = g_settings_new(kSchema);
}

HostSystemSwitcherKeys::~HostSystemSwitcherKeys() {
    giveBack();
    if (m_settings) g_object_unref(m_settings);
}

std::optional<KeyChord> HostSystemSwitcherKeys::chordOf(const QString& accelerator) {
    const auto split = splitDesktopAccelerator(accelerator);
    if (!split) return std::nullopt;
    uint64_t flags = split->first;
    const QString key = split->second;
    if (key == u"ISO_Left_Tab"_s)
        flags |= EventFlags::shift;
    else if (key != u"Tab"_s)
        return std::nullopt;
    return KeyChord{kTabKey, flags};
}

bool HostSystemSwitcherKeys::takeOver(const std::vector<KeyChord>& chords) {
    if (!m_settings) return false;
    bool changed = false;
    for (const char* key : kSwitcherKeys) {
        const std::vector<QByteArray> list = readList(m_settings, key);
        std::vector<QByteArray> kept;
        for (const QByteArray& item : list) {
            const auto chord = chordOf(QString::fromUtf8(item));
            if (!chord || std::find(chords.begin(), chords.end(), *chord) == chords.end())
                kept.push_back(item);
        }
        if (kept.size() == list.size()) continue;
        const bool known =
            std::any_of(m_saved.begin(), m_saved.end(), [&](const Saved& s) { return s.key == key; });
        if (!known) {
            GVariant* value = g_settings_get_value(m_settings, key);
            gchar* text = g_variant_print(value, FALSE);
            m_saved.push_back({key, QByteArray(text), list});
            g_free(text);
            g_variant_unref(value);
        }
        changed = writeList(m_settings, key, kept) || changed;
    }
    g_settings_sync();
    if (!m_saved.empty()) startGuard();
    return changed || !m_saved.empty();
}

void HostSystemSwitcherKeys::giveBack() {
    if (m_saved.empty()) return;
    // The guard goes first, so that it never writes over what is written here.
    stopGuard();
    for (const Saved& s : m_saved) writeList(m_settings, s.key.constData(), s.value);
    g_settings_sync();
    m_saved.clear();
}

void HostSystemSwitcherKeys::startGuard() {
    stopGuard();
    RestoreGuard::Commands commands;
    for (const Saved& s : m_saved)
        commands.push_back({u"gsettings"_s, u"set"_s, QString::fromLatin1(kSchema),
                            QString::fromLatin1(s.key), QString::fromUtf8(s.text)});
    m_guard = RestoreGuard::start(std::move(commands));
}

void HostSystemSwitcherKeys::stopGuard() { m_guard.reset(); }

}  // namespace quillmar::Platform
