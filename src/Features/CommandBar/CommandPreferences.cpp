#include "Features/CommandBar/CommandPreferences.h"

#include "Base/Json.h"
#include "Core/DefaultsRules.h"
#include "Core/DefaultsStore.h"

#include <QPointer>
#include <QUrlQuery>
#include <algorithm>
#include <memory>

namespace quillmar {

namespace {
struct EngineRow {
    CommandSearchEngine engine;
    const char* raw;
    const char* title;
    const char* endpoint;
};
const EngineRow kEngines[] = {
    {CommandSearchEngine::google, "google", "Google", "https://www.google.com/search"},
    {CommandSearchEngine::duckDuckGo, "duckDuckGo", "DuckDuckGo", "https://duckduckgo.com/"},
    {CommandSearchEngine::bing, "bing", "Bing", "https://www.bing.com/search"},
    {CommandSearchEngine::brave, "brave", "Brave Search", "https://search.brave.com/search"},
    {CommandSearchEngine::kagi, "kagi", "Kagi", "https://kagi.com/search"},
    {CommandSearchEngine::ecosia, "ecosia", "Ecosia", "https://www.ecosia.org/search"},
    {CommandSearchEngine::startpage, "startpage", "Startpage", "https://www.startpage.com/do/search"},
    {CommandSearchEngine::perplexity, "perplexity", "Perplexity", "https://www.perplexity.ai/search"},
};
}  // namespace

const std::vector<CommandSearchEngine>& CommandSearchEngines::allCases() {
    static const std::vector<CommandSearchEngine> all = [] {
        std::vector<CommandSearchEngine> list;
        for (const EngineRow& r : kEngines) list.push_back(r.engine);
        return list;
    }();
    return all;
}
QString CommandSearchEngines::rawValue(CommandSearchEngine e) {
    return QString::fromLatin1(kEngines[int(e)].raw);
}
std::optional<CommandSearchEngine> CommandSearchEngines::fromRaw(const QString& raw) {
    for (const EngineRow& r : kEngines)
        if (raw == QLatin1String(r.raw)) return r.engine;
    return std::nullopt;
}
QString CommandSearchEngines::title(CommandSearchEngine e) {
    return QString::fromLatin1(kEngines[int(e)].title);
}
std::optional<QUrl> CommandSearchEngines::url(CommandSearchEngine e, const QString& query) {
    if (query.isEmpty()) return std::nullopt;
    // Every character of the query is encoded, so nothing typed can add parameters.
    const QUrl url(QString::fromLatin1(kEngines[int(e)].endpoint) + QStringLiteral("?q=") +
                       QString::fromLatin1(QUrl::toPercentEncoding(query)),
                   QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

QString CommandScript::rawValue(Language l) {
    return l == Language::shell ? QStringLiteral("shell") : QStringLiteral("appleScript");
}
QString CommandScript::rawValue(Output o) {
    switch (o) {
        case Output::hud: return QStringLiteral("hud");
        case Output::copy: return QStringLiteral("copy");
        case Output::paste: return QStringLiteral("paste");
        case Output::none: return QStringLiteral("none");
    }
    return {};
}
QString CommandScript::label(Language l) {
    return l == Language::shell ? QStringLiteral("Shell (bash)") : QStringLiteral("AppleScript");
}
QString CommandScript::label(Output o) {
    switch (o) {
        case Output::hud: return QStringLiteral("Show on screen");
        case Output::copy: return QStringLiteral("Copy to clipboard");
        case Output::paste: return QStringLiteral("Paste into the front app");
        case Output::none: return QStringLiteral("Run quietly");
    }
    return {};
}
std::optional<CommandScript::Language> CommandScript::languageFromRaw(const QString& raw) {
    if (raw == u"shell") return Language::shell;
    if (raw == u"appleScript") return Language::appleScript;
    return std::nullopt;
}
std::optional<CommandScript::Output> CommandScript::outputFromRaw(const QString& raw) {
    for (Output o : {Output::hud, Output::copy, Output::paste, Output::none})
        if (raw == rawValue(o)) return o;
    return std::nullopt;
}

std::vector<CommandScript> CommandScript::defaults() {
    CommandScript ip;
    ip.title = QStringLiteral("Show my IP address");
    ip.symbol = QStringLiteral("network");
    ip.source = QStringLiteral("hostname -I | cut -d' ' -f1");
    ip.output = Output::hud;
    CommandScript date;
    date.title = QStringLiteral("Insert today's date");
    date.symbol = QStringLiteral("calendar");
    date.source = QStringLiteral("date +%Y-%m-%d");
    date.output = Output::paste;
    return {ip, date};
}

// The stored member that names a script's icon.
constexpr const char* kIconKey = "symbol";

QByteArray CommandScript::encode(const std::vector<CommandScript>& scripts) {
    Json list = Json::array();
    for (const CommandScript& s : scripts) {
        Json item = Json::object();
        item["id"] = s.id.toString(QUuid::WithoutBraces).toUpper().toStdString();
        item["title"] = s.title.toStdString();
        item[kIconKey] = s.symbol.toStdString();
        item["language"] = rawValue(s.language).toStdString();
        item["source"] = s.source.toStdString();
        item["output"] = rawValue(s.output).toStdString();
        list.push_back(std::move(item));
    }
    return toBytes(list);
}

std::optional<std::vector<CommandScript>> CommandScript::decode(const QByteArray& data) {
    const auto parsed = parseJson(data);
    if (!parsed || !parsed->is_array()) return std::nullopt;
    std::vector<CommandScript> out;
    for (const Json& item : *parsed) {
        if (!item.is_object()) return std::nullopt;
        for (const char* key : {"id", "title", "symbol", "language", "source", "output"})
            if (!item.contains(key) || !item[key].is_string()) return std::nullopt;
        auto str = [&](const char* key) { return QString::fromStdString(item[key].get<std::string>()); };
        CommandScript s;
        s.id = QUuid::fromString(str("id"));
        const auto language = languageFromRaw(str("language"));
        const auto output = outputFromRaw(str("output"));
        if (s.id.isNull() || !language || !output) return std::nullopt;
        s.title = str("title");
        s.symbol = str(kIconKey);
        s.language = *language;
        s.source = str("source");
        s.output = *output;
        out.push_back(std::move(s));
    }
    return out;
}

namespace {
// A backup restored on a fresh home is judged by these before anything here has been stored.
[[maybe_unused]] const bool s_commandStoresDeclared =
    DefaultsStore::declare(CommandPreferences::disabledSourcesKey, DefaultsRules::textList()) &&
    DefaultsStore::declare(CommandPreferences::favoritesKey, DefaultsRules::textList()) &&
    DefaultsStore::declare(CommandPreferences::scriptsKey, DefaultsRules::data([](const QByteArray& bytes) {
                               return CommandScript::decode(bytes) ? QString()
                                                                   : QStringLiteral("damaged scripts");
                           }));
}  // namespace

CommandPreferences::CommandPreferences(DefaultsStore& store) : defaults(store) {
    if (const auto raw = defaults.stringArray(disabledSourcesKey))
        for (const QString& r : *raw)
            if (auto s = CommandSources::fromRaw(r)) m_disabled.insert(*s);
    const auto data = defaults.data(scriptsKey);
    const auto decoded = data ? CommandScript::decode(*data) : std::nullopt;
    m_scripts = decoded ? *decoded : CommandScript::defaults();
    // The user's own scripts that do not read are kept, never replaced unseen.
    if (!decoded && defaults.contains(scriptsKey))
        defaults.setAside(scriptsKey, scriptsKey + QStringLiteral(".unreadable"),
                          QStringLiteral("command bar scripts"),
                          QStringLiteral("your command bar scripts in it are damaged"),
                          QStringLiteral("The command bar's scripts are back to the starter scripts."));
}

CommandPreferences& CommandPreferences::shared() {
    static std::unique_ptr<CommandPreferences> s;
    // A guarded pointer: a new store at the address of a destroyed one is still new.
    static QPointer<DefaultsStore> over;
    if (!s || !over || over != &DefaultsStore::standard()) {
        over = &DefaultsStore::standard();
        s = std::make_unique<CommandPreferences>(*over);
    }
    return *s;
}

CommandSearchEngine CommandPreferences::searchEngine() const {
    return CommandSearchEngines::fromRaw(searchEngineRaw.get()).value_or(CommandSearchEngine::google);
}
void CommandPreferences::setSearchEngine(CommandSearchEngine engine) {
    searchEngineRaw.set(CommandSearchEngines::rawValue(engine));
}

void CommandPreferences::setSource(CommandSource source, bool on) {
    if (on)
        m_disabled.remove(source);
    else
        m_disabled.insert(source);
    QStringList raw;
    for (CommandSource s : m_disabled) raw.append(CommandSources::rawValue(s));
    raw.sort();
    defaults.set(disabledSourcesKey, raw);
    Q_EMIT sourcesChanged();
}

void CommandPreferences::setScripts(std::vector<CommandScript> scripts) {
    const bool differs = scripts != m_scripts;
    m_scripts = std::move(scripts);
    defaults.set(scriptsKey, CommandScript::encode(m_scripts));
    if (differs) Q_EMIT scriptsChanged();
}

QStringList CommandPreferences::defaultFavorites() {
    return {QStringLiteral("shortcut.clipboardPicker"), QStringLiteral("toggle.darkMode"),
            QStringLiteral("shortcut.keepAwake"),       QStringLiteral("shortcut.colorPicker"),
            QStringLiteral("shortcut.textGrab"),        QStringLiteral("open.scratchpad"),
            QStringLiteral("toggle.lockScreen"),        QStringLiteral("shortcut.captureScreen")};
}

QStringList CommandPreferences::quickFavorites() const {
    if (const auto stored = defaults.stringArray(favoritesKey)) return *stored;
    if (const auto mixed = defaults.array(favoritesKey)) {
        QStringList ids;
        for (const QVariant& v : *mixed)
            if (v.typeId() == QMetaType::QString) ids.append(v.toString());
        return ids;
    }
    return defaultFavorites();
}

void CommandPreferences::setQuickFavorites(const QStringList& ids) {
    const bool differs = ids != quickFavorites();
    defaults.set(favoritesKey, ids);
    if (differs) Q_EMIT favoritesChanged();
}

}  // namespace quillmar
