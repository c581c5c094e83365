#include "Design/ConfirmationDialog.h"
#include "Design/ModuleButtons.h"
#include "Design/PressableButton.h"
#include "Design/SymbolView.h"
#include "Features/Mixer/MixerFixture.h"
#include "Features/Mixer/MixerLogic.h"
#include "Features/Mixer/MixerWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace quillmar::test {
namespace {

TEST(PercentInputTest, TypedLevels) {
    struct Case {
        QString text;
        double limit;
        QLocale locale;
        std::optional<double> level;
    };
    const QLocale c = QLocale::c(), german(QLocale::German, QLocale::Germany);
    for (const Case& k :
         {Case{"150", 1.0, c, 1.0}, Case{"150", 2.0, c, 1.5}, Case{"-20", 1.0, c, 0.0},
          Case{"  75 %  ", 1.0, c, 0.75}, Case{"12,5", 1.0, german, 0.125}, Case{"12.5", 1.0, german, 0.125},
          Case{"abc", 1.0, c, std::nullopt}, Case{"", 1.0, c, std::nullopt}, Case{"%", 1.0, c, std::nullopt},
          Case{"inf", 1.0, c, std::nullopt}, Case{"5%%", 1.0, c, std::nullopt}})
        EXPECT_EQ(PercentInput::position(k.text, k.limit, k.locale), k.level) << k.text.toStdString();
    EXPECT_EQ(PercentInput::text(0.125), QStringLiteral("13%"));  // half rounds away from zero
}

class MixerAppRowTest : public MixerFixture {
protected:
    /// Types into the row's field and ends with `key` (Return or Escape).
    static void type(MixerAppRow& row, const QString& text, Qt::Key key = Qt::Key_Return) {
        row.startTyping();
        ASSERT_TRUE(row.percentField()->isVisibleTo(&row));
        row.percentField()->setText(text);
        QTest::keyClick(row.percentField(), key);
    }
    static QStringList titles(QMenu* menu, QStringList* disabled = nullptr) {
        QStringList out;
        for (QAction* a : menu->actions()) {
            out << a->text();
            if (disabled && !a->isEnabled()) *disabled << a->text();
        }
        return out;
    }
    static QAction* item(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions()) {
            if (a->text() == text) return a;
        }
        ADD_FAILURE() << "no item " << text.toStdString();
        return nullptr;
    }
};

TEST_F(MixerAppRowTest, StatusLineFollowsPolicyRouteMuteAndPlaying) {
    play("org.example.player", "Player", 7);
    play("org.example.quiet", "Quiet", 8, false);
    play("com.ableton.live", "Live", 9);
    play("com.microsoft.teams", "Teams", 10);
    startAndWaitFor(4);
    ASSERT_TRUE(waitUntil([&] { return mixer->outputs().size() == 3; }));
    MixerAppRow player(appFor("org.example.player"), *mixer), quiet(appFor("org.example.quiet"), *mixer),
        live(appFor("com.ableton.live"), *mixer), teams(appFor("com.microsoft.teams"), *mixer);
    EXPECT_EQ(player.status().text, QStringLiteral("Playing"));
    EXPECT_EQ(player.status().style, TextStyle::accent);
    EXPECT_EQ(quiet.statusText(), QStringLiteral("Not playing"));
    EXPECT_EQ(live.statusText(), QStringLiteral("Left alone, it manages its own audio"));
    EXPECT_FALSE(live.slider()->isEnabled());
    EXPECT_FALSE(live.percentButton()->isEnabled());
    EXPECT_EQ(live.percentText(), QStringLiteral("100%"));
    EXPECT_FALSE(live.adjustChip()->isVisibleTo(&live));
    EXPECT_EQ(teams.statusText(), QStringLiteral("Left alone so calls and shares don't echo"));
    EXPECT_TRUE(teams.adjustChip()->isVisibleTo(&teams));
    EXPECT_FALSE(teams.muteButton()->isVisibleTo(&teams));

    store->setMuted(true, "org.example.player");
    EXPECT_EQ(player.statusText(), QStringLiteral("Muted"));
    // The route wins over the mute; a missing output warns.
    store->setRoute(QStringLiteral("bt-headphones"), "org.example.player");
    EXPECT_EQ(player.status().text, QStringLiteral("On Studio Headphones"));
    EXPECT_EQ(player.status().style, TextStyle::accent);
    store->setRoute(QStringLiteral("bt-headphones"), "org.example.quiet");
    EXPECT_EQ(quiet.status().style, TextStyle::secondary);
    store->setRoute(QStringLiteral("unplugged"), "org.example.player");
    EXPECT_EQ(player.status().text, QStringLiteral("Output not connected, using default"));
    EXPECT_EQ(player.status().color, Theme::orange());
}

