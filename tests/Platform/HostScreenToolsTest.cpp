#include "Platform/ScreenCapture/HostScreenCapture.h"
#include "Platform/ScreenCapture/SimScreenCapture.h"
#include "Platform/TextRecognition/HostTextRecognition.h"
#include "support/QuillmarTest.h"

#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace quillmar;
using namespace quillmar::Platform;

namespace {

class HostScreenToolsTest : public test::QuillmarTest {};

QImage textImage(const QStringList& lines, int pixelSize) {
    QImage image(900, 40 + int(lines.size()) * pixelSize * 2, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    p.setFont(font);
    p.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i) p.drawText(20, 20 + pixelSize * (2 * i + 1), lines[i]);
    return image;
}

}  // namespace

TEST_F(HostScreenToolsTest, RecognisesRenderedLinesTopToBottom) {
    HostTextRecognition recognition;
    for (int pixelSize : {28, 14}) {  // large print, and screen-sized text
        SCOPED_TRACE(pixelSize);
        const auto lines = recognition.recognizeText(
            textImage({QStringLiteral("The quick brown fox jumps"), QStringLiteral("over the lazy dog")},
                      pixelSize),
            RecognitionLevel::accurate);
        ASSERT_TRUE(lines);
        ASSERT_EQ(lines->size(), 2u);
        EXPECT_EQ(lines->at(0).text, QStringLiteral("The quick brown fox jumps"));
        EXPECT_EQ(lines->at(1).text, QStringLiteral("over the lazy dog"));
        // Origins are the lower-left corners, normalised with y upwards.
        EXPECT_GT(lines->at(0).origin.y(), lines->at(1).origin.y());
        EXPECT_NEAR(lines->at(0).origin.x(), 20.0 / 900, 0.02);
    }
    // A blank picture holds no text, and no code.
    QImage blank(300, 120, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(recognition.recognizeText(blank, RecognitionLevel::fast)->size(), 0u);
    EXPECT_EQ(recognition.detectCodes(blank)->size(), 0);
    EXPECT_FALSE(recognition.recognizeText(QImage(), RecognitionLevel::accurate));
}

// A terminal's cursor after its text is no line of text: its hollow box (the terminal unfocused
// while the area is chosen) and its solid block are left out, while bars and brackets typed as
// text stay.
TEST_F(HostScreenToolsTest, ATerminalsCursorIsNoLineOfText) {
    HostTextRecognition recognition;
    struct Case {
        const char* name;
        QString last;  ///< the last line's text; empty for none
        bool hollow;   ///< a hollow or a solid cursor below the last line
        QStringList expected;
    };
    const QList<Case> cases = {
        {"hollow cursor", {}, true, {QStringLiteral("LANTERN HARBOR")}},
        {"solid cursor", {}, false, {QStringLiteral("LANTERN HARBOR")}},
        {"a pipe in a command, then the cursor",
         QStringLiteral("cat notes | sort"),
         true,
         {QStringLiteral("LANTERN HARBOR"), QStringLiteral("cat notes | sort")}},
        {"brackets of text, then the cursor",
         QStringLiteral("[ok]"),
         false,
         {QStringLiteral("LANTERN HARBOR"), QStringLiteral("[ok]")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As a terminal draws it: a monospaced face, the cursor one cell of it.
        QImage image(420, 150, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(22);
        p.setFont(font);
        p.setPen(Qt::black);
        const QFontMetrics metrics(font);
        const int cell = metrics.horizontalAdvance(u'M'), lineHeight = metrics.height();
        p.drawText(12, 12 + metrics.ascent(), QStringLiteral("LANTERN HARBOR"));
        int top = 12 + lineHeight;
        if (!c.last.isEmpty()) {
            p.drawText(12, top + metrics.ascent(), c.last);
            top += lineHeight;
        }
        const QRect cursor(12, top, cell, lineHeight);
        if (c.hollow)
            p.drawRect(cursor.adjusted(0, 0, -1, -1));
        else
            p.fillRect(cursor, Qt::black);
        p.end();
        const auto lines = recognition.recognizeText(image, RecognitionLevel::accurate);
        ASSERT_TRUE(lines);
        QStringList read;
        for (const TextObservation& line : *lines) read << line.text;
        EXPECT_EQ(read, c.expected);
    }
}

TEST_F(HostScreenToolsTest, ReadsAQRCode) {
    const QString encoder = QStandardPaths::findExecutable(QStringLiteral("qrencode"));
    if (encoder.isEmpty()) GTEST_SKIP() << "qrencode is not installed";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("code.png"));
    const QString payload = QStringLiteral("https://example.org/menu?table=4");
    QProcess process;
    process.start(encoder, {QStringLiteral("-o"), file, QStringLiteral("-s"), QStringLiteral("6"), payload});
    ASSERT_TRUE(process.waitForFinished(test::scaled(10000)));
    ASSERT_EQ(process.exitCode(), 0);
    QImage code(file);
    ASSERT_FALSE(code.isNull());

    // The code beside a line of text, as a screen selection would hold them.
    QImage scene(code.width() + 600, std::max(code.height(), 200), QImage::Format_RGB32);
    scene.fill(Qt::white);
    QPainter p(&scene);
    p.drawImage(0, 0, code);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(24);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(code.width() + 20, 100, QStringLiteral("Scan for the menu"));
    p.end();
    HostTextRecognition recognition;
    EXPECT_EQ(recognition.detectCodes(scene), QStringList{payload});
}

TEST_F(HostScreenToolsTest, TheSamplerOverlayPicksThePixelUnderAClickAndCancels) {
    auto capture = std::make_shared<SimScreenCapture>();
    QImage still(800, 600, QImage::Format_RGB32);
    QPainter p(&still);
    QLinearGradient gradient(0, 0, 800, 0);
    gradient.setColorAt(0, QColor(40, 90, 200));
    gradient.setColorAt(1, QColor(240, 160, 40));
    p.fillRect(still.rect(), gradient);
    p.fillRect(QRect(390, 290, 20, 20), QColor(10, 200, 120));
    p.end();
    capture->setDisplays({{{1, QStringLiteral("Main"), QRect(0, 0, 800, 600), 1}, still}});
    HostColorSampler sampler(capture);

    std::vector<std::optional<QColor>> answers;
    const auto handler = [&](ColorSampler::Outcome o) {
        EXPECT_TRUE(o.failure.isEmpty()) << o.failure.toStdString();
        answers.push_back(o.color);
    };
    sampler.show(handler);
    ASSERT_EQ(sampler.overlays().size(), 1u);
    QWidget* overlay = sampler.overlays().front();
    QTest::mouseMove(overlay, QPoint(400, 300));
    EXPECT_TRUE(overlay->grab().save(test::outputDirectory() + QStringLiteral("/color-sampler-overlay.png")));
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(400, 300));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], QColor(10, 200, 120));
    EXPECT_TRUE(sampler.overlays().empty());

    for (bool escape : {true, false}) {
        sampler.show(handler);
        ASSERT_EQ(sampler.overlays().size(), 1u);
        if (escape)
            QTest::keyClick(sampler.overlays().front(), Qt::Key_Escape);
        else
            QTest::mouseClick(sampler.overlays().front(), Qt::RightButton, {}, QPoint(10, 10));
        EXPECT_FALSE(answers.back());
    }
    EXPECT_EQ(answers.size(), 3u);

    // A display whose still failed has nothing to sample: a click there cancels.
    capture->setDisplays({{{1, QStringLiteral("Main"), QRect(0, 0, 800, 600), 1}, std::nullopt}});
    sampler.show(handler);
    QTest::mouseClick(sampler.overlays().front(), Qt::LeftButton, {}, QPoint(400, 300));
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_FALSE(answers.back());
}

