#include "Features/Tools/Agents/AgentLimitProbe.h"

#include "Base/Shell.h"
#include "Core/Format.h"
#include "Features/Tools/Agents/AgentParsing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <sys/stat.h>

namespace quillmar::AgentLimitProbe {
namespace {

const char* const kUsageRequestId = "quillmar-usage";

bool probeIsExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

std::optional<QString> probeFirstExecutable(const QStringList& candidates, bool skipBundles) {
    for (const QString& path : candidates) {
        if (skipBundles && path.contains(QStringLiteral(".app/Contents/"))) continue;
        if (!probeIsExecutableFile(path)) continue;
        const QString resolved = QFileInfo(path).canonicalFilePath();
        if (!resolved.isEmpty()) return resolved;
    }
    return std::nullopt;
}

std::optional<std::string> probeString(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

const Json* probeObject(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

std::optional<double> probeNumber(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

std::optional<Json> probeJsonLine(const QString& line) {
    auto json = parseJson(line.toUtf8());
    if (!json || !json->is_object()) return std::nullopt;
    return json;
}

std::optional<int64_t> probeIntegerId(const Json& object) {
    const auto it = object.find("id");
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
}

QString probeLower(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text).toLower() : QString();
}

QMap<QString, QString> probeSystemEnvironment() {
    QMap<QString, QString> map;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys()) map.insert(key, env.value(key));
    return map;
}

void probePrependFolder(QMap<QString, QString>& environment, const QString& executable) {
    const QString folder = QFileInfo(executable).absolutePath();
    const QString path = environment.value(QStringLiteral("PATH"));
    environment.insert(QStringLiteral("PATH"),
                       folder + QLatin1Char(':') + (path.isEmpty() ? QStringLiteral("/usr/bin:/bin") : path));
}

// One window of a Codex rate-limit snapshot; none without a used share.
std::optional<LimitWindow> probeCodexWindow(const Json& window) {
    const auto used = probeNumber(window, "usedPercent");
    if (!used) return std::nullopt;
    LimitWindow w;
    w.usedPercent = std::clamp(*used, 0.0, 100.0);
    if (const auto minutes = probeNumber(window, "windowDurationMins"))
        w.windowMinutes = int64_t(std::clamp(std::trunc(*minutes), -1e15, 1e15));
    if (const auto resets = probeNumber(window, "resetsAt")) w.resetsAt = *resets;
    const int64_t m = w.windowMinutes.value_or(0);
    if (!w.windowMinutes || m < 721)
        w.id = "session";
    else if (m >= 8640 && m <= 11520)
        w.id = "weekly";
    else
        w.id = "window-" + std::to_string(m);
    w.title = LimitWindow::titleForMinutes(w.windowMinutes);
    return w;
}

Outcome probeStatusOnly(AgentLimits::Status status) {
    Outcome o;
    o.status = status;
    return o;
}

}  // namespace

std::string capitalizedWords(const std::string& text) {
    QStringList words = QString::fromStdString(text).split(QLatin1Char(' '));
    for (QString& w : words)
        if (!w.isEmpty()) w = w.left(1).toUpper() + w.mid(1).toLower();
    return words.join(QLatin1Char(' ')).toStdString();
}

QStringList nodeManagerBinaries(const QString& home, const QString& name) {
    QStringList out;
    const QDir base(home);
    for (const char* folder : {".nvm/versions/node", ".local/share/fnm/node-versions",
                               ".asdf/installs/nodejs", ".local/share/mise/installs/node"}) {
        const QString root = base.filePath(QString::fromLatin1(folder));
        QStringList entries = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        std::stable_sort(entries.begin(), entries.end(),
                         [](const QString& a, const QString& b) { return Format::compareNames(a, b) > 0; });
        const QString bin =
            root.contains(QStringLiteral("fnm")) ? QStringLiteral("installation/bin") : QStringLiteral("bin");
        for (const QString& entry : entries)
            out << root + QLatin1Char('/') + entry + QLatin1Char('/') + bin + QLatin1Char('/') + name;
    }
    for (const char* folder : {".volta/bin", ".bun/bin", "Library/pnpm", ".npm-global/bin"})
        out << base.filePath(QString::fromLatin1(folder)) + QLatin1Char('/') + name;
    return out;
}

std::optional<QString> claudeExecutable(const QString& home, const QString& pathVariable) {
    const QDir base(home);
    QStringList candidates{base.filePath(QStringLiteral(".local/bin/claude")),
                           base.filePath(QStringLiteral(".claude/local/claude")),
                           QStringLiteral("/opt/homebrew/bin/claude"),
                           QStringLiteral("/usr/local/bin/claude")};
    for (const QString& folder : pathVariable.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        candidates << folder + QStringLiteral("/claude");
    candidates << nodeManagerBinaries(home, QStringLiteral("claude"));
    return probeFirstExecutable(candidates, true);
}

std::optional<QString> codexExecutable(const QString& home, const QStringList& appPaths) {
    QStringList candidates;
    for (const QString& app : appPaths)
        candidates << app + QStringLiteral("/Contents/Resources/codex-cli/bin/codex")
                   << app + QStringLiteral("/Contents/Resources/codex");
    candidates << QDir(home).filePath(QStringLiteral(".local/bin/codex"))
               << QStringLiteral("/opt/homebrew/bin/codex") << QStringLiteral("/usr/local/bin/codex")
               << nodeManagerBinaries(home, QStringLiteral("codex"));
    return probeFirstExecutable(candidates, false);
}

std::optional<std::string> planName(const std::optional<std::string>& type,
                                    const std::optional<std::string>& tier) {
    const QString t = probeLower(tier);
    if (t.contains(QStringLiteral("max_20x"))) return "Max 20\u00d7";
    if (t.contains(QStringLiteral("max_5x"))) return "Max 5\u00d7";
    if (!type) return std::nullopt;
    if (*type == "claude_max") return "Max";
    if (*type == "claude_pro") return "Pro";
    if (*type == "claude_team") return "Team";
    if (*type == "claude_enterprise") return "Enterprise";
    QString rest = QString::fromStdString(*type);
    rest.remove(QStringLiteral("claude_"));
    return capitalizedWords(rest.toStdString());
}

std::vector<LimitWindow> claudeWindows(const Json& object) {
    struct Key {
        const char* key;
        const char* title;
    };
    static const Key keys[] = {{"five_hour", "5-hour"},
                               {"seven_day", "Weekly"},
                               {"seven_day_opus", "Weekly Opus"},
                               {"seven_day_sonnet", "Weekly Sonnet"}};
    std::vector<LimitWindow> out;
    for (const Key& k : keys) {
        const Json* value = probeObject(object, k.key);
        if (!value) continue;
        const auto used = probeNumber(*value, "utilization");
        if (!used) continue;
        LimitWindow w;
        w.id = k.key;
        w.title = k.title;
        w.windowMinutes = std::string_view(k.key) == "five_hour" ? 300 : 10080;
        w.usedPercent = std::clamp(*used, 0.0, 100.0);
        if (const auto resets = probeString(*value, "resets_at")) w.resetsAt = Timestamp::parse(*resets);
        out.push_back(std::move(w));
    }
    return out;
}

std::optional<ClaudeAccount> claudeAccount(const QString& home) {
    const QString path = QDir(home).filePath(QStringLiteral(".claude.json"));
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kAccountFileCap)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Read no more than the cap, in case the file grew after the check.
    const auto json = parseJson(file.read(kAccountFileCap + 1));
    if (!json || !json->is_object()) return std::nullopt;
    ClaudeAccount account;
    if (const Json* oauth = probeObject(*json, "oauthAccount")) {
        auto tier = probeString(*oauth, "userRateLimitTier");
        if (!tier) tier = probeString(*oauth, "organizationRateLimitTier");
        account.plan = planName(probeString(*oauth, "organizationType"), tier);
        account.accountID = probeString(*oauth, "accountUuid");
    }
    if (const Json* cache = probeObject(*json, "cachedUsageUtilization")) {
        if (const auto ms = probeNumber(*cache, "fetchedAtMs")) account.fetchedAt = *ms / 1000.0;
        if (const Json* utilization = probeObject(*cache, "utilization"))
            account.cached = claudeWindows(*utilization);
    }
    return account;
}

QStringList claudeInput() {
    return {
        QStringLiteral(
            R"({"type":"control_request","request_id":"quillmar-init","request":{"subtype":"initialize"}})"),
        QStringLiteral(
            R"({"type":"control_request","request_id":"quillmar-usage","request":{"subtype":"get_usage"}})")};
}

QStringList claudeArguments() {
    return {QStringLiteral("-p"),
            QStringLiteral("--input-format"),
            QStringLiteral("stream-json"),
            QStringLiteral("--output-format"),
            QStringLiteral("stream-json"),
            QStringLiteral("--verbose"),
            QStringLiteral("--tools"),
            QString(),
            QStringLiteral("--strict-mcp-config"),
            QStringLiteral("--mcp-config"),
            QStringLiteral(R"({"mcpServers":{}})"),
            QStringLiteral("--setting-sources"),
            QString(),
            QStringLiteral("--settings"),
            QStringLiteral(R"({"disableAllHooks":true})"),
            QStringLiteral("--no-session-persistence")};
}

QMap<QString, QString> claudeEnvironment(QMap<QString, QString> environment, const QString& home,
                                         const QString& executable) {
    for (const char* key : {"CLAUDECODE", "CLAUDE_CODE_ENTRYPOINT", "CLAUDE_CODE_SSE_PORT"})
        environment.remove(QString::fromLatin1(key));
    environment.insert(QStringLiteral("DISABLE_AUTOUPDATER"), QStringLiteral("1"));
    QFile settings(QDir(home).filePath(QStringLiteral(".claude/settings.json")));
    if (settings.open(QIODevice::ReadOnly)) {
        const auto json = parseJson(settings.read(kAccountFileCap + 1));
        if (const Json* env = json ? probeObject(*json, "env") : nullptr)
            for (const char* key :
                 {"DISABLE_TELEMETRY", "DISABLE_ERROR_REPORTING", "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC",
                  "HTTPS_PROXY", "HTTP_PROXY", "NO_PROXY", "NODE_EXTRA_CA_CERTS"})
                if (const auto value = probeString(*env, key))
                    environment.insert(QString::fromLatin1(key), QString::fromStdString(*value));
    }
    probePrependFolder(environment, executable);
    return environment;
}

Outcome checkClaude(const QString& home, double timeout) {
    const QMap<QString, QString> own = probeSystemEnvironment();
    const auto executable = claudeExecutable(home, own.value(QStringLiteral("PATH")));
    if (!executable) return probeStatusOnly(AgentLimits::Status::notInstalled);
    const auto before = claudeAccount(home);
    const AgentDate start = agentNow();
    const QString quoted = QLatin1Char('"') + QLatin1String(kUsageRequestId) + QLatin1Char('"');
    const auto lines = Shell::runLines(
        *executable, claudeArguments(), claudeEnvironment(own, home, *executable), claudeInput(), timeout,
        [&quoted](const QString& line, const Shell::LineSend&) { return line.contains(quoted); });
    const auto after = lines ? claudeAccount(home) : std::nullopt;
    return interpretClaude(lines, before, after, start);
}

Outcome interpretClaude(const std::optional<QStringList>& lines, const std::optional<ClaudeAccount>& before,
                        const std::optional<ClaudeAccount>& after, AgentDate start) {
    using Status = AgentLimits::Status;
    if (!lines) return probeStatusOnly(Status::unreachable);
    const QString quoted = QLatin1Char('"') + QLatin1String(kUsageRequestId) + QLatin1Char('"');
    const QString* reply = nullptr;
    for (auto it = lines->crbegin(); it != lines->crend() && !reply; ++it)
        if (it->contains(quoted)) reply = &*it;
    if (!reply) return probeStatusOnly(Status::unreachable);
    const auto json = probeJsonLine(*reply);
    const Json* response = json ? probeObject(*json, "response") : nullptr;
    if (!response) return probeStatusOnly(Status::unreachable);
    if (probeString(*response, "subtype") == std::optional<std::string>("error")) {
        const QString error = probeLower(probeString(*response, "error"));
        for (const char* word : {"subtype", "unsupported", "unknown"})
            if (error.contains(QLatin1String(word))) return probeStatusOnly(Status::outdated);
        for (const char* word : {"auth", "login", "log in"})
            if (error.contains(QLatin1String(word))) return probeStatusOnly(Status::signedOut);
        return probeStatusOnly(Status::unreachable);
    }
    const Json* payload = probeObject(*response, "response");
    if (!payload) return probeStatusOnly(Status::unreachable);
    if (before && after && before->accountID && after->accountID && *before->accountID != *after->accountID)
        return probeStatusOnly(Status::unreachable);
    if (after && after->fetchedAt && *after->fetchedAt < start - 60) {
        // Claude Code did not refresh its figures during the run: they are stale.
        Outcome o = probeStatusOnly(Status::unreachable);
        o.windows = after->cached;
        o.plan = after->plan;
        return o;
    }
    const auto available = payload->find("rate_limits_available");
    const Json* limits = probeObject(*payload, "rate_limits");
    if ((available != payload->end() && available->is_boolean() && !available->get<bool>()) || !limits) {
        Outcome o = probeStatusOnly(Status::noPlan);
        if (after) o.plan = after->plan;
        return o;
    }
    Outcome o = probeStatusOnly(Status::ok);
    o.windows = claudeWindows(*limits);
    if (after && after->plan)
        o.plan = after->plan;
    else if (const auto type = probeString(*payload, "subscription_type"))
        o.plan = capitalizedWords(*type);
    return o;
}

QString codexInitializeLine(const QString& clientVersion) {
    // The version is put in as it stands; the caller's own version is the only source.
    return QStringLiteral(
               R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"quillmar","title":"Quillmar","version":")") +
           QString::fromStdString(Json(clientVersion.toStdString()).dump()).mid(1).chopped(1) +
           QStringLiteral(R"("},"capabilities":null}})");
}

