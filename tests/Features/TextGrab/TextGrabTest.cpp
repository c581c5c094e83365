#include "Core/HUD.h"
#include "Core/Permissions.h"
#include "Features/Capture/CaptureSelector.h"
#include "Features/Capture/PermissionGuide.h"
#include "Features/Capture/Selector/SelectorView.h"
#include "Features/Clipboard/URLCleaner.h"
#include "Features/TextGrab/TextGrab.h"
#include "Platform/Pasteboard/SimPasteboard.h"
#include "Platform/Privacy/SimPrivacy.h"
#include "Platform/ScreenCapture/SimScreenCapture.h"
#include "Platform/TextRecognition/SimTextRecognition.h"
#include "support/QuillmarTest.h"

#include <QTest>

using namespace quillmar;
using Platform::RecognitionLevel;
using Platform::TextObservation;

namespace {

class TextGrabTest : public test::QuillmarTest {
protected:
    Platform::SimTextRecognition& recognition() { return machine().textRecognition(); }
    Platform::SimPasteboard& pasteboard() { return machine().pasteboard(); }

    /// Runs a grab of a small image with the pasteboard's current change count and waits for its HUD.
    void grab(std::optional<qint64> changeCount = std::nullopt) {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        bool done = false;
        TextGrab::recognize(image, changeCount.value_or(pasteboard().changeCount()), [&] { done = true; });
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
    }
    static std::vector<TextObservation> lines(std::initializer_list<const char*> texts) {
        std::vector<TextObservation> out;
        double y = 0.9;
        for (const char* t : texts) out.push_back({QString::fromUtf8(t), QPointF(0.1, y -= 0.1)});
        return out;
    }
    static QString hud() { return HUD::shared().message(); }
};

}  // namespace

TEST_F(TextGrabTest, ACodeWinsOverTextAndNamesLinks) {
    struct Case {
        const char* payload;
        const char* title;
    };
    for (const Case& c : {Case{" https://example.org/menu ", "Copied QR link"},
                          Case{"WIFI:S:home;P:secret;;", "Copied QR code"},
                          Case{"ftp://example.org/file", "Copied QR code"}}) {
        SCOPED_TRACE(c.payload);
        recognition().setCodes(
            QStringList{QString(), QString::fromUtf8(c.payload), QStringLiteral("second")});
        recognition().setText(RecognitionLevel::accurate, lines({"some words"}));
        grab();
        EXPECT_EQ(hud(), QString::fromUtf8(c.title));
        EXPECT_EQ(HUD::shared().symbol(), QStringLiteral("qrcode"));
        EXPECT_EQ(HUD::shared().detail(), QString::fromUtf8(c.payload));  // untrimmed
        EXPECT_EQ(pasteboard().string(), QString::fromUtf8(c.payload));
    }
    EXPECT_TRUE(recognition().textRequests().empty());
}

TEST_F(TextGrabTest, TextIsCopiedInReadingOrderWithAWordCount) {
    recognition().setText(RecognitionLevel::accurate,
                          std::vector<TextObservation>{{QStringLiteral("four five six"), QPointF(0.1, 0.2)},
                                                       {QStringLiteral("two three"), QPointF(0.5, 0.805)},
                                                       {QStringLiteral("one"), QPointF(0.1, 0.8)}});
    grab();
    EXPECT_EQ(pasteboard().string(), QStringLiteral("one\ntwo three\nfour five six"));
    EXPECT_EQ(hud(), QStringLiteral("Copied 6 words"));
    EXPECT_EQ(HUD::shared().symbol(), QStringLiteral("text.viewfinder"));
    EXPECT_FALSE(HUD::shared().detail());
    EXPECT_EQ(recognition().codeRequests(), 1);

    recognition().setText(RecognitionLevel::accurate, lines({"alone"}));
    grab();
    EXPECT_EQ(hud(), QStringLiteral("Copied 1 word"));
}