namespace {

/// Screens that only the desktop reads, as a Wayland portal does: each request waits until the
/// test answers it with a still of every display or the reason there is none.
class DesktopStillCapture : public SimScreenCapture {
public:
    bool asksDesktopForScreenshots() const override { return true; }
    void requestScreenshot(std::function<void(CaptureImage)> done) override {
        m_pending.push_back(std::move(done));
    }
    int pending() const { return int(m_pending.size()); }
    void answer(CaptureImage shot) {
        auto done = std::move(m_pending.front());
        m_pending.erase(m_pending.begin());
        done(std::move(shot));
    }

private:
    std::vector<std::function<void(CaptureImage)>> m_pending;
};

}  // namespace

TEST_F(HostScreenToolsTest, TheSamplerOverTheDesktopsStillPicksFromEachDisplaysPart) {
    auto capture = std::make_shared<DesktopStillCapture>();
    capture->setDisplays({{{1, QStringLiteral("Left"), QRect(0, 0, 400, 300), 1}, std::nullopt},
                          {{2, QStringLiteral("Right"), QRect(400, 0, 400, 300), 1}, std::nullopt}});
    // One picture of both displays side by side; a mark on the right one only.
    CaptureImage still;
    still.image = QImage(800, 300, QImage::Format_RGB32);
    still.image.fill(QColor(40, 90, 200));
    QPainter(&still.image).fillRect(QRect(590, 140, 20, 20), QColor(10, 200, 120));
    HostColorSampler sampler(capture);
    EXPECT_TRUE(sampler.unavailableReason().isEmpty());

    std::vector<ColorSampler::Outcome> outcomes;
    const auto handler = [&](ColorSampler::Outcome o) { outcomes.push_back(o); };
    sampler.show(handler);
    // Nothing shows before the desktop hands its still over; asked again meanwhile, the first
    // request is cancelled and the one still serves the second.
    EXPECT_TRUE(sampler.overlays().empty());
    sampler.show(handler);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].color);
    ASSERT_EQ(capture->pending(), 1);
    capture->answer(still);
    ASSERT_EQ(sampler.overlays().size(), 2u);
    QWidget* right = sampler.overlays()[1];
    EXPECT_EQ(right->geometry(), QRect(400, 0, 400, 300));
    QTest::mouseClick(right, Qt::LeftButton, {}, QPoint(200, 150));
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1].color, QColor(10, 200, 120));
    EXPECT_TRUE(sampler.overlays().empty());

    // No still: the desktop's reason, or a plain cancel where the person dismissed its dialog.
    for (const CaptureErrorCode code : {CaptureErrorCode::failed, CaptureErrorCode::permissionDenied}) {
        sampler.show(handler);
        ASSERT_EQ(capture->pending(), 1);
        capture->answer(CaptureImage::failure(code, QStringLiteral("The portal broke")));
        EXPECT_TRUE(sampler.overlays().empty());
        EXPECT_FALSE(outcomes.back().color);
        EXPECT_EQ(outcomes.back().failure,
                  code == CaptureErrorCode::failed ? QStringLiteral("The portal broke") : QString());
    }
    EXPECT_EQ(outcomes.size(), 4u);
}

