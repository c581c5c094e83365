#include "Features/Snippets/TextSnippet.h"

#include "Features/Snippets/SnippetMatcher.h"

#include <QFile>
#include <QFileInfo>

namespace quillmar {
namespace {

QString trimSpacesAndTabs(const QString& s) {
    qsizetype a = 0, b = s.size();
    while (a < b && (s[a] == u' ' || s[a] == u'\t')) ++a;
    while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t')) --b;
    return s.mid(a, b - a);
}

std::optional<QString> stringField(const Json& j, const char* key, bool& failed) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
        failed = true;
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

std::optional<bool> boolField(const Json& j, const char* key, bool& failed) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_boolean()) {
        failed = true;
        return std::nullopt;
    }
    return it->get<bool>();
}

std::optional<QList<TextSnippet>> listFrom(const Json& j) {
    if (!j.is_array()) return std::nullopt;
    QList<TextSnippet> out;
    for (const Json& element : j) {
        auto snippet = TextSnippet::fromJson(element);
        if (!snippet) return std::nullopt;
        out.append(std::move(*snippet));
    }
    return out;
}

/// Keeps what has a trigger or a text, drops triggers no one can type (noting them), and
/// collects the groups.
SnippetLibraryFile clean(SnippetLibraryFile file) {
    SnippetLibraryFile out;
    for (TextSnippet& snippet : file.snippets) {
        if (snippet.trigger.isEmpty() && snippet.text.isEmpty()) continue;
        if (!snippet.trigger.isEmpty()) {
            const auto problem = SnippetMatcher::problem(snippet.trigger, snippet.id, {});
            if (problem) {
                out.rejectedTriggers.append(snippet.trigger);
                continue;
            }
        }
        out.snippets.append(std::move(snippet));
    }
    QStringList groups = file.groups;
    for (const TextSnippet& s : out.snippets) groups.append(s.group);
    for (const QString& g : groups)
        if (!g.isEmpty() && !out.groups.contains(g)) out.groups.append(g);
    return out;
}

}  // namespace

QString TextSnippet::firstLine() const {
    QString piece;
    auto flush = [&]() -> std::optional<QString> {
        const QString trimmed = trimSpacesAndTabs(piece);
        piece.clear();
        return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    };
    for (QChar c : text) {
        if (SnippetMatcher::isLineBreak(c)) {
            if (auto line = flush()) return *line;
        } else {
            piece += c;
        }
    }
    return flush().value_or(QString());
}

QString TextSnippet::displayName() const {
    if (!trimSpacesAndTabs(name).isEmpty()) return name;
    const QString line = firstLine();
    return line.isEmpty() ? trigger : line;
}

Json TextSnippet::toJson() const {
    Json j = Json::object();
    j["expandsImmediately"] = expandsImmediately;
    j["group"] = group.toStdString();
    j["id"] = id.toString(QUuid::WithoutBraces).toUpper().toStdString();
    j["ignoresCase"] = ignoresCase;
    j["name"] = name.toStdString();
    j["showsInMenu"] = showsInMenu;
    j["text"] = text.toStdString();
    j["trigger"] = trigger.toStdString();
    return j;
}

std::optional<TextSnippet> TextSnippet::fromJson(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    bool failed = false;
    TextSnippet s;
    if (const auto id = stringField(j, "id", failed)) {
        const QUuid uuid = QUuid::fromString(*id);
        if (uuid.isNull() || id->size() != 36) return std::nullopt;
        s.id = uuid;
    }
    s.trigger = stringField(j, "trigger", failed).value_or(QString());
    s.text = stringField(j, "text", failed).value_or(QString());
    s.name = stringField(j, "name", failed).value_or(QString());
    s.group = stringField(j, "group", failed).value_or(QString());
    s.expandsImmediately = boolField(j, "expandsImmediately", failed).value_or(true);
    s.ignoresCase = boolField(j, "ignoresCase", failed).value_or(false);
    s.showsInMenu = boolField(j, "showsInMenu", failed).value_or(true);
    if (failed) return std::nullopt;
    return s;
}

std::optional<QList<TextSnippet>> TextSnippet::listFromJson(const QByteArray& bytes) {
    const auto json = parseJson(bytes);
    return json ? listFrom(*json) : std::nullopt;
}