TEST_F(TextGrabTest, TheFastPassRunsOnlyWhenTheAccuratePassFindsNothing) {
    recognition().setText(RecognitionLevel::accurate, lines({}));
    recognition().setText(RecognitionLevel::fast, lines({"found it"}));
    grab();
    EXPECT_EQ(pasteboard().string(), QStringLiteral("found it"));
    EXPECT_EQ((recognition().textRequests()),
              (std::vector<RecognitionLevel>{RecognitionLevel::accurate, RecognitionLevel::fast}));

    recognition().setText(RecognitionLevel::fast, lines({}));
    const qint64 before = pasteboard().changeCount();
    grab();
    EXPECT_EQ(hud(), QStringLiteral("No text found"));
    EXPECT_EQ(HUD::shared().symbol(), QStringLiteral("text.viewfinder"));
    EXPECT_EQ(pasteboard().changeCount(), before);
}

TEST_F(TextGrabTest, FailuresShowOneMessageAndStop) {
    recognition().setCodes(std::nullopt);
    grab();
    EXPECT_EQ(hud(), QStringLiteral("Couldn't read the selection"));
    EXPECT_EQ(HUD::shared().symbol(), QStringLiteral("exclamationmark.triangle"));
    EXPECT_TRUE(recognition().textRequests().empty());

    recognition().setCodes(QStringList{});
    recognition().setText(RecognitionLevel::accurate, std::nullopt);
    recognition().setText(RecognitionLevel::fast, lines({"never asked"}));
    grab();
    EXPECT_EQ(hud(), QStringLiteral("Couldn't read the selection"));
    EXPECT_EQ(recognition().textRequests().size(), 1u);  // a failed accurate pass is not retried
}

TEST_F(TextGrabTest, ACopyMadeDuringTheGrabStaysOnThePasteboard) {
    const qint64 atStart = pasteboard().changeCount();
    pasteboard().copyString(QStringLiteral("copied meanwhile"));
    recognition().setText(RecognitionLevel::accurate, lines({"recognised words"}));
    grab(atStart);
    EXPECT_EQ(pasteboard().string(), QStringLiteral("copied meanwhile"));
    EXPECT_EQ(hud(), QStringLiteral("Copied 2 words"));  // the result is still reported

    recognition().setCodes(QStringList{QStringLiteral("https://example.org")});
    grab(atStart);
    EXPECT_EQ(pasteboard().string(), QStringLiteral("copied meanwhile"));
    EXPECT_EQ(hud(), QStringLiteral("Copied QR link"));
}