// Our own tints (the dimming covers) are lifted before the still is asked for and stay off while
// the sampler shows, then come back with its answer, whichever it is; one closed meanwhile stays
// closed, and an unmarked window of ours is left alone.
TEST_F(HostScreenToolsTest, TheSamplerLiftsOurTintsUntilItAnswers) {
    auto capture = std::make_shared<DesktopStillCapture>();
    capture->setDisplays({{{1, QStringLiteral("Main"), QRect(0, 0, 400, 300), 1}, std::nullopt}});
    CaptureImage still;
    still.image = QImage(400, 300, QImage::Format_RGB32);
    still.image.fill(QColor(250, 200, 10));
    HostColorSampler sampler(capture);
    QWidget tint, other, closedMeanwhile;
    for (QWidget* w : {&tint, &closedMeanwhile}) setTintsScreen(w);
    for (QWidget* w : {&tint, &other, &closedMeanwhile}) w->show();

    std::vector<ColorSampler::Outcome> outcomes;
    const auto handler = [&](ColorSampler::Outcome o) { outcomes.push_back(o); };
    for (const bool click : {true, false}) {
        SCOPED_TRACE(click ? "a colour picked" : "no still");
        sampler.show(handler);
        ASSERT_EQ(capture->pending(), 1);
        EXPECT_FALSE(tint.isVisible()) << "the tint was in the still";
        EXPECT_TRUE(other.isVisible());
        if (click) {
            setTintsScreen(&closedMeanwhile, false);
            closedMeanwhile.hide();
            capture->answer(still);
            ASSERT_EQ(sampler.overlays().size(), 1u);
            EXPECT_FALSE(tint.isVisible()) << "the tint darkens the sampler";
            QTest::mouseClick(sampler.overlays().front(), Qt::LeftButton, {}, QPoint(200, 150));
            ASSERT_FALSE(outcomes.empty());
            EXPECT_EQ(outcomes.back().color, QColor(250, 200, 10));
        } else {
            capture->answer(
                CaptureImage::failure(CaptureErrorCode::failed, QStringLiteral("The portal broke")));
            EXPECT_FALSE(outcomes.back().color);
        }
        EXPECT_TRUE(tint.isVisible()) << "the tint did not come back";
        EXPECT_FALSE(closedMeanwhile.isVisible());
    }
}
