#include "Features/Tools/Agents/UsageReport.h"

#include "Features/Tools/Agents/AgentPricing.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <map>

namespace quillmar {

UsageReport UsageReport::make(const std::vector<UsageRow>& rows, AgentPeriod period,
                              std::optional<AgentKind> agent, AgentDate now) {
    UsageReport report;
    report.period = period;
    const AgentDate periodStart = AgentPeriods::start(period, now);
    const AgentDate chartStart = std::min(AgentPeriods::start(AgentPeriod::week, now), periodStart);
    std::map<AgentKind, UsageTotals> byAgent;
    std::map<std::string, std::pair<AgentKind, UsageTotals>> byModel;
    std::map<std::string, UsageTotals> byProject;
    std::map<std::pair<std::string, AgentDate>, size_t> dayIndex;
    for (const UsageRow& row : rows) {
        if (agent && row.agent != *agent) continue;
        if (row.day >= chartStart) {
            const std::string series = agent ? AgentPricing::displayName(row.model)
                                             : AgentKinds::shortTitle(row.agent).toStdString();
            const auto key = std::make_pair(series, row.day);
            auto it = dayIndex.find(key);
            if (it == dayIndex.end()) {
                it = dayIndex.emplace(key, report.days.size()).first;
                report.days.push_back(DayPoint{row.day, series, 0, 0});
            }
            report.days[it->second].tokens += row.totals.tokens.total();
            report.days[it->second].cost += row.totals.cost;
        }
        if (row.day >= periodStart) {
            report.totals += row.totals;
            byAgent[row.agent] += row.totals;
            auto& model = byModel[AgentPricing::displayName(row.model)];
            model.first = row.agent;
            model.second += row.totals;
            byProject[row.project.empty() ? std::string("Other") : row.project] += row.totals;
        }
    }
    for (const auto& [a, totals] : byAgent)
        report.byAgent.push_back(Slice{AgentKinds::title(a).toStdString(), a, totals});
    for (const auto& [name, entry] : byModel)
        report.byModel.push_back(Slice{name, entry.first, entry.second});
    for (const auto& [name, totals] : byProject)
        report.byProject.push_back(Slice{name, std::nullopt, totals});
    auto byTokens = [](const Slice& a, const Slice& b) {
        return a.totals.tokens.total() > b.totals.tokens.total();
    };
    std::stable_sort(report.byAgent.begin(), report.byAgent.end(), byTokens);
    std::stable_sort(report.byModel.begin(), report.byModel.end(), byTokens);
    std::stable_sort(report.byProject.begin(), report.byProject.end(), byTokens);
    std::stable_sort(report.days.begin(), report.days.end(),
                     [](const DayPoint& a, const DayPoint& b) { return a.day < b.day; });
    return report;
}

namespace AgentFormat {

QString tokens(int64_t n) {
    const double d = double(n);
    if (n < 1000) return QString::number(n);
    if (n < 100000) return QString::asprintf("%.1fK", d / 1000);
    if (n < 1000000) return QString::asprintf("%.0fK", d / 1000);
    if (n < 100000000) return QString::asprintf("%.1fM", d / 1e6);
    if (n < 1000000000) return QString::asprintf("%.0fM", d / 1e6);
    if (n < 100000000000LL) return QString::asprintf("%.1fB", d / 1e9);
    if (n < 1000000000000LL) return QString::asprintf("%.0fB", d / 1e9);
    return QString::asprintf("%.1fT", d / 1e12);
}

QString money(double dollars) {
    // The C locale writes the symbol after the amount; its texts are otherwise American.
    const QLocale locale =
        QLocale().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale();
    const int decimals = dollars >= 1000 ? 0 : 2;
    return locale.toCurrencyString(dollars, QStringLiteral("$"), decimals);
}

QString elapsed(double seconds) {
    if (!(seconds >= 0)) seconds = 0;
    const int64_t s = int64_t(std::trunc(std::min(seconds, 9.0e15)));
    if (s < 60) return QStringLiteral("%1s").arg(s);
    if (s < 3600) return QStringLiteral("%1m %2s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1h %2m").arg(s / 3600).arg((s % 3600) / 60);
}

QString percent(double value) {
    const double r = std::round(value);
    return QStringLiteral("%1%").arg(r == 0 ? 0.0 : r, 0, 'f', 0);
}

QString reset(std::optional<AgentDate> date, AgentDate now) {
    if (!date) return QStringLiteral("Reset time unknown");
    const double remaining = *date - now;
    if (remaining <= 0) return QStringLiteral("Renewed");
    if (remaining < 3600)
        return QStringLiteral("Resets in %1 min").arg(std::max<int64_t>(1, int64_t(remaining / 60)));
    if (remaining < 86400) {
        const int64_t hours = int64_t(remaining / 3600);
        const int64_t minutes = int64_t(std::fmod(remaining, 3600) / 60);
        if (minutes != 0) return QStringLiteral("Resets in %1 h %2 min").arg(hours).arg(minutes);
        return QStringLiteral("Resets in %1 h").arg(hours);
    }
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(int64_t(*date * 1000));
    const QLocale locale;
    // Hour and minute: some locales' short time (the C locale's among them) carries seconds.
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
    return QStringLiteral("Resets ") + locale.toString(when, QStringLiteral("ddd ") + format);
}

}  // namespace AgentFormat

}  // namespace quillmar
