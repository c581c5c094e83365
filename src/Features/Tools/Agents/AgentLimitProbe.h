#pragma once

// Reading the user's plan limits through the assistants' own command-line
// tools, Claude Code's account file, and the estimate of the current
// five-hour window. Every operation here blocks; the usage service runs them
// on worker threads.

#include "Base/Json.h"
#include "Features/Tools/Agents/AgentModel.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace quillmar::AgentLimitProbe {

/// How one probe ended.
struct Outcome {
    std::vector<LimitWindow> windows;
    std::optional<std::string> plan;
    AgentLimits::Status status = AgentLimits::Status::unreachable;
    std::optional<int64_t> resetCredits;
    bool operator==(const Outcome&) const = default;
};

/// Claude Code's own account record with the utilization it cached.
struct ClaudeAccount {
    std::optional<std::string> plan;
    std::optional<std::string> accountID;
    std::optional<AgentDate> fetchedAt;
    std::vector<LimitWindow> cached;
    bool operator==(const ClaudeAccount&) const = default;
};

/// The child's time limits.
inline constexpr double kClaudeTimeout = 25;
inline constexpr double kCodexTimeout = 20;
/// The largest account file that is read.
inline constexpr qint64 kAccountFileCap = 4194303;

/// Where `claude` lives: the usual install places, then `pathVariable`'s
/// folders, then the Node version managers'; never inside an application
/// bundle. Symbolic links resolved.
std::optional<QString> claudeExecutable(const QString& home, const QString& pathVariable);
/// Where `codex` lives: inside the given application bundles first, then the
/// usual install places and the Node version managers'. PATH is not searched.
std::optional<QString> codexExecutable(const QString& home, const QStringList& appPaths);
/// Candidate paths of `name` under Node version managers, newest version first.
QStringList nodeManagerBinaries(const QString& home, const QString& name);

/// Claude Code's ".claude.json" in `home`; absent when it is not a regular
/// file of at most `kAccountFileCap` bytes holding a JSON object.
std::optional<ClaudeAccount> claudeAccount(const QString& home);
/// The plan's display name from the organization type and the rate-limit tier.
std::optional<std::string> planName(const std::optional<std::string>& type,
                                    const std::optional<std::string>& tier);
/// The windows of a utilization or rate-limit object, in a fixed order.
std::vector<LimitWindow> claudeWindows(const Json& object);
/// Each word's first letter in upper case and the rest in lower case.
std::string capitalizedWords(const std::string& text);

/// The two lines written to `claude`.
QStringList claudeInput();
/// The arguments `claude` is started with.
QStringList claudeArguments();
/// The child's complete environment, from this process's `environment`.
QMap<QString, QString> claudeEnvironment(QMap<QString, QString> environment, const QString& home,
                                         const QString& executable);
/// Runs the user's `claude` and asks for its usage.
Outcome checkClaude(const QString& home, double timeout = kClaudeTimeout);
/// The outcome of a Claude run's lines (absent: it did not start), with the
/// account read before and after and the moment the run started.
Outcome interpretClaude(const std::optional<QStringList>& lines, const std::optional<ClaudeAccount>& before,
                        const std::optional<ClaudeAccount>& after, AgentDate start);

/// The first line written to `codex app-server`.
QString codexInitializeLine(const QString& clientVersion);
/// Runs the user's `codex app-server` and asks for the account and its limits.
Outcome checkCodex(const QString& home, const QStringList& appPaths, double timeout = kCodexTimeout);
/// The outcome of a Codex run's lines (absent: it did not start).
Outcome interpretCodex(const std::optional<QStringList>& lines);

/// The fixed-length session that the latest requests opened, when it is still
/// running at `now`: (start, end).
std::optional<std::pair<AgentDate, AgentDate>> estimatedSessionWindow(std::vector<AgentDate> requests,
                                                                      double length, AgentDate now);

}  // namespace quillmar::AgentLimitProbe
