#include "Features/Tools/Agents/AgentWindow.h"

#include "Design/Charts.h"
#include "Design/EmptyState.h"
#include "Design/SectionHeader.h"
#include "Design/Theme.h"
#include "Features/Tools/Agents/AgentViewParts.h"

#include <QDateTime>
#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmar {

using AgentViewParts::fromStd;
using AgentViewParts::makeColumn;
using AgentViewParts::makeSegmented;

namespace {

Charts::Look chartLook() {
    return {Theme::font(10), Theme::font(10.5), Theme::secondaryLabel(), Theme::primary(0.06)};
}

// A value direction from 0 with about `count` round steps (1, 2, 2.5 or 5 times a
// power of ten; whole tokens), labelled with the window's own number texts.
void setValueLabels(Charts::StackedBars& chart, double max, int count, bool money) {
    if (!(max > 0) || !std::isfinite(max)) max = 1;
    const double rough = max / count;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = 10 * power;
    for (double m : {1.0, 2.0, 2.5, 5.0})
        if (m * power >= rough) {
            step = m * power;
            break;
        }
    if (!money) step = std::max(1.0, std::ceil(step));
    chart.valueStart = -step / 1000;
    QString last;
    double top = 0;
    for (int i = 0; top < max * (1 - 1e-9); ++i) {
        top = i * step;
        const QString text = money ? AgentFormat::money(top) : AgentFormat::tokens(int64_t(std::trunc(top)));
        if (text != last) chart.valueLabels.emplace_back(top, text);  // labels name categories: each once
        last = text;
    }
    chart.valueTop = top;
}

}  // namespace

QWidget* AgentUsageView::makeCharts(const UsageReport& report, const std::vector<HourPoint>& hours) {
    QVBoxLayout* l;
    QWidget* section = makeColumn(nullptr, 12, &l);
    section->setObjectName(QStringLiteral("charts"));
    const bool money = m_metric == ChartMetric::value;
    auto* header =
        new SectionHeader(m_agent ? QStringLiteral("By day and model") : QStringLiteral("By day and agent"));
    header->setAccessory(makeSegmented(
        {QStringLiteral("Tokens"), QStringLiteral("API value")}, int(m_metric), QStringLiteral("metric"),
        [this](int i) { setMetric(i == 0 ? ChartMetric::tokens : ChartMetric::value); }));
    l->addWidget(header);
    if (report.days.empty()) {
        l->addWidget(new EmptyState(QStringLiteral("chart.bar"), QStringLiteral("No usage in this period")));
    } else {
        // Days from the first to today, one place each; a label on every
        // day, or on every fifth in a month.
        QStringList series;
        for (const auto& p : report.days)
            if (!series.contains(fromStd(p.series))) series << fromStd(p.series);
        std::sort(series.begin(), series.end());
        const AgentDate first = report.days.front().day;
        const AgentDate today = agentStartOfDay(agentNow());
        std::vector<AgentDate> days;
        for (AgentDate d = first; d <= today + 1; d = agentAddDays(d, 1)) days.push_back(d);
        const int every = report.period == AgentPeriod::month ? 5 : 1;
        std::vector<std::pair<int, QString>> labels;
        for (size_t i = 0; i < days.size(); i += size_t(every))
            labels.emplace_back(
                int(i), QLocale().toString(QDateTime::fromMSecsSinceEpoch(int64_t(days[i] * 1000)).date(),
                                           QStringLiteral("d MMM")));
        double max = 0;
        std::vector<double> stack(days.size(), 0);
        Charts::StackedBars chart;
        for (const QString& name : series) {
            std::vector<double> values(days.size(), 0);
            for (const auto& p : report.days) {
                if (fromStd(p.series) != name) continue;
                const auto at = std::lower_bound(days.begin(), days.end(), p.day - 1) - days.begin();
                if (size_t(at) < values.size()) values[size_t(at)] += money ? p.cost : double(p.tokens);
            }
            for (size_t i = 0; i < values.size(); ++i) {
                stack[i] += values[i];
                max = std::max(max, stack[i]);
            }
            chart.sets.push_back({name, AgentViewText::seriesColor(name, series), std::move(values)});
        }
        chart.count = int(days.size());
        chart.barWidth = 0.6;
        chart.placeLabels = std::move(labels);
        setValueLabels(chart, max, 4, money);
        chart.look = chartLook();
        chart.height = 210;
        l->addWidget(Charts::stackedBars(chart, QStringLiteral("dayChart")));
    }
    // Today by hour.
    if (!hours.empty()) {
        auto* hourHeader = new SectionHeader(QStringLiteral("Today by hour"));
        hourHeader->setContentsMargins(0, 8, 0, 0);
        l->addWidget(hourHeader);
        const AgentDate midnight = agentStartOfDay(agentNow());
        Charts::StackedBars chart;
        double max = 0;
        std::vector<double> stack(24, 0);
        for (AgentKind k : AgentKinds::all) {
            std::vector<double> values(24, 0);
            bool any = false;
            for (const HourPoint& h : hours) {
                if (h.agent != k) continue;
                const int at = int((h.hour - midnight) / 3600);
                if (at < 0 || at >= 24) continue;
                values[size_t(at)] += money ? h.cost : double(h.tokens);
                any = true;
            }
            if (!any) continue;
            for (size_t i = 0; i < 24; ++i) {
                stack[i] += values[i];
                max = std::max(max, stack[i]);
            }
            chart.sets.push_back({AgentKinds::shortTitle(k), AgentViewText::inkShade(AgentKinds::index(k)),
                                  std::move(values)});
        }
        chart.count = 24;
        chart.barWidth = 0.7;
        for (int hour = 0; hour < 24; hour += 3)
            chart.placeLabels.emplace_back(hour, AgentViewText::hourLabel(hour));
        setValueLabels(chart, max, 3, money);
        chart.legend = false;
        chart.look = chartLook();
        chart.height = 120;
        l->addWidget(Charts::stackedBars(chart, QStringLiteral("hourChart")));
    }
    return section;
}

}  // namespace quillmar
