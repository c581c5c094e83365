#include "Core/FeatureStore.h"
#include "Design/PressableButton.h"
#include "Design/Theme.h"
#include "Features/Mixer/MixerViews.h"
#include "Features/Mixer/MixerWindow.h"
#include "MixerFixture.h"

#include <QTest>
#include <QVBoxLayout>

namespace quillmar::test {
namespace {

class MixerPanelSectionTest : public MixerFixture {
protected:
    void SetUp() override {
        MixerFixture::SetUp();
        features = std::make_unique<FeatureStore>(defaults());
        features->set(FeatureID::volumeMixer, true);
    }
    void TearDown() override {
        host.reset();
        features.reset();
        MixerFixture::TearDown();
    }
    /// The section inside a shown panel-like host, as the home tab places it.
    MixerPanelSection* showSection() {
        host = std::make_unique<QWidget>();
        host->resize(376, 400);
        auto* column = new QVBoxLayout(host.get());
        auto* section = new MixerPanelSection(*features, *mixer, [this] { ++panelCloses; });
        column->addWidget(section);
        column->addStretch();
        host->show();
        return section;
    }

    std::unique_ptr<FeatureStore> features;
    std::unique_ptr<QWidget> host;
    int panelCloses = 0;
};

TEST_F(MixerPanelSectionTest, ShowsOnlyWhileTheMixerIsOnAndSomethingPlays) {
    EXPECT_FALSE(MixerPanelSection::shows(false, 3));
    EXPECT_FALSE(MixerPanelSection::shows(true, 0));
    EXPECT_TRUE(MixerPanelSection::shows(true, 1));

    MixerPanelSection* section = showSection();
    mixer->start();
    QCoreApplication::processEvents();
    EXPECT_TRUE(section->isHidden());  // nothing plays: the layout gives it no space
    EXPECT_FALSE(section->holdsClaim());

    play(QStringLiteral("com.example.player"), QStringLiteral("Player"), 40);
    ASSERT_TRUE(waitUntil([&] { return section->isVisible(); }));
    EXPECT_TRUE(section->holdsClaim());
    EXPECT_TRUE(mixer->uiClaims().contains(QStringLiteral("panel")));

    features->set(FeatureID::volumeMixer, false);
    EXPECT_FALSE(section->isVisible());
    EXPECT_FALSE(mixer->uiClaims().contains(QStringLiteral("panel")));
    features->set(FeatureID::volumeMixer, true);
    EXPECT_TRUE(section->isVisible());

    host->hide();  // the panel closes: the claim goes with it
    EXPECT_FALSE(mixer->uiClaims().contains(QStringLiteral("panel")));
    host->show();
    EXPECT_TRUE(mixer->uiClaims().contains(QStringLiteral("panel")));

    audio().setProcessPlaying(40, false);
    ASSERT_TRUE(waitUntil([&] { return !section->isVisible(); }));
}

TEST_F(MixerPanelSectionTest, ListsTheFirstFourPlayingAppsInOrder) {
    const QStringList names{"Echo", "Delta", "Charlie", "Bravo", "Alpha"};
    for (int i = 0; i < names.size(); ++i)
        play(QStringLiteral("com.example.") + names[i].toLower(), names[i], uint32_t(60 + i));
    MixerPanelSection* section = showSection();
    startAndWaitFor(5);
    ASSERT_TRUE(waitUntil([&] { return section->rows().size() == 4; }));
    QStringList shown;
    for (CompactMixerRow* row : section->rows()) shown << row->app().name;
    EXPECT_EQ(shown, (QStringList{"Alpha", "Bravo", "Charlie", "Delta"}));
}

TEST_F(MixerPanelSectionTest, TheCompactRowMutesAndSetsTheLevel) {
    play(QStringLiteral("com.example.player"), QStringLiteral("Player"), 40);
    play(QStringLiteral("com.ableton.live"), QStringLiteral("Live"), 41);
    MixerPanelSection* section = showSection();
    startAndWaitFor(2);
    ASSERT_TRUE(waitUntil([&] { return section->rows().size() == 2; }));
    CompactMixerRow* live = section->rows()[0];
    CompactMixerRow* player = section->rows()[1];
    ASSERT_EQ(player->app().name, QStringLiteral("Player"));

    // An app the mixer leaves alone reads 100 % and takes no input.
    EXPECT_EQ(live->percentText(), QStringLiteral("100%"));
    EXPECT_FALSE(live->slider()->isEnabled());
    EXPECT_FALSE(live->percentButton()->isEnabled());

    EXPECT_EQ(player->percentText(), QStringLiteral("100%"));
    // New rows are laid out on the next turn of the event loop.
    ASSERT_TRUE(waitUntil([&] {
        return player->percentButton()->isVisible() && player->percentButton()->width() == 40 &&
               player->percentButton()->height() > 20;
    }));
    QTest::mouseClick(player->percentButton(), Qt::LeftButton);
    EXPECT_EQ(player->percentText(), QStringLiteral("Muted"));
    EXPECT_EQ(player->slider()->value(), 0.0);
    EXPECT_EQ(player->percentButton()->toolTip(), QStringLiteral("Unmute Player"));
    ASSERT_TRUE(waitUntil([&] { return audio().effectiveGain(40) == 0.0f && mixer->active().size() == 1; }));

    // A drag writes through at once and unmutes; the text follows the pointer.
    player->dragTo(0.25);  // track 0...2: level 0.5
    EXPECT_EQ(player->percentText(), QStringLiteral("50%"));
    EXPECT_FALSE(store->muted().contains(player->app().id));
    EXPECT_FLOAT_EQ(audio().effectiveGain(40), 0.25f);
    player->endDrag();
    EXPECT_EQ(player->slider()->value(), 0.25);
}

TEST_F(MixerPanelSectionTest, TheMixerButtonHidesThePanelThenOpensTheWindow) {
    play(QStringLiteral("com.example.player"), QStringLiteral("Player"), 40);
    MixerPanelSection* section = showSection();
    startAndWaitFor(1);
    ASSERT_TRUE(waitUntil([&] { return section->isVisible() && section->mixerButton()->isVisible(); }));
    EXPECT_EQ(section->mixerButton()->toolTip(), QStringLiteral("Open the volume mixer"));
    MixerWindowController& window = MixerWindowController::shared();
    window.attach(features.get(), nullptr);
    QTest::mouseClick(section->mixerButton(), Qt::LeftButton);
    EXPECT_EQ(panelCloses, 1);
    EXPECT_FALSE(window.isShown());  // not while the panel is still going
    EXPECT_TRUE(waitUntil([&] { return window.isShown(); }));
    window.close();
}

TEST(LevelSliderTest, TrackSnapSymbolAndMark) {
    EXPECT_EQ(LevelSlider::trackValue(0.7, 1.0, false), 0.7);  // limit 1: the track is the level
    EXPECT_EQ(LevelSlider::trackValue(3.0, 2.0, false), 1.0);
    EXPECT_EQ(LevelSlider::trackValue(0.7, 2.0, true), 0.0);
    EXPECT_EQ(LevelSlider::snapped(0.99, 1.0), 0.99);  // no snap zone at limit 1
    EXPECT_DOUBLE_EQ(LevelSlider::snapped(0.98 / 1.5, 1.5), 1 / 1.5);
    EXPECT_DOUBLE_EQ(LevelSlider::snapped(1.02 / 1.5, 1.5), 1 / 1.5);
    EXPECT_DOUBLE_EQ(LevelSlider::snapped(1.03 / 1.5, 1.5), 1.03 / 1.5);
    EXPECT_EQ(LevelSlider::symbolFor(0.0005, 1.0, false), QStringLiteral("speaker.slash.fill"));
    EXPECT_EQ(LevelSlider::symbolFor(0.4, 1.0, false), QStringLiteral("speaker.wave.1.fill"));
    EXPECT_EQ(LevelSlider::symbolFor(1.0, 1.0, false), QStringLiteral("speaker.wave.2.fill"));
    EXPECT_EQ(LevelSlider::symbolFor(1.01 / 2, 2.0, false), QStringLiteral("speaker.wave.3.fill"));
    EXPECT_EQ(LevelSlider::symbolFor(1.0, 2.0, true), QStringLiteral("speaker.slash.fill"));
    EXPECT_FALSE(LevelSlider::markX(200, 26, 1.0).has_value());
    EXPECT_EQ(LevelSlider::markX(226, 26, 2.0), 26 + 100 - 1);
}

TEST_F(MixerPanelSectionTest, RendersLightAndDark) {
    play(QStringLiteral("org.quillmar.demo.player"), QStringLiteral("Tunes"), 40);
    play(QStringLiteral("com.example.browser"), QStringLiteral("Browser"), 41);
    play(QStringLiteral("com.example.calls"), QStringLiteral("Huddle"), 42);
    store->setPosition(0.6, QStringLiteral("com.example.browser"));
    store->setMuted(true, QStringLiteral("com.example.calls"));
    store->setPosition(1.4, QStringLiteral("org.quillmar.demo.player"));
    MixerPanelSection* section = showSection();
    startAndWaitFor(3);
    ASSERT_TRUE(waitUntil([&] { return section->isVisible() && section->rows().size() == 3; }));
    for (bool dark : {false, true}) {
        paintAsPanel(*host, dark);
        host->resize(376, section->sizeHint().height() + 20);
        QCoreApplication::processEvents();
        const QString file =
            outputDirectory() + (dark ? "/mixer-section-dark.png" : "/mixer-section-light.png");
        EXPECT_TRUE(host->grab().save(file));
    }
    Theme::setDarkOverride(std::nullopt);
}

}  // namespace
}  // namespace quillmar::test