Outcome checkCodex(const QString& home, const QStringList& appPaths, double timeout) {
    const auto executable = codexExecutable(home, appPaths);
    if (!executable) return probeStatusOnly(AgentLimits::Status::notInstalled);
    QMap<QString, QString> environment = probeSystemEnvironment();
    probePrependFolder(environment, *executable);
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty()) version = QStringLiteral("1.0");
    std::set<int64_t> seen;
    const auto lines = Shell::runLines(
        *executable,
        {QStringLiteral("app-server"), QStringLiteral("-c"), QStringLiteral("features.plugins=false")},
        environment, {codexInitializeLine(version)}, timeout,
        [&seen](const QString& line, const Shell::LineSend& send) {
            const auto json = probeJsonLine(line);
            const auto id = json ? probeIntegerId(*json) : std::nullopt;
            if (!id) return false;
            seen.insert(*id);
            if (*id == 1) {
                send(QStringLiteral(R"({"method":"initialized"})"));
                send(QStringLiteral(R"({"id":2,"method":"account/read","params":{}})"));
                send(QStringLiteral(R"({"id":3,"method":"account/rateLimits/read"})"));
            }
            if (seen.count(2) && seen.count(3)) return true;
            return *id == 1 && json->contains("error");
        });
    return interpretCodex(lines);
}

