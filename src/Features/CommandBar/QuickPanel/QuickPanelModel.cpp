#include "Features/CommandBar/QuickPanel/QuickPanelModel.h"

#include "Features/CommandBar/Engine/FuzzyMatcher.h"
#include "Platform/ScreenCoordinates.h"

#include <algorithm>

namespace quillmar {

namespace {
// Blanks and tabs only: a line break is not trimmed.
QString trimmedBlanks(const QString& text) {
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype start = 0, end = text.size();
    while (start < end && blank(text.at(start))) ++start;
    while (end > start && blank(text.at(end - 1))) --end;
    return text.mid(start, end - start);
}

double matchScore(const CommandMatcher::Prepared& prepared, const QString& text) {
    const auto match = CommandMatcher::match(prepared, text);
    return match ? std::clamp(match->score, 0.0, 1.0) : 0.0;
}
}  // namespace

QuickPanelModel::QuickPanelModel(QObject* parent)
    : QObject(parent), pointer([] { return Platform::pointerLocation(); }) {}

void QuickPanelModel::setTools(std::vector<CommandTool> tools) {
    m_tools = std::move(tools);
    Q_EMIT toolsChanged();
}

void QuickPanelModel::setFilter(const QString& filter) {
    if (filter == m_filter) return;
    m_filter = filter;
    Q_EMIT filterChanged();
}

void QuickPanelModel::setSelection(int selection) {
    if (selection == m_selection) return;
    m_selection = selection;
    Q_EMIT selectionChanged();
}

void QuickPanelModel::setColumns(int columns) {
    if (columns == m_columns) return;
    m_columns = columns;
    Q_EMIT columnsChanged();
}

std::vector<CommandTool> QuickPanelModel::visible() const { return filtered(m_tools, m_filter); }

std::vector<CommandTool> QuickPanelModel::filtered(const std::vector<CommandTool>& tools,
                                                   const QString& filter) {
    const QString query = trimmedBlanks(filter);
    if (query.isEmpty()) return tools;
    const CommandMatcher::Prepared prepared = CommandMatcher::prepare(query);
    std::vector<std::pair<double, const CommandTool*>> kept;
    for (const CommandTool& tool : tools) {
        const double t = matchScore(prepared, tool.title);
        const double s = matchScore(prepared, tool.shortTitle.value_or(tool.title));
        double score = std::max(t, s);
        std::optional<double> k;
        for (const QString& keyword : tool.keywords)
            if (const auto m = CommandMatcher::match(prepared, keyword))
                k = std::max(k.value_or(0.0), std::clamp(m->score, 0.0, 1.0));
        if (k) score = std::max(score, 0.85 * *k);
        if (score > 0.3) kept.emplace_back(score, &tool);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<CommandTool> out;
    out.reserve(kept.size());
    for (const auto& [score, tool] : kept) out.push_back(*tool);
    return out;
}

void QuickPanelModel::move(int step) {
    const int n = int(visible().size());
    if (n == 0) return;
    setSelection(((m_selection + (step % n)) + n) % n);
}

void QuickPanelModel::hover(int index) {
    const QPointF now = pointer();
    if (lastHover && *lastHover == now) return;
    lastHover = now;
    setSelection(index);
}

}  // namespace quillmar
