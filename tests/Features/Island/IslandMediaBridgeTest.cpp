#include "Features/Island/Services/IslandMediaBridge.h"
#include "IslandTestSupport.h"
#include "support/QuillmarTest.h"

using namespace quillmar;
using namespace quillmar::IslandMediaBridge;

TEST(IslandMediaBridge, PlayerNotificationsBecomeStates) {
    // Music: paused, duration in milliseconds, persistent identifier kept exact.
    QVariantMap music{{"Player State", "Paused"},
                      {"Name", "Song"},
                      {"Artist", "Band"},
                      {"Total Time", 215000},
                      {"PersistentID", QVariant::fromValue<qint64>(-5764607523034234880LL)}};
    auto s = playerState(music, Player::music);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->duration, 215.0);
    EXPECT_FALSE(s->isPlaying);
    EXPECT_EQ(s->album, QString());
    EXPECT_EQ(s->trackID, QStringLiteral("-5764607523034234880"));
    EXPECT_FALSE(s->position);

    music["Player State"] = "Stopped";
    EXPECT_FALSE(playerState(music, Player::music));

    // Spotify: "Track ID" wins; without identifiers the identity is built from the names.
    QVariantMap spotify{
        {"Player State", "Playing"}, {"Name", "Tune"},           {"Album", "LP"}, {"Duration", 0},
        {"Track ID", "sp:1"},        {"Playback Position", 12.5}};
    s = playerState(spotify, Player::spotify);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isPlaying);
    EXPECT_EQ(s->trackID, QStringLiteral("sp:1"));
    EXPECT_FALSE(s->duration);  // 0 counts as unknown
    EXPECT_EQ(s->position, 12.5);
    spotify.remove("Track ID");
    spotify["Artist"] = 7;  // wrong type: empty
    EXPECT_EQ(playerState(spotify, Player::spotify)->trackID, QStringLiteral("Tune||LP"));

    // Without a title there is no state; a non-text state counts as empty (not playing).
    EXPECT_FALSE(playerState({{"Player State", "Playing"}, {"Name", ""}}, Player::spotify));
    s = playerState({{"Player State", 3}, {"Name", "X"}, {"Duration", "100"}}, Player::spotify);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->isPlaying);
    EXPECT_FALSE(s->duration);
}

TEST(IslandMediaBridge, TintIsLegibleOrAbsent) {
    auto red = legibleTint(1, 0, 0);
    ASSERT_TRUE(red);
    EXPECT_NEAR((*red)[0], 1.0, 1e-9);
    EXPECT_NEAR((*red)[1], 0.25, 1e-9);
    EXPECT_NEAR((*red)[2], 0.25, 1e-9);
    EXPECT_FALSE(legibleTint(0.5, 0.5, 0.5));
    EXPECT_FALSE(legibleTint(0.5, 0.53, 0.5));  // delta below 0.06
    // A dark blue gets brightened to at least 0.82 and keeps its hue.
    auto blue = legibleTint(0.1, 0.1, 0.4);
    ASSERT_TRUE(blue);
    EXPECT_NEAR((*blue)[2], 0.82, 1e-9);
    EXPECT_LT((*blue)[0], (*blue)[2]);
    // Magenta-ish hue is negative before wrapping.
    auto pink = legibleTint(1, 0, 0.5);
    ASSERT_TRUE(pink);
    EXPECT_NEAR((*pink)[0], 1.0, 1e-9);
    EXPECT_GT((*pink)[2], (*pink)[1]);
}

TEST(IslandMediaBridge, ArtworkIsCutDownAndTinted) {
    auto art = artwork(test::pngOf(Qt::red, {1000, 500}));
    ASSERT_TRUE(art);
    EXPECT_EQ(art->image.width(), 360);
    EXPECT_EQ(art->image.height(), 180);
    EXPECT_EQ(art->image.devicePixelRatio(), 2.0);  // 180 × 90 points
    ASSERT_TRUE(art->tint);
    EXPECT_NEAR(art->tint->redF(), 1.0, 0.01);
    EXPECT_NEAR(art->tint->greenF(), 0.25, 0.01);

    auto grey = artwork(test::pngOf(QColor(128, 128, 128)));
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->image.width(), 64);  // small images are not enlarged
    EXPECT_FALSE(grey->tint);

    EXPECT_FALSE(artwork(QByteArray("not an image")));
    EXPECT_FALSE(artwork(QByteArray()));
}
