#include "Features/Mixer/MixerFixture.h"
#include "Features/Mixer/MixerWindow.h"

#include <QMenu>

namespace quillmar::test {
namespace {

class RouteMenuTest : public MixerFixture {};

TEST_F(RouteMenuTest, FaceAndCheckMarksFollowTheStoredRoute) {
    play("org.example.player", "Player", 7);
    startAndWaitFor(1);
    ASSERT_TRUE(waitUntil([&] { return mixer->outputs().size() == 3; }));
    MixerAppRow row(mixer->apps().front(), *mixer);
    struct Case {
        std::optional<QString> route;
        RouteButton::Face face;
        QString symbol;
        QStringList checked;  // the items with the check mark
        QString tip;
    };
    for (const Case& c : {Case{std::nullopt,
                               RouteButton::Face::defaultOutput,
                               "airplay.audio",
                               {"Default output (Built-in Speakers)"},
                               "Choose where Player plays"},
                          Case{"bt-headphones",
                               RouteButton::Face::routed,
                               "headphones",
                               {"Studio Headphones"},
                               "Playing on Studio Headphones"},
                          Case{"unplugged",
                               RouteButton::Face::missing,
                               "exclamationmark.triangle",
                               {},
                               "Choose where Player plays"}}) {
        store->setRoute(c.route, "org.example.player");
        RouteButton* button = row.routeButton();
        EXPECT_EQ(button->face(), c.face);
        EXPECT_EQ(button->symbol(), c.symbol);
        EXPECT_EQ(button->toolTip(), c.tip);
        QStringList titles, checked;
        for (QAction* a : button->menu()->actions()) {
            titles << a->text();
            if (a->property("symbol").toString() == u"checkmark") checked << a->text();
        }
        EXPECT_EQ(titles, (QStringList{"Default output (Built-in Speakers)", "", "Play Player on",
                                       "Built-in Speakers", "Display Audio", "Studio Headphones"}));
        EXPECT_EQ(checked, c.checked);
    }

    // Choosing an item stores the route; the default item clears it.
    row.routeButton()->menu()->actions().last()->trigger();
    EXPECT_EQ(store->route("org.example.player"), QStringLiteral("bt-headphones"));
    row.routeButton()->menu()->actions().first()->trigger();
    EXPECT_EQ(store->route("org.example.player"), std::nullopt);
}

}  // namespace
}  // namespace quillmar::test
