#include "Features/WindowLayout/FlowLayout.h"
#include "Features/WindowLayout/SwitcherLogic.h"

#include <gtest/gtest.h>

namespace quillmar {
namespace {

using namespace Qt::StringLiterals;
using namespace SwitcherLogic;

AppSnapshot app(int32_t pid, const QString& name, bool active = false, bool hidden = false) {
    AppSnapshot a;
    a.pid = pid;
    a.name = name;
    a.isActive = active;
    a.isHidden = hidden;
    return a;
}

WindowEntry window(uint32_t id, int32_t pid, int64_t order, QString title = {},
                   QRectF frame = {0, 0, 400, 300}) {
    WindowEntry w;
    w.id = id;
    w.pid = pid;
    w.order = order;
    w.title = std::move(title);
    w.frame = frame;
    return w;
}

std::vector<int32_t> pidsOf(const std::vector<SwitcherGroup>& groups) {
    std::vector<int32_t> out;
    for (const auto& g : groups) out.push_back(g.pid);
    return out;
}

std::vector<QString> idsOf(const std::vector<SwitcherGroup>& groups) {
    std::vector<QString> out;
    for (const auto& i : flatten(groups)) out.push_back(i.id());
    return out;
}

Options all() {
    Options o;
    o.minimized = true;
    o.hiddenApps = true;
    o.windowlessApps = true;
    return o;
}

TEST(SwitcherLogic, OrdersApplicationsByActiveRecencyThenWindowOrderThenName) {
    struct Case {
        const char* name;
        std::vector<AppSnapshot> apps;
        std::vector<WindowEntry> windows;
        std::vector<int32_t> recency;
        std::vector<int32_t> expected;
    };
    const std::vector<Case> cases{
        {"active first, then recency",
         {app(1, u"A"_s, true), app(2, u"B"_s), app(3, u"C"_s)},
         {window(10, 1, 0), window(20, 2, 1), window(30, 3, 2)},
         {3, 2, 1},
         {1, 3, 2}},
        {"no active app follows recency",
         {app(1, u"A"_s), app(2, u"B"_s), app(3, u"C"_s)},
         {window(10, 1, 0), window(20, 2, 1), window(30, 3, 2)},
         {3, 2, 1},
         {3, 2, 1}},
        {"unknown apps by front window, then name ignoring case",
         {app(1, u"Terminal"_s), app(2, u"safari"_s), app(3, u"Mail"_s)},
         {window(10, 1, 5), window(20, 2, 5), window(30, 3, 1)},
         {},
         {3, 2, 1}},
        {"a windowless app sorts after unknown apps with windows far back",
         {app(1, u"Alpha"_s), app(2, u"Beta"_s)},
         {window(20, 2, 9000)},
         {},
         {2, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pidsOf(groups(c.apps, c.windows, c.recency, all())), c.expected) << c.name;
}

TEST(SwitcherLogic, WindowsWithinAnAppGoCurrentSpaceThenOtherSpacesThenMinimized) {
    auto minimized = window(1, 7, 0);
    minimized.isMinimized = true;
    auto elsewhere = window(2, 7, 1);
    elsewhere.isOnOtherSpace = true;
    auto here = window(3, 7, 2);
    const auto result = groups({app(7, u"X"_s)}, {minimized, elsewhere, here}, {}, all());
    EXPECT_EQ(idsOf(result), (std::vector<QString>{u"w3"_s, u"w2"_s, u"w1"_s}));
}

TEST(SwitcherLogic, FiltersMinimizedHiddenAndWindowlessApps) {
    auto minimized = window(1, 7, 0);
    minimized.isMinimized = true;
    Options placeholders;
    placeholders.windowlessApps = true;
    EXPECT_EQ(idsOf(groups({app(7, u"X"_s)}, {minimized}, {}, placeholders)), std::vector<QString>{u"a7"_s});
    EXPECT_TRUE(groups({app(7, u"X"_s)}, {minimized}, {}, Options{}).empty());

    const auto hidden = app(8, u"H"_s, false, true);
    EXPECT_TRUE(groups({hidden}, {window(2, 8, 0)}, {}, Options{}).empty());
    Options withHidden;
    withHidden.hiddenApps = true;
    const auto shown = groups({hidden}, {window(2, 8, 0)}, {}, withHidden);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].items[0].isAppHidden);
}

TEST(SwitcherLogic, DisplayRectangleKeepsCentresOnTheLeftEdgeButNotTheRight) {
    Options o;
    o.display = QRectF(0, 0, 1000, 800);
    // Centres at x = 0 (left edge: inside) and x = 1000 (right edge: outside).
    const auto result = groups(
        {app(1, u"A"_s)},
        {window(1, 1, 0, {}, {-100, 100, 200, 100}), window(2, 1, 1, {}, {900, 100, 200, 100})}, {}, o);
    EXPECT_EQ(idsOf(result), std::vector<QString>{u"w1"_s});
}

TEST(SwitcherLogic, AspectIsClampedAndDefaultsWithoutHeight) {
    const std::vector<std::pair<QSizeF, double>> cases{
        {{100, 0}, 1.6}, {{1000, 100}, 3.0}, {{100, 1000}, 0.5}, {{400, 200}, 2.0}};
    for (const auto& [size, aspect] : cases) {
        const auto g =
            groups({app(1, u"A"_s)}, {window(1, 1, 0, {}, QRectF(QPointF(0, 0), size))}, {}, all());
        EXPECT_DOUBLE_EQ(g[0].items[0].aspect, aspect) << size.width() << "x" << size.height();
    }
}

TEST(SwitcherLogic, LimitGivesEveryAppOneItemBeforeAnyGetsASecond) {
    std::vector<AppSnapshot> sixty;
    std::vector<WindowEntry> oneEach;
    for (int i = 0; i < 60; ++i) {
        sixty.push_back(app(i + 1, u"App%1"_s.arg(i)));
        oneEach.push_back(window(uint32_t(100 + i), i + 1, i));
    }
    Options o = all();
    o.limit = 48;
    const auto first = groups(sixty, oneEach, {}, o);
    EXPECT_EQ(first.size(), 48u);
    EXPECT_EQ(flatten(first).size(), 48u);

    std::vector<AppSnapshot> ten;
    std::vector<WindowEntry> tenEach;
    for (int a = 0; a < 10; ++a) {
        ten.push_back(app(a + 1, u"App%1"_s.arg(a)));
        for (int w = 0; w < 10; ++w)
            tenEach.push_back(window(uint32_t(1000 + a * 10 + w), a + 1, a * 10 + w));
    }
    const auto second = groups(ten, tenEach, {}, o);
    std::vector<size_t> counts;
    for (const auto& g : second) counts.push_back(g.items.size());
    EXPECT_EQ(counts, (std::vector<size_t>{10, 10, 10, 10, 3, 1, 1, 1, 1, 1}));
}

// A fresh reading of the desktop while the switcher is open keeps the cards where the person sees
// them: gone ones leave, new windows join at the end of their group, a new program's group at the
// end, a card's title follows, and a placeholder gives way to its program's first window.
TEST(SwitcherLogic, MergedKeepsTheShownOrderDropsTheGoneAndAppendsTheNew) {
    const auto shown = groups({app(1, u"Alpha"_s, true), app(2, u"Beta"_s), app(3, u"Gamma"_s)},
                              {window(10, 1, 0, u"a"_s), window(11, 1, 2), window(20, 2, 1)}, {}, all());
    ASSERT_EQ(idsOf(shown), (std::vector<QString>{u"w10"_s, u"w11"_s, u"w20"_s, u"a3"_s}));
    // Read again: window 11 closed, 12 opened for Alpha (now first in the window order), Beta came
    // forward, Gamma has a window, Delta started; window 10 has a new title.
    const auto fresh =
        groups({app(2, u"Beta"_s, true), app(1, u"Alpha"_s), app(3, u"Gamma"_s), app(4, u"Delta"_s)},
               {window(12, 1, 0), window(10, 1, 3, u"renamed"_s), window(20, 2, 1), window(30, 3, 2),
                window(40, 4, 4)},
               {}, all());
    const auto out = merged(shown, fresh, 48);
    EXPECT_EQ(idsOf(out), (std::vector<QString>{u"w10"_s, u"w12"_s, u"w20"_s, u"w30"_s, u"w40"_s}));
    EXPECT_EQ(pidsOf(out), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(flatten(out).front().title, u"renamed"_s);
    EXPECT_TRUE(merged(shown, {}, 48).empty());
    // More cards than the limit: every program keeps one first, as in a first reading.
    EXPECT_EQ(idsOf(merged(shown, fresh, 3)), (std::vector<QString>{u"w10"_s, u"w20"_s, u"w30"_s}));
}

TEST(SwitcherLogic, FilterFoldsCaseAccentsAndRequiresEveryWord) {
    SwitcherGroup mail{1, u"Mail"_s, false, {}};
    SwitcherItem inbox;
    inbox.windowID = 1;
    inbox.pid = 1;
    inbox.appName = u"Mail"_s;
    inbox.title = u"Inbox (3)"_s;
    mail.items = {inbox};
    SwitcherGroup notes{2, u"Notes"_s, false, {}};
    SwitcherItem e1;
    e1.windowID = 2;
    e1.pid = 2;
    e1.appName = u"Notes"_s;
    e1.title = u"e"_s;
    SwitcherItem e2 = e1;
    e2.windowID = 3;
    e2.title = u"E"_s;
    notes.items = {e1, e2};
    const std::vector<SwitcherGroup> groups{mail, notes};

    EXPECT_EQ(filtered(groups, u"  "_s), groups);
    EXPECT_EQ(idsOf(filtered(groups, u"mail inbox"_s)), std::vector<QString>{u"w1"_s});
    EXPECT_EQ(idsOf(filtered(groups, u"é"_s)), (std::vector<QString>{u"w2"_s, u"w3"_s}));
    EXPECT_EQ(idsOf(filtered(groups, u"ｍａｉｌ"_s)), std::vector<QString>{u"w1"_s});
    EXPECT_TRUE(filtered(groups, u"mail zzz"_s).empty());
}

TEST(SwitcherLogic, NavigationHelpers) {
    auto group = [](int32_t pid, int n) {
        SwitcherGroup g{pid, u"A"_s, false, {}};
        for (int i = 0; i < n; ++i) {
            SwitcherItem item;
            item.windowID = uint32_t(pid * 100 + i);
            item.pid = pid;
            g.items.push_back(item);
        }
        return g;
    };
    const std::vector<SwitcherGroup> g{group(1, 3), group(2, 2), group(3, 1)};
    EXPECT_EQ(groupStarts(g), (std::vector<int>{0, 3, 5}));
    EXPECT_EQ(initialSelection(g, 1, false), 3);
    EXPECT_EQ(initialSelection(g, 1, true), 5);
    EXPECT_EQ(initialSelection(g, 9, false), 0);
    EXPECT_EQ(initialSelection({group(1, 1)}, 1, false), 0);
    EXPECT_EQ(initialSelection({group(1, 2)}, 1, false), 1);
    EXPECT_EQ(initialSelection({}, 1, false), 0);
    // Opened from our own panel (process 7 in front): the app under it counts as active.
    EXPECT_EQ(initialSelection(g, 7, false, 7), 3);
    EXPECT_EQ(initialSelection(g, 7, false, 8), 0);
    EXPECT_EQ(jumpGroup(5, g, true), 5);
    EXPECT_EQ(jumpGroup(1, g, false), 0);
    EXPECT_EQ(jumpGroup(1, g, true), 3);
    EXPECT_EQ(jumpGroup(4, g, false), 0);
    EXPECT_EQ(nextInGroup(2, g), 0);
    EXPECT_EQ(nextInGroup(3, g), 4);
    EXPECT_EQ(nextInGroup(5, g), 5);
}

TEST(FlowLayout, RowsWrapCentreAndAlignToTheTop) {
    struct Case {
        const char* name;
        std::vector<QSizeF> sizes;
        double maxWidth;
        std::vector<std::vector<int>> rows;
        QSizeF size;
    };
    const std::vector<Case> cases{
        {"no children", {}, 100, {}, {0, 0}},
        {"one child wider than a row", {{150, 10}}, 100, {{0}}, {150, 10}},
        {"exact fit stays on one row", {{40, 10}, {50, 20}}, 100, {{0, 1}}, {100, 20}},
        {"one point more wraps", {{40, 10}, {51, 20}}, 100, {{0}, {1}}, {51, 10 + 5 + 20}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FlowLayout::rows(c.sizes, c.maxWidth, 10), c.rows) << c.name;
        EXPECT_EQ((FlowLayout{c.maxWidth, 10, 5, false}.sizeThatFits(c.sizes)), c.size) << c.name;
    }
    const std::vector<QSizeF> sizes{{40, 10}, {40, 30}, {60, 10}};
    const auto centred = FlowLayout{100, 10, 5, true}.place(QRectF(0, 0, 200, 100), sizes);
    EXPECT_EQ(centred[0], QRectF(55, 0, 40, 10));
    EXPECT_EQ(centred[1], QRectF(105, 0, 40, 30));
    EXPECT_EQ(centred[2], QRectF(70, 35, 60, 10));  // below the tallest child, centred on its own
    const auto left = FlowLayout{100, 10, 5, false}.place(QRectF(3, 4, 200, 100), sizes);
    EXPECT_EQ(left[2], QRectF(3, 39, 60, 10));
}

}  // namespace
}  // namespace quillmar
