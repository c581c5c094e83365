#include "Features/Tools/Agents/AgentWindow.h"

#include "Core/Format.h"
#include "Design/Theme.h"
#include "Features/Tools/Agents/AgentPricing.h"
#include "Features/Tools/Agents/AgentViewParts.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace quillmar {

using AgentViewParts::fromStd;
using AgentViewParts::kAgentDot;

namespace AgentViewText {

QColor inkShade(int i) {
    static const double opacities[] = {1.0, 0.72, 0.52, 0.38, 0.27, 0.19, 0.13, 0.09};
    QColor c = Theme::accent();
    c.setAlphaF(float(opacities[std::clamp(i, 0, 7)]));
    return c;
}

QColor seriesColor(const QString& series, const QStringList& all) {
    for (AgentKind k : AgentKinds::all)
        if (series == AgentKinds::shortTitle(k)) return inkShade(AgentKinds::index(k));
    const qsizetype at = all.indexOf(series);
    return inkShade(int(std::min<qsizetype>(at < 0 ? 0 : at, 7)));
}

QString liveText(const AgentSnapshot& snapshot, std::optional<AgentKind> agent) {
    int n = 0;
    for (const LiveSession& s : snapshot.live)
        if (s.state == LiveSession::State::working && (!agent || s.agent == *agent)) ++n;
    if (n == 0)
        return snapshot.isScanning ? QStringLiteral("Reading logs…")
                                   : QStringLiteral("Nothing running right now");
    QString out = n == 1 ? QStringLiteral("1 session working") : QStringLiteral("%1 sessions working").arg(n);
    double rate = 0;
    for (const auto& [k, r] : snapshot.burn)
        if (!agent || k == *agent) rate += r;
    if (rate > 0 && std::isfinite(rate) && rate < 9.0e18)
        out += kAgentDot + AgentFormat::tokens(int64_t(std::trunc(rate))) + QStringLiteral(" tokens an hour");
    return out;
}

QString paceText(const LimitWindow& w, AgentDate now) {
    if (!w.resetsAt || !w.windowMinutes || *w.windowMinutes <= 0) return {};
    const double length = double(*w.windowMinutes) * 60;
    double e = 1 - (*w.resetsAt - now) / length;
    if (std::isnan(e) || e < 0) return {};
    if (e >= 1)
        e = 1;
    else if (e <= 0.05 + 1e-9)  // too early to judge; the margin absorbs rounding of the times
        return {};
    const double u = std::clamp(w.usedPercent / 100, 0.0, 1.0);
    const double d = u - e;
    if (d > 0.1) return QStringLiteral("Ahead of pace");
    if (d < -0.1) return QStringLiteral("Room to spare");
    return QStringLiteral("On pace");
}

QString limitStatus(const AgentLimits& limits, bool checksOn,
                    std::optional<std::pair<AgentDate, AgentDate>> estimate) {
    switch (limits.status) {
        case AgentLimits::Status::checking: return QStringLiteral("Checking your plan…");
        case AgentLimits::Status::notInstalled:
            return QStringLiteral("Its command-line tool isn't installed");
        case AgentLimits::Status::signedOut:
            return QStringLiteral("Signed out. Sign in with the agent's own tool.");
        case AgentLimits::Status::outdated: return QStringLiteral("Update the agent's tool to see limits");
        case AgentLimits::Status::unreachable: return QStringLiteral("Couldn't reach your account just now");
        case AgentLimits::Status::noPlan: return QStringLiteral("No plan limits for this sign-in");
        case AgentLimits::Status::ok:
        case AgentLimits::Status::unavailable: break;
    }
    if (limits.agent == AgentKind::claude && estimate) {
        const auto time = [](AgentDate t) {
            return QLocale().toString(QDateTime::fromMSecsSinceEpoch(int64_t(t * 1000)).time(),
                                      QLocale::ShortFormat);
        };
        return QStringLiteral("Current 5-hour window started ") + time(estimate->first) +
               QStringLiteral(", renews about ") + time(estimate->second);
    }
    return checksOn ? QStringLiteral("No limits reported yet")
                    : QStringLiteral("Turn on limit checks in Settings to see them");
}

QString hourLabel(int hour) {
    // The hour alone, with the day-half marker where the locale writes one.
    const QLocale locale;
    const bool twelve = locale.timeFormat(QLocale::ShortFormat).contains(u'a', Qt::CaseInsensitive);
    return locale.toString(QTime(hour, 0), twelve ? QStringLiteral("h AP") : QStringLiteral("HH"));
}

QString sessionSubtitle(const LiveSession& s, AgentDate now) {
    QStringList parts{AgentKinds::shortTitle(s.agent)};
    if (!s.model.empty()) parts << fromStd(AgentPricing::displayName(s.model));
    switch (s.state) {
        case LiveSession::State::working:
            if (s.turnStarted)
                parts << QStringLiteral("working for ") + AgentFormat::elapsed(now - *s.turnStarted);
            break;
        case LiveSession::State::waiting:
            parts << QStringLiteral("quiet for ") + AgentFormat::elapsed(now - s.lastActivity);
            break;
        case LiveSession::State::finished:
        case LiveSession::State::stopped:
            parts << Format::relative(QDateTime::fromMSecsSinceEpoch(int64_t(s.lastActivity * 1000)),
                                      QDateTime::fromMSecsSinceEpoch(int64_t(now * 1000)))
                         .toLower();
            break;
    }
    return parts.join(kAgentDot);
}

}  // namespace AgentViewText

}  // namespace quillmar