TEST_F(TextGrabTest, LargeSelectionsAreScaledDownForTextOnly) {
    EXPECT_NEAR(*TextGrab::recognitionScale(QSize(8000, 4000)), 0.866, 0.001);
    EXPECT_FALSE(TextGrab::recognitionScale(QSize(6000, 4000)));  // exactly 24,000,000 pixels
    EXPECT_FALSE(TextGrab::recognitionScale(QSize(100, 100)));

    // 6001 × 4000 is just above the limit: text sees a smaller image, codes the full one.
    QImage image(6001, 4000, QImage::Format_Grayscale8);
    image.fill(255);
    recognition().setText(RecognitionLevel::accurate, lines({"x"}));
    ASSERT_TRUE(TextGrab::readText(image));
    const QSize seen = recognition().textImageSizes().back();
    EXPECT_LT(qint64(seen.width()) * seen.height(), qint64(24'000'000) + 10'000);
    EXPECT_LT(seen.width(), 6001);
}

TEST_F(TextGrabTest, ReadingOrderAndWords) {
    // Within 0.01 of height: left to right, even when the right one is a little higher.
    const auto order = TextGrab::readingOrder({{QStringLiteral("right"), QPointF(0.6, 0.505)},
                                               {QStringLiteral("low"), QPointF(0.0, 0.2)},
                                               {QString(), QPointF(0.0, 0.9)},
                                               {QStringLiteral("left"), QPointF(0.1, 0.5)},
                                               {QStringLiteral("top"), QPointF(0.9, 0.8)}});
    EXPECT_EQ(order, (std::vector<QString>{"top", "left", "right", "low"}));

    EXPECT_EQ(TextGrab::wordCount(QStringLiteral("  one\ttwo\nthree\u00A0four ")), 4);
    EXPECT_EQ(TextGrab::wordCount(QString()), 0);

    EXPECT_TRUE(URLCleaner::isSingleLink(QStringLiteral("\n https://example.org/a?b=1 \n")));
    EXPECT_TRUE(URLCleaner::isSingleLink(QStringLiteral("HTTP://example.org")));
    EXPECT_FALSE(URLCleaner::isSingleLink(QStringLiteral("https://example.org two")));
    EXPECT_FALSE(URLCleaner::isSingleLink(QStringLiteral("mailto:someone@example.org")));
    EXPECT_FALSE(URLCleaner::isSingleLink(QStringLiteral("https://")));
    EXPECT_FALSE(URLCleaner::isSingleLink(QStringLiteral("example.org")));
}

TEST_F(TextGrabTest, StartSelectsRecognisesAndCopies) {
    QImage screen(800, 600, QImage::Format_RGB32);
    screen.fill(Qt::white);
    machine().screenCapture().setDisplays({{{1, QStringLiteral("Main"), QRect(0, 0, 800, 600), 1}, screen}});
    recognition().setText(RecognitionLevel::accurate, lines({"hello there"}));
    const qint64 generation = HUD::shared().generation();

    TextGrab::start();
    CaptureSelector& selector = CaptureSelector::shared();
    ASSERT_TRUE(test::waitUntil([&] { return selector.isActive(); }));
    EXPECT_EQ(selector.modes(), std::vector<CaptureMode>{CaptureMode::text});
    SelectorView* view = selector.views().front();
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(view, QPoint(100, 50));
    // The band ends where the last drag left it; the release comes where the pointer is.
    QTest::mouseMove(view, QPoint(200, 60));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(200, 60));
    ASSERT_TRUE(test::waitUntil([&] { return HUD::shared().generation() > generation; }));
    EXPECT_EQ(hud(), QStringLiteral("Copied 2 words"));
    EXPECT_EQ(pasteboard().string(), QStringLiteral("hello there"));
    EXPECT_EQ(recognition().textImageSizes().back(), QSize(190, 50));
}

TEST_F(TextGrabTest, StartWithoutPermissionShowsTheGuideAndCancelShowsNothing) {
    Permissions permissions(
        {Platform::services().accessibility, Platform::services().privacy, Platform::services().workspace});
    PermissionGuide::shared().setPermissions(&permissions);
    machine().privacy().setScreenCaptureAllowed(false);
    Permissions::screenRecordingAllowed(true);
    const int guides = PermissionGuide::shared().showCount();
    TextGrab::start();
    EXPECT_EQ(PermissionGuide::shared().showCount(), guides + 1);
    EXPECT_FALSE(CaptureSelector::shared().isPreparing());
    if (QWidget* guide = PermissionGuide::shared().window()) guide->close();

    machine().privacy().setScreenCaptureAllowed(true);
    Permissions::screenRecordingAllowed(true);
    const qint64 generation = HUD::shared().generation();
    TextGrab::start();
    ASSERT_TRUE(test::waitUntil([] { return CaptureSelector::shared().isActive(); }));
    QTest::keyClick(CaptureSelector::shared().views().front(), Qt::Key_Escape);
    EXPECT_FALSE(CaptureSelector::shared().isActive());
    QCoreApplication::processEvents();
    EXPECT_EQ(HUD::shared().generation(), generation);
    EXPECT_EQ(recognition().codeRequests(), 0);
    PermissionGuide::shared().setPermissions(nullptr);
}