QByteArray TextSnippet::listToJson(const QList<TextSnippet>& snippets) {
    Json array = Json::array();
    for (const TextSnippet& s : snippets) array.push_back(s.toJson());
    return toBytes(array);
}

QByteArray SnippetLibraryFile::encoded() const {
    Json j = Json::object();
    Json groupList = Json::array();
    for (const QString& g : groups) groupList.push_back(g.toStdString());
    j["format"] = format.toStdString();
    j["groups"] = std::move(groupList);
    Json list = Json::array();
    for (const TextSnippet& s : snippets) list.push_back(s.toJson());
    j["snippets"] = std::move(list);
    j["version"] = version;
    return QByteArray::fromStdString(j.dump(2));  // nlohmann never escapes slashes
}

namespace SnippetLibrary {

QString message(ImportError error) {
    switch (error) {
        case ImportError::unreadable:
            return QStringLiteral("This file doesn't contain snippets Quillmar can read.");
        case ImportError::tooLarge:
            return QStringLiteral("This file is too large to be a snippet library (more than 4 MB).");
    }
    return {};
}

std::variant<SnippetLibraryFile, ImportError> decode(const QByteArray& data) {
    if (data.size() > kMaxImportBytes) return ImportError::tooLarge;
    const auto json = parseJson(data);
    if (!json) return ImportError::unreadable;
    SnippetLibraryFile file;
    if (json->is_object()) {
        const auto format = json->find("format");
        const auto version = json->find("version");
        const auto groups = json->find("groups");
        const auto snippets = json->find("snippets");
        if (format == json->end() || version == json->end() || groups == json->end() ||
            snippets == json->end() || !format->is_string() || !version->is_number_integer() ||
            !groups->is_array())
            return ImportError::unreadable;
        for (const Json& g : *groups) {
            if (!g.is_string()) return ImportError::unreadable;
            file.groups.append(QString::fromStdString(g.get<std::string>()));
        }
        auto list = listFrom(*snippets);
        if (!list) return ImportError::unreadable;
        file.snippets = std::move(*list);
    } else {
        auto list = listFrom(*json);
        if (!list) return ImportError::unreadable;
        file.snippets = std::move(*list);
    }
    return clean(std::move(file));
}

std::variant<SnippetLibraryFile, ImportError> read(const QString& path) {
    QFile file(path);
    if (QFileInfo(path).size() > kMaxImportBytes) return ImportError::tooLarge;
    if (!file.open(QIODevice::ReadOnly)) return ImportError::unreadable;
    const QByteArray bytes = file.read(kMaxImportBytes + 1);  // a file that grew meanwhile is still caught
    return decode(bytes);
}

int conflicts(const QList<TextSnippet>& existing, const QList<TextSnippet>& incoming) {
    int count = 0;
    for (const TextSnippet& in : incoming) {
        if (in.trigger.isEmpty()) continue;
        const bool clash = std::any_of(existing.begin(), existing.end(), [&](const TextSnippet& e) {
            return e.trigger == in.trigger && e.text != in.text;
        });
        if (clash) ++count;
    }
    return count;
}

MergeResult merge(const QList<TextSnippet>& existing, const QStringList& existingGroups,
                  const SnippetLibraryFile& incoming, bool replaceConflicts) {
    MergeResult result{existing, existingGroups, 0, 0, 0};
    for (const QString& g : incoming.groups)
        if (!g.isEmpty() && !result.groups.contains(g)) result.groups.append(g);
    for (TextSnippet in : incoming.snippets) {
        if (!in.trigger.isEmpty()) {
            const auto found = std::find_if(result.snippets.begin(), result.snippets.end(),
                                            [&](const TextSnippet& s) { return s.trigger == in.trigger; });
            if (found != result.snippets.end()) {
                if (found->text == in.text || !replaceConflicts) {
                    ++result.skipped;
                } else {
                    in.id = found->id;
                    *found = in;
                    ++result.replaced;
                }
                continue;
            }
        }
        if (std::any_of(result.snippets.begin(), result.snippets.end(),
                        [&](const TextSnippet& s) { return s.id == in.id; }))
            in.id = QUuid::createUuid();
        result.snippets.append(in);
        ++result.added;
        if (!in.group.isEmpty() && !result.groups.contains(in.group)) result.groups.append(in.group);
    }
    return result;
}

}  // namespace SnippetLibrary
}  // namespace quillmar
