#include "Features/Tools/Agents/AgentParsing.h"

#include <algorithm>

namespace quillmar {

namespace {

using FieldRange = std::optional<ByteRange>;

std::optional<std::string> jsonText(const JSONLineScanner& s, FieldRange r) {
    if (!r) return std::nullopt;
    return s.string(*r, 4096);
}

std::optional<double> jsonNumber(const JSONLineScanner& s, FieldRange r) {
    if (!r) return std::nullopt;
    return s.number(*r);
}

int64_t cleanedCount(const JSONLineScanner& s, FieldRange r) { return TokenCounts::clean(jsonNumber(s, r)); }

/// Whether the line holds `"type":"assistant"` or `"type":"user"` anywhere (JSON
/// whitespace allowed around the colon): the same answer as searching for both, from
/// one pass that stops at the first `"type"` whose value is either (in practice the
/// record's own type, near the start).
bool hasClaudeRecordType(const JSONLineScanner& s) {
    static constexpr std::string_view marker = "\"type\"";
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const char* at = s.bytes();
    const char* end = s.bytes() + s.count();
    while (at < end) {
        const void* hit = memmem(at, size_t(end - at), marker.data(), marker.size());
        if (!hit) return false;
        const char* value = static_cast<const char*>(hit) + marker.size();
        while (value < end && space(*value)) ++value;
        if (value < end && *value == ':') {
            ++value;
            while (value < end && space(*value)) ++value;
            const std::string_view rest(value, size_t(end - value));
            if (rest.starts_with("\"assistant\"") || rest.starts_with("\"user\"")) return true;
        }
        at = static_cast<const char*>(hit) + 1;  // occurrences may overlap
    }
    return false;
}

bool isFilledObject(const JSONLineScanner& s, FieldRange r) {
    return r && r->size() > 0 && s.at(r->lower) == '{';
}

// --- Claude Code -----------------------------------------------------------

enum class ClaudeText { none, interrupted, prompt };

ClaudeText inspectClaudeText(const JSONLineScanner& s, ByteRange v) {
    if (v.size() < 2 || s.at(v.lower) != '"') return ClaudeText::prompt;
    if (s.hasPrefix(v, "[Request interrupted by user") || s.hasPrefix(v, "<local-command-std"))
        return ClaudeText::interrupted;
    if (s.hasPrefix(v, "<command-") || s.hasPrefix(v, "<local-command") || s.hasPrefix(v, "Caveat:"))
        return ClaudeText::none;
    return ClaudeText::prompt;
}

}  // namespace

AgentEvents ClaudeLogParser::parse(const JSONLineScanner& s, const LogFileContext& context,
                                   ParserState& state, AgentDate since) {
    AgentEvents out;
    if (!hasClaudeRecordType(s)) return out;
    FieldRange type, timestamp, message, cwd, sessionId, requestId, isMeta, isSidechain, isApiError,
        toolEndsTurn;
    s.members(0, [&](ByteRange k, ByteRange v) {
        switch (k.size()) {
            case 3:
                if (s.key(k, "cwd")) cwd = v;
                break;
            case 4:
                if (s.key(k, "type")) type = v;
                break;
            case 6:
                if (s.key(k, "isMeta")) isMeta = v;
                break;
            case 7:
                if (s.key(k, "message")) message = v;
                break;
            case 9:
                if (s.key(k, "timestamp"))
                    timestamp = v;
                else if (s.key(k, "sessionId"))
                    sessionId = v;
                else if (s.key(k, "requestId"))
                    requestId = v;
                break;
            case 11:
                if (s.key(k, "isSidechain")) isSidechain = v;
                break;
            case 12:
                if (s.key(k, "toolEndsTurn")) toolEndsTurn = v;
                break;
            case 17:
                if (s.key(k, "isApiErrorMessage")) isApiError = v;
                break;
            default: break;
        }
        return true;
    });
    if (!type || !timestamp) return out;
    const auto date = AgentParsing::date(s, *timestamp);
    if (!date || *date < since) return out;
    const std::string session = jsonText(s, sessionId).value_or(context.session);
    std::string project;
    if (cwd) {
        project = AgentParsing::projectName(jsonText(s, cwd));
    } else {
        project = state.project.value_or(std::string());
    }
    if (!project.empty()) state.project = project;
    const bool subagent = context.subagent || AgentParsing::isFlag(s, isSidechain);

    if (s.hasPrefix(*type, "assistant")) {
        if (!message) return out;
        FieldRange id, model, stopReason, usage;
        s.members(message->lower, [&](ByteRange k, ByteRange v) {
            if (s.key(k, "id"))
                id = v;
            else if (s.key(k, "model"))
                model = v;
            else if (s.key(k, "stop_reason"))
                stopReason = v;
            else if (s.key(k, "usage"))
                usage = v;
            return true;
        });
        const auto modelText = jsonText(s, model);
        const auto idText = jsonText(s, id);
        if (modelText && !(modelText->size() > 0 && (*modelText)[0] == '<') && idText &&
            isFilledObject(s, usage)) {
            UsageRecord r;
            r.agent = AgentKind::claude;
            r.key = StableHash::of({"claude", *idText, jsonText(s, requestId).value_or(std::string())});
            r.date = *date;
            r.model = *modelText;
            r.project = project;
            r.session = session;
            FieldRange cacheCreation, ephemeral;
            FieldRange e1h, e5m, serverTool, speed, geo, in, outTokens, cacheRead;
            s.members(usage->lower, [&](ByteRange k, ByteRange v) {
                if (s.key(k, "input_tokens"))
                    in = v;
                else if (s.key(k, "output_tokens"))
                    outTokens = v;
                else if (s.key(k, "cache_read_input_tokens"))
                    cacheRead = v;
                else if (s.key(k, "cache_creation_input_tokens"))
                    cacheCreation = v;
                else if (s.key(k, "cache_creation"))
                    ephemeral = v;
                else if (s.key(k, "server_tool_use"))
                    serverTool = v;
                else if (s.key(k, "speed"))
                    speed = v;
                else if (s.key(k, "inference_geo"))
                    geo = v;
                return true;
            });
            if (isFilledObject(s, ephemeral)) {
                s.members(ephemeral->lower, [&](ByteRange k, ByteRange v) {
                    if (s.key(k, "ephemeral_1h_input_tokens"))
                        e1h = v;
                    else if (s.key(k, "ephemeral_5m_input_tokens"))
                        e5m = v;
                    return true;
                });
            }
            FieldRange searches;
            if (isFilledObject(s, serverTool)) {
                s.members(serverTool->lower, [&](ByteRange k, ByteRange v) {
                    if (s.key(k, "web_search_requests")) searches = v;
                    return true;
                });
            }
            r.tokens.input = cleanedCount(s, in);
            r.tokens.output = cleanedCount(s, outTokens);
            r.tokens.cacheRead = cleanedCount(s, cacheRead);
            const int64_t total = cleanedCount(s, cacheCreation);
            if (total > 0) {
                r.tokens.cacheWrite1h = std::min(cleanedCount(s, e1h), total);
                r.tokens.cacheWrite = total - r.tokens.cacheWrite1h;
                if (e5m) r.tokens.cacheWrite = std::min(r.tokens.cacheWrite, cleanedCount(s, e5m));
            }
            r.webSearches = cleanedCount(s, searches);
            r.fast = jsonText(s, speed) == std::optional<std::string>("fast");
            r.usOnly = jsonText(s, geo) == std::optional<std::string>("us");
            if (r.tokens.total() > 0 || r.webSearches > 0) out.push_back(AgentEvent::usage(r));
            if (!subagent) state.model = *modelText;
        }
        if (subagent) {
            out.push_back(
                AgentEvent::activity(AgentKind::claude, session, *date, std::nullopt, std::nullopt));
            return out;
        }
        const auto reason = jsonText(s, stopReason);
        if (reason && (*reason == "end_turn" || *reason == "stop_sequence" || *reason == "max_tokens" ||
                       *reason == "refusal")) {
            const bool completed = !AgentParsing::isFlag(s, isApiError) && *reason != "refusal";
            out.push_back(AgentEvent::turnEnd(AgentKind::claude, session, *date, completed));
        } else {
            out.push_back(AgentEvent::activity(AgentKind::claude, session, *date, project, modelText));
        }
        return out;
    }

    // User lines.
    if (subagent) {
        out.push_back(AgentEvent::activity(AgentKind::claude, session, *date, std::nullopt, std::nullopt));
        return out;
    }
    if (AgentParsing::isFlag(s, toolEndsTurn)) {
        out.push_back(AgentEvent::turnEnd(AgentKind::claude, session, *date, true));
        return out;
    }
    if (AgentParsing::isFlag(s, isMeta) || !message) return out;
    const FieldRange content = s.value(*message, "content");
    if (!content) return out;
    bool interrupted = false, prompt = false, toolResult = false;
    auto inspect = [&](ByteRange v) {
        switch (inspectClaudeText(s, v)) {
            case ClaudeText::interrupted: interrupted = true; break;
            case ClaudeText::prompt: prompt = true; break;
            case ClaudeText::none: break;
        }
    };
    if (content->size() >= 2 && s.at(content->lower) == '"') {
        inspect(*content);
    } else if (s.startsWith(*content, '[')) {
        s.elements(content->lower, [&](ByteRange element) {
            if (!s.startsWith(element, '{')) return true;
            const FieldRange blockType = s.value(element, "type");
            if (!blockType) return true;
            if (s.hasPrefix(*blockType, "tool_result")) {
                toolResult = true;
            } else if (s.hasPrefix(*blockType, "text")) {
                if (const FieldRange t = s.value(element, "text")) inspect(*t);
            } else if (s.hasPrefix(*blockType, "image")) {
                prompt = true;
            }
            return true;
        });
    }
    if (interrupted)
        out.push_back(AgentEvent::turnEnd(AgentKind::claude, session, *date, false));
    else if (prompt && !toolResult)
        out.push_back(AgentEvent::turnStart(AgentKind::claude, session, *date, project, state.model));
    else
        out.push_back(AgentEvent::activity(AgentKind::claude, session, *date, project, std::nullopt));
    return out;
}

// --- Codex -----------------------------------------------------------------

TokenCounts CodexLogParser::tokens(const JSONLineScanner& s, ByteRange object) {
    FieldRange in, cached, write, outTokens;
    s.members(object.lower, [&](ByteRange k, ByteRange v) {
        if (s.key(k, "input_tokens"))
            in = v;
        else if (s.key(k, "cached_input_tokens"))
            cached = v;
        else if (s.key(k, "cache_write_input_tokens"))
            write = v;
        else if (s.key(k, "output_tokens"))
            outTokens = v;
        return true;
    });
    TokenCounts t;
    t.cacheRead = cleanedCount(s, cached);
    t.cacheWrite = cleanedCount(s, write);
    t.output = cleanedCount(s, outTokens);
    const int64_t input = cleanedCount(s, in) - t.cacheRead - t.cacheWrite;
    t.input = input < 1 ? 0 : input;
    return t;
}

std::optional<AgentLimitReading> CodexLogParser::limitReading(const JSONLineScanner& s, ByteRange object,
                                                              AgentDate date) {
    const auto limitId = jsonText(s, s.value(object, "limit_id"));
    if (limitId && !limitId->empty() && *limitId != "codex") return std::nullopt;
    AgentLimitReading reading;
    reading.agent = AgentKind::codex;
    reading.date = date;
    for (const char* name : {"primary", "secondary"}) {
        const FieldRange w = s.value(object, name);
        if (!isFilledObject(s, w)) continue;
        FieldRange used, minutes, resetsAt, resetsIn;
        s.members(w->lower, [&](ByteRange k, ByteRange v) {
            if (s.key(k, "used_percent"))
                used = v;
            else if (s.key(k, "window_minutes"))
                minutes = v;
            else if (s.key(k, "resets_at"))
                resetsAt = v;
            else if (s.key(k, "resets_in_seconds"))
                resetsIn = v;
            return true;
        });
        const auto percent = jsonNumber(s, used);
        if (!percent) continue;
        LimitWindow window;
        window.usedPercent = std::clamp(*percent, 0.0, 100.0);
        // A length that is not a finite number inside the 64-bit range counts as missing.
        if (const auto m = jsonNumber(s, minutes); m && std::isfinite(*m) && std::fabs(*m) < 9.2e18)
            window.windowMinutes = int64_t(std::trunc(*m));
        if (const auto at = jsonNumber(s, resetsAt))
            window.resetsAt = *at;
        else if (const auto in = jsonNumber(s, resetsIn))
            window.resetsAt = date + *in;
        const auto length = window.windowMinutes;
        if (!length || *length <= 720)
            window.id = "session";
        else if (*length >= 8640 && *length <= 11520)
            window.id = "weekly";
        else
            window.id = "window-" + std::to_string(*length);
        window.title = LimitWindow::titleForMinutes(length);
        reading.windows.push_back(std::move(window));
    }
    if (reading.windows.empty()) return std::nullopt;
    std::stable_sort(reading.windows.begin(), reading.windows.end(),
                     [](const LimitWindow& a, const LimitWindow& b) {
                         return a.windowMinutes.value_or(0) < b.windowMinutes.value_or(0);
                     });
    reading.plan = jsonText(s, s.value(object, "plan_type"));
    return reading;
}

AgentEvents CodexLogParser::parse(const JSONLineScanner& s, const LogFileContext& context, ParserState& state,
                                  AgentDate since) {
    AgentEvents out;
    FieldRange type, payload, timestamp;
    bool skipped = false;
    s.members(0, [&](ByteRange k, ByteRange v) {
        if (s.key(k, "type")) {
            if (s.hasPrefix(v, "response_item") || s.hasPrefix(v, "compacted")) {
                skipped = true;
                return false;
            }
            type = v;
        } else if (s.key(k, "payload")) {
            payload = v;
        } else if (s.key(k, "timestamp")) {
            timestamp = v;
        }
        return true;
    });
    if (skipped || !type || !isFilledObject(s, payload)) return out;
    const AgentDate date =
        (timestamp ? AgentParsing::date(s, *timestamp) : std::nullopt).value_or(kAgentDistantPast);
    std::string session = state.session.value_or(context.session);
    std::string project = state.project.value_or(std::string());

    if (s.hasPrefix(*type, "session_meta")) {
        if (state.sawMeta) return out;
        state.sawMeta = true;
        std::optional<std::string> headerId, threadId;
        s.members(payload->lower, [&](ByteRange k, ByteRange v) {
            if (s.key(k, "id")) {
                headerId = s.string(v, 4096);
            } else if (s.key(k, "cwd")) {
                state.project = AgentParsing::projectName(s.string(v, 4096));
            } else if (s.key(k, "source")) {
                if (s.startsWith(v, '{') && s.value(v, "subagent")) state.subagent = true;
            } else if (s.key(k, "subagent") || s.key(k, "internal")) {
                state.subagent = s.raw(v) != "null";
            } else if (s.key(k, "session_id")) {
                if (!threadId) threadId = s.string(v, 4096);
            } else if (s.key(k, "parent_thread_id")) {
                if (auto t = s.string(v, 4096)) threadId = std::move(t);
            }
            return true;
        });
        if (threadId)
            state.session = threadId;
        else if (headerId)
            state.session = headerId;
        return out;
    }
    if (s.hasPrefix(*type, "turn_context")) {
        s.members(payload->lower, [&](ByteRange k, ByteRange v) {
            if (s.key(k, "model")) {
                if (auto t = s.string(v, 4096)) state.model = std::move(t);
            } else if (s.key(k, "cwd")) {
                if (auto t = s.string(v, 4096)) state.project = AgentParsing::projectName(t);
            } else if (s.key(k, "service_tier")) {
                if (auto t = s.string(v, 4096)) state.fast = *t == "fast" || *t == "priority";
            }
            return true;
        });
        return out;
    }
    if (s.hasPrefix(*type, "token_usage_record")) {
        state.usesRecords = true;
        if (date < since) return out;
        FieldRange usage, responseId, turnId, sessionId;
        s.members(payload->lower, [&](ByteRange k, ByteRange v) {
            if (s.key(k, "usage"))
                usage = v;
            else if (s.key(k, "response_id"))
                responseId = v;
            else if (s.key(k, "turn_id"))
                turnId = v;
            else if (s.key(k, "session_id"))
                sessionId = v;
            return true;
        });
        if (!isFilledObject(s, usage)) return out;
        std::string id;
        if (auto r = jsonText(s, responseId))
            id = *r;
        else if (auto t = jsonText(s, turnId))
            id = *t + AgentParsing::secondsText(date);
        UsageRecord r;
        r.agent = AgentKind::codex;
        r.session = state.session ? *state.session : jsonText(s, sessionId).value_or(context.session);
        r.key = id.empty() ? StableHash::of({"codex", context.path, AgentParsing::secondsText(date)})
                           : StableHash::of({"codex", id});
        r.date = date;
        r.model = state.model.value_or("codex");
        r.project = project;
        r.tokens = tokens(s, *usage);
        r.fast = state.fast;
        if (r.tokens.total() > 0) out.push_back(AgentEvent::usage(std::move(r)));
        return out;
    }
    if (!s.hasPrefix(*type, "event_msg")) return out;
    if (date < since) return out;
    const FieldRange messageType = s.value(*payload, "type");
    if (!messageType) return out;
    if (s.hasPrefix(*messageType, "token_count")) {
        FieldRange rateLimits, info;
        s.members(payload->lower, [&](ByteRange k, ByteRange v) {
            if (s.key(k, "rate_limits"))
                rateLimits = v;
            else if (s.key(k, "info"))
                info = v;
            return true;
        });
        if (isFilledObject(s, rateLimits))
            if (auto reading = limitReading(s, *rateLimits, date))
                out.push_back(AgentEvent::limits(*reading));
        if (state.usesRecords || !isFilledObject(s, info)) return out;
        FieldRange totalUsage, lastUsage;
        s.members(info->lower, [&](ByteRange k, ByteRange v) {
            if (s.key(k, "total_token_usage"))
                totalUsage = v;
            else if (s.key(k, "last_token_usage"))
                lastUsage = v;
            return true;
        });
        if (!isFilledObject(s, totalUsage)) return out;
        FieldRange totalTokens;
        s.members(totalUsage->lower, [&](ByteRange k, ByteRange v) {
            if (s.key(k, "total_tokens")) totalTokens = v;
            return true;
        });
        const int64_t total = cleanedCount(s, totalTokens);
        if (total <= state.lastTotal) return out;
        const TokenCounts counts = isFilledObject(s, lastUsage) ? tokens(s, *lastUsage) : TokenCounts{};
        state.lastTotal = total;
        if (counts.total() > 0) {
            UsageRecord r;
            r.agent = AgentKind::codex;
            r.key = StableHash::of({"codex-total", session, std::to_string(total)});
            r.date = date;
            r.model = state.model.value_or("codex");
            r.project = project;
            r.session = session;
            r.tokens = counts;
            r.fast = state.fast;
            out.push_back(AgentEvent::usage(std::move(r)));
        }
        return out;
    }
    if (state.subagent) {
        out.push_back(AgentEvent::activity(AgentKind::codex, session, date, std::nullopt, std::nullopt));
    } else if (s.hasPrefix(*messageType, "task_started")) {
        out.push_back(AgentEvent::turnStart(AgentKind::codex, session, date, project, state.model));
    } else if (s.hasPrefix(*messageType, "task_complete")) {
        out.push_back(AgentEvent::turnEnd(AgentKind::codex, session, date, true));
    } else if (s.hasPrefix(*messageType, "turn_aborted")) {
        out.push_back(AgentEvent::turnEnd(AgentKind::codex, session, date, false));
    } else {
        out.push_back(AgentEvent::activity(AgentKind::codex, session, date, project, state.model));
    }
    return out;
}

// --- Copilot ---------------------------------------------------------------

TokenCounts CopilotLogParser::copilotTokens(const JSONLineScanner& s, ByteRange metrics) {
    TokenCounts t;
    const FieldRange usage = s.value(metrics, "usage");
    if (isFilledObject(s, usage)) {
        t.input = cleanedCount(s, s.value(*usage, "inputTokens"));
        t.output = cleanedCount(s, s.value(*usage, "outputTokens"));
        t.cacheRead = cleanedCount(s, s.value(*usage, "cacheReadTokens"));
        t.cacheWrite = cleanedCount(s, s.value(*usage, "cacheWriteTokens"));
        return t;
    }
    const FieldRange details = s.value(metrics, "tokenDetails");
    if (!isFilledObject(s, details)) return t;
    auto count = [&](std::string_view name) -> int64_t {
        const FieldRange entry = s.value(*details, name);
        if (!isFilledObject(s, entry)) return 0;
        return cleanedCount(s, s.value(*entry, "tokenCount"));
    };
    t.input = count("input");
    t.output = count("output");
    t.cacheRead = count("cache_read");
    t.cacheWrite = count("cache_write");
    return t;
}

AgentEvents CopilotLogParser::parse(const JSONLineScanner& s, const LogFileContext& context,
                                    ParserState& state, AgentDate since) {
    AgentEvents out;
    FieldRange type, data, timestamp, id, agentId;
    s.members(0, [&](ByteRange k, ByteRange v) {
        if (s.key(k, "type"))
            type = v;
        else if (s.key(k, "data"))
            data = v;
        else if (s.key(k, "timestamp"))
            timestamp = v;
        else if (s.key(k, "id"))
            id = v;
        else if (s.key(k, "agentId"))
            agentId = v;
        return true;
    });
    if (!type || !isFilledObject(s, data)) return out;
    const AgentDate date =
        (timestamp ? AgentParsing::date(s, *timestamp) : std::nullopt).value_or(kAgentDistantPast);
    std::string session = state.session.value_or(context.session);
    auto setProject = [&](ByteRange object) {
        auto path = jsonText(s, s.value(object, "gitRoot"));
        if (!path) path = jsonText(s, s.value(object, "cwd"));
        if (path) state.project = AgentParsing::projectName(path);
    };
    if (s.hasPrefix(*type, "session.start")) {
        if (auto sid = jsonText(s, s.value(*data, "sessionId"))) session = *sid;
        state.session = session;
        if (auto m = jsonText(s, s.value(*data, "selectedModel"))) state.model = std::move(m);
        const FieldRange contextObject = s.value(*data, "context");
        if (isFilledObject(s, contextObject)) setProject(*contextObject);
        return out;
    }
    if (s.hasPrefix(*type, "session.model_change")) {
        if (auto m = jsonText(s, s.value(*data, "newModel"))) state.model = std::move(m);
        return out;
    }
    if (s.hasPrefix(*type, "session.context_changed")) {
        setProject(*data);
        return out;
    }
    const std::string project = state.project.value_or(std::string());
    if (s.hasPrefix(*type, "session.shutdown")) {
        const FieldRange metrics = s.value(*data, "modelMetrics");
        if (!isFilledObject(s, metrics)) return out;
        const auto lineId = jsonText(s, id);
        s.members(metrics->lower, [&](ByteRange k, ByteRange v) {
            if (!isFilledObject(s, v)) return true;
            const std::string model =
                QString::fromUtf8(s.bytes() + k.lower, qsizetype(k.size())).toStdString();
            const TokenCounts current = copilotTokens(s, v);
            const auto it = state.modelTotals.find(model);
            const TokenCounts previous = it == state.modelTotals.end() ? TokenCounts{} : it->second;
            TokenCounts growth;
            growth.input = std::max<int64_t>(0, current.input - previous.input);
            growth.output = std::max<int64_t>(0, current.output - previous.output);
            growth.cacheRead = std::max<int64_t>(0, current.cacheRead - previous.cacheRead);
            growth.cacheWrite = std::max<int64_t>(0, current.cacheWrite - previous.cacheWrite);
            state.modelTotals[model] = current;
            if (growth.total() > 0 && date >= since) {
                UsageRecord r;
                r.agent = AgentKind::copilot;
                const std::string idPart = lineId ? *lineId : AgentParsing::secondsText(date);
                r.key = StableHash::of({"copilot", session, idPart, model});
                r.date = date;
                r.model = model;
                r.project = project;
                r.session = session;
                r.tokens = growth;
                out.push_back(AgentEvent::usage(std::move(r)));
            }
            return true;
        });
        return out;
    }
    if (date < since) return out;
    if (agentId && s.raw(*agentId) != "null") {
        out.push_back(AgentEvent::activity(AgentKind::copilot, session, date, std::nullopt, std::nullopt));
        return out;
    }
    if (s.hasPrefix(*type, "user.message")) {
        state.pendingFinal = false;
        out.push_back(AgentEvent::turnStart(AgentKind::copilot, session, date, project, state.model));
    } else if (s.hasPrefix(*type, "assistant.message")) {
        const auto model = jsonText(s, s.value(*data, "model"));
        if (model) state.model = model;
        bool tools = false;
        if (const FieldRange requests = s.value(*data, "toolRequests");
            requests && s.startsWith(*requests, '[')) {
            s.elements(requests->lower, [&](ByteRange) {
                tools = true;
                return false;
            });
        }
        const FieldRange phase = s.value(*data, "phase");
        const bool interim = phase && (s.hasPrefix(*phase, "thinking") || s.hasPrefix(*phase, "commentary"));
        state.pendingFinal = !tools && !interim;
        out.push_back(AgentEvent::activity(AgentKind::copilot, session, date, project, model));
    } else if (s.hasPrefix(*type, "assistant.turn_end")) {
        if (state.pendingFinal) {
            state.pendingFinal = false;
            out.push_back(AgentEvent::turnEnd(AgentKind::copilot, session, date, true));
        } else {
            out.push_back(AgentEvent::activity(AgentKind::copilot, session, date, project, std::nullopt));
        }
    } else if (s.hasPrefix(*type, "abort")) {
        state.pendingFinal = false;
        out.push_back(AgentEvent::turnEnd(AgentKind::copilot, session, date, false));
    } else {
        out.push_back(AgentEvent::activity(AgentKind::copilot, session, date, project, std::nullopt));
    }
    return out;
}

}  // namespace quillmar
