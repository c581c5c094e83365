#include "Features/Capture/CaptureSettings.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QSignalSpy>

using namespace quillmar;

namespace {

class CaptureSettingsTest : public test::QuillmarTest {};

TEST_F(CaptureSettingsTest, DefaultsAndDecoding) {
    CaptureSettings s(defaults());
    EXPECT_EQ(s.formatRaw.get(), QStringLiteral("png"));
    EXPECT_EQ(s.quality.get(), 0.85);
    EXPECT_EQ(s.filenamePattern.get(), QStringLiteral("Screenshot {date} at {time}"));
    EXPECT_TRUE(s.autoSave.get() && s.playSound.get() && s.showThumbnail.get() && s.includeShadow.get());
    EXPECT_FALSE(s.autoCopy.get() || s.standardResolution.get() || s.includeCursor.get());
    EXPECT_EQ(s.recordFPS.get(), 60);
    EXPECT_EQ(s.gifFPS.get(), 15);
    EXPECT_EQ(s.gifWidth.get(), 640);
    EXPECT_EQ(s.recordingPattern.get(), QStringLiteral("Screen Recording {date} at {time}"));
    EXPECT_FALSE(defaults().integer(CaptureSettings::kCounterKey).has_value());
    s.formatRaw.set(QStringLiteral("gif"));
    EXPECT_EQ(s.format(), ImageFormat::png);
    s.setFormat(ImageFormat::jpeg);
    EXPECT_EQ(defaults().string(QStringLiteral("capture.format")), QStringLiteral("jpeg"));
    s.thumbnailCornerRaw.set(QStringLiteral("middle"));
    EXPECT_EQ(s.thumbnailCorner(), ScreenCorner::bottomRight);
    // Nothing is clamped.
    s.thumbnailSeconds.set(0);
    s.recordFPS.set(7);
    EXPECT_EQ(CaptureSettings(defaults()).thumbnailSeconds.get(), 0);
    EXPECT_EQ(CaptureSettings(defaults()).recordFPS.get(), 7);
    EXPECT_EQ(s.mediaOutputFolder(), std::nullopt);
    s.mediaOutputPath.set(QStringLiteral("~/Out"));
    EXPECT_EQ(s.mediaOutputFolder(), QStringLiteral("~/Out"));
    s.saveFolderPath.set(QStringLiteral("~/Pictures/Shots"));
    EXPECT_EQ(s.expandedSaveFolder(), QDir::homePath() + QStringLiteral("/Pictures/Shots"));
    EXPECT_EQ(s.saveFolderName(), QStringLiteral("Shots"));
}

TEST_F(CaptureSettingsTest, CounterIsOneSequenceAndPreviewsStoreNothing) {
    CaptureSettings s(defaults());
    s.filenamePattern.set(QStringLiteral("S{counter}"));
    s.recordingPattern.set(QStringLiteral("R{counter} {app}"));
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(s.nextName(false, std::nullopt, now), QStringLiteral("S1"));
    EXPECT_EQ(s.nextName(true, QStringLiteral("X"), now), QStringLiteral("R2 X"));
    EXPECT_EQ(s.nextName(false, std::nullopt, now), QStringLiteral("S3"));
    const QString preview = s.previewName(true);
    EXPECT_EQ(s.previewName(true), preview);
    EXPECT_EQ(s.counter(), 3);
    EXPECT_EQ(s.nextName(true, QStringLiteral("Firefox"), now), preview);
}

TEST_F(CaptureSettingsTest, AssigningTheSameValueWritesButDoesNotNotify) {
    CaptureSettings s(defaults());
    QSignalSpy spy(&s.autoCopy, &SettingSignals::changed);
    defaults().remove(QStringLiteral("capture.autoCopy"));
    s.autoCopy.set(false);
    EXPECT_EQ(defaults().boolValue(QStringLiteral("capture.autoCopy")), false);
    EXPECT_EQ(spy.count(), 0);
    s.autoCopy.set(true);
    EXPECT_EQ(spy.count(), 1);
}

}  // namespace