TEST_F(MixerAppRowTest, TypedLevelIsAppliedOnReturnOrFocusLossAndDroppedOnEscape) {
    play("org.example.player", "Player", 7);
    startAndWaitFor(1);
    MixerAppRow row(appFor("org.example.player"), *mixer);
    row.show();
    type(row, QStringLiteral("40"));
    EXPECT_DOUBLE_EQ(mixer->position(appFor("org.example.player")), 0.4);
    EXPECT_FALSE(row.percentField()->isVisible());
    EXPECT_EQ(row.percentText(), QStringLiteral("40%"));

    type(row, QStringLiteral("90"), Qt::Key_Escape);
    EXPECT_DOUBLE_EQ(mixer->position(appFor("org.example.player")), 0.4);
    type(row, QStringLiteral("letters"));
    EXPECT_DOUBLE_EQ(mixer->position(appFor("org.example.player")), 0.4);
    EXPECT_FALSE(row.percentField()->isVisible());

    // Level 0 is silence, not the mute; typing a level unmutes a muted app.
    type(row, QStringLiteral("-20"));
    EXPECT_EQ(row.statusText(), QStringLiteral("Playing"));
    store->setMuted(true, "org.example.player");
    EXPECT_EQ(row.percentText(), QStringLiteral("Muted"));
    row.startTyping();
    EXPECT_EQ(row.percentField()->text(), QStringLiteral("0"));
    row.percentField()->setText(QStringLiteral("55"));
    row.commit();  // what losing the focus does
    EXPECT_DOUBLE_EQ(mixer->position(appFor("org.example.player")), 0.55);
    EXPECT_FALSE(store->muted().contains("org.example.player"));
}

TEST_F(MixerAppRowTest, ContextMenuPinsMovesResetsAndSendsBackToTheDefault) {
    play("org.example.a", "Alpha", 7);
    play("org.example.b", "Beta", 8);
    startAndWaitFor(2);
    MixerAppRow a(appFor("org.example.a"), *mixer), b(appFor("org.example.b"), *mixer);
    QStringList disabled;
    std::unique_ptr<QMenu> menu(a.makeMenu(nullptr));
    EXPECT_EQ(titles(menu.get(), &disabled), (QStringList{"Pin to top", "", "Reset to 100%"}));
    EXPECT_EQ(disabled, QStringList{"Reset to 100%"});
    item(menu.get(), "Pin to top")->trigger();
    EXPECT_TRUE(a.findChild<SymbolView*>("mixerAppRow.pin")->isVisibleTo(&a));

    // One favourite: it can move neither way.
    disabled.clear();
    menu.reset(a.makeMenu(nullptr));
    EXPECT_EQ(titles(menu.get(), &disabled),
              (QStringList{"Unpin", "Move up", "Move down", "", "Reset to 100%"}));
    EXPECT_EQ(disabled, (QStringList{"Move up", "Move down", "Reset to 100%"}));
    item(std::unique_ptr<QMenu>(b.makeMenu(nullptr)).get(), "Pin to top")->trigger();
    item(std::unique_ptr<QMenu>(b.makeMenu(nullptr)).get(), "Move up")->trigger();
    EXPECT_EQ(store->favorites(), (QStringList{"org.example.b", "org.example.a"}));

    // A routed, customised app: reset, or only back to the default output.
    store->setRoute(QStringLiteral("bt-headphones"), "org.example.a");
    mixer->setPosition(0.5, appFor("org.example.a"));
    item(std::unique_ptr<QMenu>(a.makeMenu(nullptr)).get(), "Use the default output")->trigger();
    EXPECT_EQ(store->route("org.example.a"), std::nullopt);
    EXPECT_DOUBLE_EQ(mixer->position(appFor("org.example.a")), 0.5);
    item(std::unique_ptr<QMenu>(a.makeMenu(nullptr)).get(), "Reset to 100%")->trigger();
    EXPECT_FALSE(store->isCustomized("org.example.a"));
}

TEST_F(MixerAppRowTest, OptInAsksFirstAndLeavingPutsTheAppBack) {
    play("com.microsoft.teams", "Teams", 10);
    startAndWaitFor(1);
    MixerAppRow row(appFor("com.microsoft.teams"), *mixer);
    auto answer = [](const QString& button) {
        QTimer::singleShot(0, [button] {
            auto* box = qobject_cast<ConfirmationDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            EXPECT_EQ(box->text(), QStringLiteral("Adjust Teams?"));
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == button) b->click();
            }
        });
    };
    answer(QStringLiteral("Cancel"));
    row.confirmOptIn();
    EXPECT_FALSE(store->optedIn().contains("com.microsoft.teams"));
    answer(QStringLiteral("Adjust"));
    row.confirmOptIn();
    EXPECT_TRUE(store->optedIn().contains("com.microsoft.teams"));
    EXPECT_TRUE(row.muteButton()->isVisibleTo(&row));
    EXPECT_FALSE(row.adjustChip()->isVisibleTo(&row));

    mixer->setPosition(0.3, appFor("com.microsoft.teams"));
    store->setRoute(QStringLiteral("bt-headphones"), "com.microsoft.teams");
    item(std::unique_ptr<QMenu>(row.makeMenu(nullptr)).get(), "Leave Teams alone")->trigger();
    EXPECT_FALSE(store->optedIn().contains("com.microsoft.teams"));
    EXPECT_FALSE(store->isCustomized("com.microsoft.teams"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(mixer->active().isEmpty());
}

}  // namespace
}  // namespace quillmar::test