Outcome interpretCodex(const std::optional<QStringList>& lines) {
    using Status = AgentLimits::Status;
    Outcome o;
    o.status = Status::unreachable;
    if (!lines) return o;
    bool readLimits = false;
    for (const QString& line : *lines) {
        const auto json = probeJsonLine(line);
        const auto id = json ? probeIntegerId(*json) : std::nullopt;
        if (!id) continue;
        if (const Json* error = probeObject(*json, "error")) {
            const auto code = error->find("code");
            const QString message = probeLower(probeString(*error, "message"));
            if ((code != error->end() && code->is_number_integer() && code->get<int64_t>() == -32601) ||
                message.contains(QStringLiteral("unknown variant")) ||
                message.contains(QStringLiteral("method not found")))
                return probeStatusOnly(Status::outdated);
            if (message.contains(QStringLiteral("authentication")) ||
                message.contains(QStringLiteral("not logged in")))
                return probeStatusOnly(Status::signedOut);
            continue;
        }
        const Json* result = probeObject(*json, "result");
        if (!result) continue;
        if (*id == 3) {
            const Json* snapshot = nullptr;
            if (const Json* byId = probeObject(*result, "rateLimitsByLimitId"))
                snapshot = probeObject(*byId, "codex");
            if (!snapshot) snapshot = probeObject(*result, "rateLimits");
            std::vector<LimitWindow> windows;
            if (snapshot)
                for (const char* key : {"primary", "secondary"})
                    if (const Json* w = probeObject(*snapshot, key))
                        if (auto window = probeCodexWindow(*w)) windows.push_back(std::move(*window));
            std::stable_sort(windows.begin(), windows.end(), [](const LimitWindow& a, const LimitWindow& b) {
                return a.windowMinutes.value_or(0) < b.windowMinutes.value_or(0);
            });
            o.windows = std::move(windows);
            if (const Json* credits = probeObject(*result, "rateLimitResetCredits")) {
                const auto count = probeNumber(*credits, "availableCount");
                o.resetCredits =
                    count ? std::optional<int64_t>(int64_t(std::clamp(*count, -1e15, 1e15))) : std::nullopt;
            }
            if (!o.plan && snapshot)
                if (const auto plan = probeString(*snapshot, "planType")) o.plan = capitalizedWords(*plan);
            readLimits = true;
        } else if (*id == 2) {
            const Json* account = probeObject(*result, "account");
            if (!account) return probeStatusOnly(Status::signedOut);
            if (probeString(*account, "type") != std::optional<std::string>("chatgpt"))
                return probeStatusOnly(Status::noPlan);
            const auto plan = probeString(*account, "planType");
            o.plan = plan ? std::optional<std::string>(capitalizedWords(*plan)) : std::nullopt;
        }
    }
    o.status = readLimits ? Status::ok : Status::unreachable;
    return o;
}

std::optional<std::pair<AgentDate, AgentDate>> estimatedSessionWindow(std::vector<AgentDate> requests,
                                                                      double length, AgentDate now) {
    std::sort(requests.begin(), requests.end());
    std::optional<AgentDate> start;
    for (AgentDate t : requests)
        if (!start || t >= *start + length) start = t;
    if (!start || !(*start + length > now)) return std::nullopt;
    return std::make_pair(*start, *start + length);
}

}  // namespace quillmar::AgentLimitProbe
