#include "Core/HUD.h"
#include "Design/ConfirmationDialog.h"
#include "Design/PressableButton.h"
#include "Design/Theme.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/Media/AV.h"
#include "Features/Capture/Media/MediaFiles.h"
#include "Features/Capture/Media/MovieDecoder.h"
#include "Features/Capture/Record/RecordingControls.h"
#include "Features/Capture/Record/RecordingRecovery.h"
#include "Features/Capture/Record/ScreenRecorder.h"
#include "MovieFixtures.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCapture/SimScreenCapture.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

using namespace quillmar;
using namespace Qt::StringLiterals;
using State = ScreenRecorder::State;

namespace {

class ScreenRecorderTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        HUD::shared().isEnabled = [] { return true; };
        m_folder = std::make_unique<QTemporaryDir>();
        CaptureSettings& settings = CaptureSettings::shared();
        settings.recordCountdown.set(false);
        settings.playSound.set(false);
        settings.recordFPS.set(30);
        settings.recordingPattern.set(QStringLiteral("Rec {counter}"));
        recorder = std::make_unique<ScreenRecorder>();
        recorder->setWorkFolder(m_folder->path() + QStringLiteral("/work"));
        ScreenRecorder::Environment& e = recorder->environment();
        e.screenRecordingAllowed = [this] { return m_allowed; };
        e.showPermissionGuide = [this](bool microphone, bool failed) {
            m_guides.push_back({microphone, failed});
        };
        e.confirm = [this](const QString&, const QString&, const QString&) { return m_agree; };
        e.freeSpace = [this](const QString&) { return m_free; };
        e.saveFolder = [this](QString*) { return saved(); };
        e.deliver = [this](const QString& path, const std::optional<QString>& app,
                           const std::optional<QString>& missingSound, const std::optional<QString>&) {
            m_delivered.push_back(path);
            m_apps.push_back(app);
            m_missingSound.push_back(missingSound);
        };
        e.frontmostAppName = [] { return std::optional<QString>(QStringLiteral("Terminal")); };
        e.microphoneAvailable = [] { return true; };
        e.showControls = [](const RecordTarget& target) { RecordingControls::shared().show(target); };
        e.closeControls = [] { RecordingControls::shared().close(); };
        e.countdownStepMs = 30;
        e.countdownGapMs = 10;
        e.tickMs = 20;
    }
    void TearDown() override {
        recorder.reset();
        RecordingControls::shared().close();
        HUD::shared().isEnabled = nullptr;
        test::QuillmarTest::TearDown();
    }
    QString saved() const { return m_folder->path() + QStringLiteral("/Saved"); }
    Platform::SimScreenCapture& capture() {
        return static_cast<Platform::SimScreenCapture&>(*Platform::services().screenCapture);
    }
    static RecordTarget area() { return RecordTarget::area(1, QRectF(10, 10, 160, 120)); }
    bool waitFor(State state, int ms = 8000) {
        return test::waitUntil([&] { return recorder->state() == state; }, ms);
    }
    bool recordFor(double seconds) {
        const double from = recorder->elapsed();
        return test::waitUntil([&] { return recorder->elapsed() >= from + seconds; }, 10000);
    }
    QStringList savedFiles() const {
        return QDir(saved()).entryList({QStringLiteral("*.mov")}, QDir::Files, QDir::Name);
    }
    QStringList workFiles() const { return QDir(recorder->workFolder()).entryList(QDir::Files); }

    std::unique_ptr<ScreenRecorder> recorder;
    std::unique_ptr<QTemporaryDir> m_folder;
    bool m_allowed = true;
    bool m_agree = true;
    std::optional<qint64> m_free = qint64(100) * 1000 * 1000 * 1000;
    std::vector<std::pair<bool, bool>> m_guides;
    std::vector<QString> m_delivered;
    std::vector<std::optional<QString>> m_apps;
    std::vector<std::optional<QString>> m_missingSound;
};

}  // namespace

TEST_F(ScreenRecorderTest, PausesGiveOneMovieWithTheRecordedTimeAndSound) {
    QSignalSpy states(recorder.get(), &ScreenRecorder::stateChanged);
    recorder->start(area());
    ASSERT_TRUE(waitFor(State::recording()));
    ASSERT_TRUE(recordFor(0.4));
    recorder->togglePause();
    ASSERT_TRUE(waitFor(State::paused()));
    const double frozen = recorder->elapsed();
    QTest::qWait(150);  // time spent paused is not recorded
    EXPECT_DOUBLE_EQ(recorder->elapsed(), frozen);
    recorder->togglePause();
    ASSERT_TRUE(waitFor(State::recording()));
    ASSERT_TRUE(recordFor(0.4));
    EXPECT_LT(recorder->elapsed(), frozen + 0.4 + 0.5);  // continues from the frozen value
    EXPECT_EQ(recorder->segments().size(), 2u);
    recorder->stop();
    recorder->stop();  // twice: one movie
    ASSERT_TRUE(test::waitUntil([&] { return m_delivered.size() == 1; }, 15000));
    EXPECT_EQ(recorder->state(), State::idle());
    EXPECT_EQ(savedFiles(), QStringList{QStringLiteral("Rec 1.mov")});
    const test::MovieFacts facts = test::movieFacts(m_delivered[0]);
    EXPECT_EQ(facts.videoCodec, QStringLiteral("h264"));
    EXPECT_EQ(facts.size, QSize(160, 120));
    EXPECT_EQ(facts.audioStreams, 1);
    // The pause leaves no gap: the movie is as long as what was recorded.
    EXPECT_NEAR(facts.duration, recorder->elapsed(), 0.25);
    EXPECT_EQ(m_apps[0], std::optional<QString>(QStringLiteral("Terminal")));
    // Segments and their record are gone once the movie is saved.
    EXPECT_TRUE(workFiles().isEmpty()) << workFiles().join(u',').toStdString();
    std::vector<State::Kind> seen;
    for (const auto& args : states) seen.push_back(args[0].value<State>().kind);
    using K = State::Kind;
    EXPECT_EQ(seen, (std::vector{K::starting, K::recording, K::paused, K::recording, K::finishing, K::idle}));
}

// A sound source that can't be opened leaves a recording of the picture only: that is
// said at once, for long enough to be read, and again when the recording is saved.
TEST_F(ScreenRecorderTest, ASoundSourceThatCannotOpenIsToldAtOnceAndWhenSaved) {
    struct Case {
        const char* name;
        bool systemWanted, microphoneWanted, systemOpens, microphoneOpens;
        QString hud;  ///< empty: nothing is missing
        int audioStreams;
    };
    const Case cases[] = {
        {"no sound server", true, true, false, false, QStringLiteral("Recording without sound"), 0},
        {"system sound only, no server", true, false, false, false, QStringLiteral("Recording without sound"),
         0},
        {"microphone lost", true, true, true, false, QStringLiteral("Recording without the microphone"), 1},
        {"system sound lost", true, true, false, true,
         QStringLiteral("Recording without the computer's sound"), 1},
        {"all there", true, true, true, true, QString(), 2},
    };
    CaptureSettings& settings = CaptureSettings::shared();
    for (const Case& c : cases) {
        settings.recordSystemAudio.set(c.systemWanted);
        settings.recordMicrophone.set(c.microphoneWanted);
        capture().setAudioAvailable(c.systemOpens, c.microphoneOpens);
        m_delivered.clear();
        m_missingSound.clear();
        HUD::shared().present(QStringLiteral("-"), QString(), std::nullopt);
        recorder->start(area());
        ASSERT_TRUE(waitFor(State::recording())) << c.name;
        if (c.hud.isEmpty()) {
            EXPECT_EQ(HUD::shared().message(), QStringLiteral("-")) << c.name;
        } else {
            EXPECT_EQ(HUD::shared().message(), c.hud) << c.name;
            EXPECT_EQ(HUD::shared().detail(),
                      std::optional<QString>(QStringLiteral("The sound server is not running")))
                << c.name;
            EXPECT_GT(HUD::shared().remainingStayMs(), HUD::kResultStayMs) << c.name;  // not a glance
        }
        ASSERT_TRUE(recordFor(0.3)) << c.name;
        recorder->stop();
        ASSERT_TRUE(test::waitUntil([&] { return m_delivered.size() == 1; }, 15000)) << c.name;
        EXPECT_EQ(test::movieFacts(m_delivered[0]).audioStreams, c.audioStreams) << c.name;
        if (c.hud.isEmpty()) {
            EXPECT_EQ(m_missingSound[0], std::nullopt) << c.name;
        } else {
            const QString lack = c.hud.mid(QStringLiteral("Recording ").size());
            EXPECT_EQ(m_missingSound[0],
                      std::optional<QString>(QStringLiteral("Saved ") + lack +
                                             QStringLiteral(": The sound server is not running")))
                << c.name;
        }
        ASSERT_TRUE(waitFor(State::idle())) << c.name;
    }
    capture().setAudioAvailable(true, true);
}

TEST_F(ScreenRecorderTest, CountdownRunsThreeTwoOneAndAStopCancelsIt) {
    CaptureSettings::shared().recordCountdown.set(true);
    QSignalSpy states(recorder.get(), &ScreenRecorder::stateChanged);
    recorder->start(area());
    recorder->start(area());  // ignored: already counting down
    ASSERT_TRUE(waitFor(State::recording()));
    std::vector<State> seen;
    for (const auto& args : states) seen.push_back(args[0].value<State>());
    EXPECT_EQ(std::vector<State>(seen.begin(), seen.begin() + 5),
              (std::vector{State::countdown(3), State::countdown(2), State::countdown(1), State::starting(),
                           State::recording()}));
    recorder->discard();
    ASSERT_TRUE(waitFor(State::idle()));

    const qint64 counter = CaptureSettings::shared().counter();
    recorder->environment().countdownStepMs = 200;
    recorder->start(area());
    ASSERT_TRUE(waitFor(State::countdown(2)));
    recorder->stop();
    EXPECT_EQ(recorder->state(), State::idle());
    QTest::qWait(450);
    EXPECT_EQ(recorder->state(), State::idle());  // never reaches starting
    EXPECT_EQ(CaptureSettings::shared().counter(), counter);
}

TEST_F(ScreenRecorderTest, StartFailuresEndIdleWithTheirMessage) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        RecordTarget target;
        QString hud;
        bool guide;
    };
    const Case cases[] = {
        {"no permission", [this] { m_allowed = false; }, area(), QString(), true},
        {"no space", [this] { m_free = qint64(1000); }, area(), QStringLiteral("Not enough free space"),
         false},
        {"window gone", [] {}, RecordTarget::window(4242, QRectF(0, 0, 100, 100), QStringLiteral("Gone")),
         QStringLiteral("That window closed"), false},
        // Nothing was recorded: not told as a recording that stopped.
        {"display gone", [] {}, RecordTarget::screenOf(9), QStringLiteral("Couldn't start the recording"),
         false},
        {"stream refused", [this] { capture().setStreamRefusal(Platform::StreamError{}); }, area(),
         QStringLiteral("Couldn't start the recording"), false},
    };
    for (const Case& c : cases) {
        m_allowed = true;
        m_free = qint64(100) * 1000 * 1000 * 1000;
        m_guides.clear();
        capture().setStreamRefusal(std::nullopt);
        HUD::shared().present(QStringLiteral("-"), QString(), std::nullopt);
        c.arrange();
        recorder->start(c.target);
        QTest::qWait(250);
        EXPECT_EQ(recorder->state(), State::idle()) << c.name;
        EXPECT_EQ(m_guides.size(), c.guide ? 1u : 0u) << c.name;
        if (!c.hud.isEmpty()) {
            EXPECT_EQ(HUD::shared().message(), c.hud) << c.name;
            // A failure stays long enough to be read after the panel that started it has closed.
            if (c.hud.startsWith(u"Couldn't"_s))
                EXPECT_GT(HUD::shared().remainingStayMs(), HUD::kResultStayMs) << c.name;
        }
        EXPECT_TRUE(RecordingControls::shared().pill() == nullptr) << c.name;
    }
    EXPECT_TRUE(m_delivered.empty());
}

TEST_F(ScreenRecorderTest, AStopWhileStartingFinishesRightAfterTheStart) {
    QSignalSpy states(recorder.get(), &ScreenRecorder::stateChanged);
    recorder->start(area());
    ASSERT_TRUE(waitFor(State::starting()));
    recorder->stop();  // still starting: remembered, not lost
    ASSERT_TRUE(
        test::waitUntil([&] { return states.count() >= 4 && recorder->state() == State::idle(); }, 10000))
        << states.count() << " " << int(recorder->state().kind);
    std::vector<State::Kind> seen;
    for (const auto& args : states) seen.push_back(args[0].value<State>().kind);
    using K = State::Kind;
    EXPECT_EQ(seen, (std::vector{K::starting, K::recording, K::finishing, K::idle}));
    // A stretch of 0.05 s or less counts as nothing (see below); a longer one is saved.
    if (m_delivered.empty())
        EXPECT_EQ(HUD::shared().detail(), std::optional<QString>(u"Nothing was recorded."_s));
    else
        EXPECT_EQ(m_delivered.size(), 1u);
}

// A recording that holds too little to keep (its one frame, on a machine that makes frames
// slowly) is not a failed save: said as nothing recorded, its parts and record are deleted
// and nothing is offered, now or at the next start. Before, it was kept and offered as a save
// that failed, at every start.
TEST_F(ScreenRecorderTest, ARecordingWithNothingInItLeavesNothingBehind) {
    QStringList offered;
    recorder->environment().offerAgain = [&](const QString& record) { offered << record; };
    capture().setFrameCost(std::chrono::milliseconds(1500));
    const auto restore = qScopeGuard([this] { capture().setFrameCost({}); });
    HUD::shared().present(u"-"_s, QString(), std::nullopt);
    recorder->start(area());
    ASSERT_TRUE(waitFor(State::starting()));
    recorder->stop();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return recorder->state() == State::idle() &&
                   (HUD::shared().message() != u"-"_s || !m_delivered.empty());
        },
        15000));
    ASSERT_TRUE(m_delivered.empty()) << "more than a frame was recorded";
    EXPECT_EQ(HUD::shared().message(), u"Couldn't save the recording"_s);
    EXPECT_EQ(HUD::shared().detail(), std::optional<QString>(u"Nothing was recorded."_s));
    EXPECT_TRUE(workFiles().isEmpty()) << workFiles().join(u", "_s).toStdString();
    EXPECT_TRUE(offered.isEmpty());

    // One left from before (a record that says its save failed, a part of 0.03 s): its Save says
    // so and deletes it, rather than keeping it to be asked about again.
    const QString dir = recorder->workFolder();
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(test::makeClip(dir + u"/segment-T.mov"_s, 0.03, {320, 240}, 30, false));
    {
        QFile record(dir + u"/recording-t.json"_s);
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write(R"({"segments":["segment-T.mov"],"saveFailed":"Nothing was recorded."})");
    }
    const auto pending = RecordingRecovery::pending(dir);
    ASSERT_EQ(pending.size(), 1u);
    HUD::shared().present(u"-"_s, QString(), std::nullopt);
    std::optional<std::optional<QString>> result;
    RecordingRecovery::recover(pending[0], [&](std::optional<QString> path) { result = path; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 15000));
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(HUD::shared().message(), u"Couldn't save the recording"_s);
    EXPECT_EQ(HUD::shared().detail(), std::optional<QString>(u"Nothing was recorded."_s));
    EXPECT_TRUE(workFiles().isEmpty()) << workFiles().join(u", "_s).toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(RecordingRecovery::question(), nullptr);
}

TEST_F(ScreenRecorderTest, DiscardDuringTheStartEndsTheRecordingForGood) {
    // Before, a discard while starting left the start running into a recording
    // that no longer existed; now the start gives up.
    recorder->start(area());
    ASSERT_TRUE(test::waitUntil([&] { return recorder->state() == State::starting(); }));
    m_agree = false;
    recorder->discard();
    EXPECT_EQ(recorder->state(), State::starting());  // "Cancel" changes nothing
    m_agree = true;
    recorder->discard();
    EXPECT_NE(recorder->state(), State::starting());
    ASSERT_TRUE(waitFor(State::idle()));
    QTest::qWait(300);
    EXPECT_EQ(recorder->state(), State::idle());
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Recording discarded"));
    EXPECT_TRUE(m_delivered.empty());
    EXPECT_TRUE(workFiles().isEmpty());

    // While recording, pause and stop do nothing once it is being discarded.
    recorder->start(area());
    ASSERT_TRUE(waitFor(State::recording()));
    recorder->discard();
    recorder->stop();
    recorder->togglePause();
    ASSERT_TRUE(waitFor(State::idle()));
    QTest::qWait(200);
    EXPECT_TRUE(m_delivered.empty());
    EXPECT_TRUE(savedFiles().isEmpty());
}

TEST_F(ScreenRecorderTest, AStreamThatEndsByItselfIsSavedWithoutAMessage) {
    QImage window(200, 150, QImage::Format_RGB32);
    window.fill(Qt::darkCyan);
    capture().setWindows(
        {{{7, QRectF(0, 0, 200, 150), 1, QStringLiteral("xterm"), QStringLiteral("t"), 0, 1, false},
          window}});
    recorder->start(RecordTarget::window(7, QRectF(0, 0, 200, 150), QStringLiteral("xterm")));
    ASSERT_TRUE(waitFor(State::recording()));
    ASSERT_TRUE(recordFor(0.3));
    HUD::shared().present(QStringLiteral("-"), QString(), std::nullopt);
    capture().endStreams({Platform::StreamError::Code::targetGone, QStringLiteral("closed")});
    ASSERT_TRUE(test::waitUntil([&] { return m_delivered.size() == 1; }, 15000));
    // No stop message (a loaded machine may still have to say it left frames out).
    EXPECT_TRUE(HUD::shared().message() == QStringLiteral("-") ||
                HUD::shared().message() == QStringLiteral("Some frames were left out"))
        << HUD::shared().message().toStdString();
    EXPECT_EQ(m_apps[0], std::optional<QString>(QStringLiteral("xterm")));  // a window names its application
    EXPECT_EQ(test::movieFacts(m_delivered[0]).size, QSize(200, 150));
}

// A save folder that can't be made sends the recording to the Desktop, and that is said as
// it is for a capture: where, why and for long enough to read (the recorder's own wiring).
TEST_F(ScreenRecorderTest, AFolderThatCannotBeMadeSendsTheRecordingToTheDesktopAndSaysSo) {
    const QString fakeHome = m_folder->path() + QStringLiteral("/home");
    const test::HomeAt home(fakeHome);
    CaptureSettings& settings = CaptureSettings::shared();
    const QString before = settings.saveFolderPath.get();
    const auto restore = qScopeGuard([&] { settings.saveFolderPath.set(before); });
    QFile notADir(m_folder->path() + QStringLiteral("/notadir"));
    ASSERT_TRUE(notADir.open(QIODevice::WriteOnly));
    notADir.close();
    const QString wanted = notADir.fileName() + QStringLiteral("/sub");
    settings.saveFolderPath.set(wanted);
    settings.openEditorAfterRecording.set(false);
    settings.showThumbnail.set(false);
    ScreenRecorder application;  // the application's own folder and delivery
    recorder->environment().saveFolder = application.environment().saveFolder;
    recorder->environment().deliver = application.environment().deliver;

    recorder->start(area());
    ASSERT_TRUE(waitFor(State::recording()));
    ASSERT_TRUE(recordFor(0.3));
    recorder->stop();
    ASSERT_TRUE(test::waitUntil(
        [] { return HUD::shared().message() == QStringLiteral("Saved to Desktop instead"); }, 15000))
        << HUD::shared().message().toStdString();
    const QString detail = HUD::shared().detail().value_or(QString());
    EXPECT_TRUE(
        detail.startsWith(QStringLiteral("The folder ") + wanted + QStringLiteral(" can't be made: Rec ")))
        << detail.toStdString();
    EXPECT_TRUE(detail.endsWith(QStringLiteral(".mov is in ") + fakeHome + QStringLiteral("/Desktop")))
        << detail.toStdString();
    EXPECT_GT(HUD::shared().remainingStayMs(), HUD::kStayMs);
    EXPECT_EQ(
        QDir(fakeHome + QStringLiteral("/Desktop")).entryList({QStringLiteral("*.mov")}, QDir::Files).size(),
        1);
}

// Late frames are said once a user would notice them: more than one in a hundred. The
// occasional one of a busy screen (1 of 1366, 2 of 517) leaves a routine save a success.
TEST(ScreenRecorderLateFrames, AreSaidOnlyWhenMoreThanOneInAHundred) {
    struct Case {
        qint64 repeated, total;
        bool said;
    };
    for (const Case& c :
         {Case{0, 900, false}, Case{1, 1366, false}, Case{2, 517, false}, Case{10, 1000, false},
          Case{11, 1000, true}, Case{35, 1914, true}, Case{5, 3, true}}) {
        const auto said = ScreenRecorder::lateFrames(c.repeated, c.total);
        EXPECT_EQ(said.has_value(), c.said) << c.repeated << " of " << c.total;
        if (said)
            EXPECT_EQ(*said, QStringLiteral("%1 of %2 frames couldn't be recorded in time")
                                 .arg(c.repeated)
                                 .arg(std::max(c.repeated, c.total)));
    }
}

// Frames a slow machine could not take in time are counted and said when the movie is
// saved, never left as a silent gap.
TEST_F(ScreenRecorderTest, FramesLeftOutAreToldWhenTheRecordingIsSaved) {
    capture().setFrameCost(std::chrono::milliseconds(100));  // three frames' time at 30 fps
    recorder->start(area());
    ASSERT_TRUE(waitFor(State::recording()));
    ASSERT_TRUE(test::waitUntil([&] { return recorder->droppedFrames() >= 4; }, 10000));
    ASSERT_TRUE(recordFor(0.3));
    recorder->stop();
    ASSERT_TRUE(test::waitUntil([&] { return m_delivered.size() == 1; }, 15000));
    capture().setFrameCost(std::chrono::milliseconds(0));
    // Said with the saved recording, whose message would take the place of one of its own.
    ASSERT_TRUE(m_missingSound[0].has_value());
    const QString detail = *m_missingSound[0];
    EXPECT_TRUE(detail.endsWith(QStringLiteral(" frames couldn't be recorded in time")))
        << detail.toStdString();
    // The movie holds the frames that were taken, each at the time it was taken, and a frame
    // for every frame time between them: the picture before stands in for those left out, so
    // the movie keeps its 30 a second.
    const auto facts = test::movieFacts(m_delivered[0]);
    EXPECT_GT(facts.duration, 0.3);
    EXPECT_NEAR(facts.videoFrames, facts.videoSeconds * 30, 2) << facts.videoSeconds << " s";
    // The message says what the movie holds: how many of all its frames stand in (a frame
    // taken every three frame times leaves two of three), not the times passed over while
    // no movie was written.
    const qint64 repeated = detail.section(u' ', 0, 0).toLongLong();
    EXPECT_EQ(detail.section(u' ', 2, 2).toLongLong(), facts.videoFrames) << detail.toStdString();
    EXPECT_GE(repeated, facts.videoFrames / 2) << detail.toStdString();
    EXPECT_LT(repeated, facts.videoFrames) << detail.toStdString();
}

TEST_F(ScreenRecorderTest, QuitKeepsEverySegmentAsAMovie) {
    recorder->start(area());
    ASSERT_TRUE(waitFor(State::recording()));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(recordFor(0.2));
        recorder->togglePause();
        ASSERT_TRUE(waitFor(State::paused()));
        recorder->togglePause();
        ASSERT_TRUE(waitFor(State::recording()));
    }
    ASSERT_TRUE(recordFor(0.2));
    recorder->stopForQuit();
    EXPECT_EQ(savedFiles(), (QStringList{QStringLiteral("Rec 1.mov"), QStringLiteral("Rec 2.mov"),
                                         QStringLiteral("Rec 3.mov")}));
    for (const QString& name : savedFiles())
        EXPECT_GT(test::movieFacts(saved() + u'/' + name).videoFrames, 0) << name.toStdString();
    EXPECT_TRUE(workFiles().isEmpty());
}

// A quit while a stopped recording is still being saved lets the save end first: one movie,
// and no record left for the next start to offer again (before, a quit during the join left
// the record beside the finished movie).
TEST_F(ScreenRecorderTest, AQuitDuringTheSaveLeavesOneMovieAndNothingToRecover) {
    recorder->start(area());
    ASSERT_TRUE(waitFor(State::recording()));
    ASSERT_TRUE(recordFor(0.5));
    // The quit comes the moment the save begins.
    bool quitWhileFinishing = false, quit = false;
    QObject::connect(recorder.get(), &ScreenRecorder::stateChanged, recorder.get(), [&](const State& state) {
        if (state != State::finishing() || quit) return;
        quit = true;
        QTimer::singleShot(0, recorder.get(), [&] {
            quitWhileFinishing = recorder->state() == State::finishing();
            recorder->stopForQuit();
        });
    });
    recorder->stop();
    ASSERT_TRUE(test::waitUntil([&] { return quit && recorder->state() != State::finishing(); }, 15000));
    EXPECT_TRUE(quitWhileFinishing);
    EXPECT_EQ(recorder->state(), State::idle());
    EXPECT_EQ(savedFiles(), QStringList{QStringLiteral("Rec 1.mov")});
    EXPECT_EQ(m_delivered.size(), 1u);
    EXPECT_TRUE(workFiles().isEmpty()) << workFiles().join(u',').toStdString();
}

// A quit that comes with the stop's own work still queued (Stop, then the quit at once): the
// stop ends the capture while the quit waits for the movie's file, and the quit goes on from
// there instead of reaching for the capture that is gone (it crashed).
TEST_F(ScreenRecorderTest, AQuitRightBehindTheStopEndsWithOneMovie) {
    recorder->start(area());
    ASSERT_TRUE(waitFor(State::recording()));
    ASSERT_TRUE(recordFor(0.5));
    recorder->stop();
    recorder->stopForQuit();
    ASSERT_TRUE(test::waitUntil([&] { return recorder->state() == State::idle(); }, 15000));
    EXPECT_EQ(savedFiles(), QStringList{QStringLiteral("Rec 1.mov")});
    EXPECT_TRUE(workFiles().isEmpty()) << workFiles().join(u',').toStdString();
}

// The join itself lets go of the parts and their record once the movie is in place, so no
// answer still on its way to the main thread can leave them behind.
TEST_F(ScreenRecorderTest, JoinWithARecordDeletesItAndThePartsOnceSaved) {
    const QString dir = m_folder->path();
    ASSERT_TRUE(test::makeClip(dir + QStringLiteral("/a.mov"), 0.5));
    QFile record(dir + QStringLiteral("/recording-x.json"));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write("{}");
    record.close();
    QDir().mkpath(saved());
    const auto result = ScreenRecorder::join({dir + QStringLiteral("/a.mov")},
                                             saved() + QStringLiteral("/J.mov"), record.fileName());
    ASSERT_TRUE(result.path) << result.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(record.fileName()));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/a.mov")));
    // A failed join keeps both.
    ASSERT_TRUE(test::makeClip(dir + QStringLiteral("/b.mov"), 0.5));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.close();
    const QString blocked = dir + QStringLiteral("/file");
    QFile(blocked).open(QIODevice::WriteOnly);
    EXPECT_FALSE(ScreenRecorder::join({dir + QStringLiteral("/b.mov")}, blocked + QStringLiteral("/J.mov"),
                                      record.fileName())
                     .path);
    EXPECT_TRUE(QFileInfo::exists(record.fileName()));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/b.mov")));
}

TEST_F(ScreenRecorderTest, ACrashLeavesARecordingTheNextStartRecovers) {
    recorder->start(area());
    ASSERT_TRUE(waitFor(State::recording()));
    ASSERT_TRUE(recordFor(1.5));
    // What a kill leaves behind: the record and the open segment as it stands.
    const QString crashed = m_folder->path() + QStringLiteral("/crashed");
    QDir().mkpath(crashed);
    for (const QString& name : workFiles())
        QFile::copy(recorder->workFolder() + u'/' + name, crashed + u'/' + name);
    recorder->discard();
    ASSERT_TRUE(waitFor(State::idle()));

    const auto pending = RecordingRecovery::pending(crashed);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].app, std::optional<QString>(QStringLiteral("Terminal")));
    CaptureSettings::shared().saveFolderPath.set(saved());
    std::optional<std::optional<QString>> result;
    RecordingRecovery::recover(pending[0], [&](std::optional<QString> path) { result = path; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 15000));
    ASSERT_TRUE(result->has_value());
    const test::MovieFacts facts = test::movieFacts(**result);
    EXPECT_GT(facts.duration, 0.5);  // all but the last fragment
    EXPECT_EQ(facts.container.contains(QStringLiteral("mov")), true);
    EXPECT_TRUE(RecordingRecovery::pending(crashed).empty());
}

// A recovered recording is named as a saved one is, by the moment it is saved, not by its
// start (before, one recorded on another day carried that day's date).
TEST_F(ScreenRecorderTest, ARecoveredRecordingIsNamedByTheMomentItIsSaved) {
    const QString dir = m_folder->path() + QStringLiteral("/left");
    QDir().mkpath(dir);
    ASSERT_TRUE(test::makeClip(dir + QStringLiteral("/segment-A.mov"), 0.5));
    QFile record(dir + QStringLiteral("/recording-a.json"));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write(R"({"segments":["segment-A.mov"],"startedAt":"2020-01-02T03:04:05Z"})");
    record.close();
    const auto pending = RecordingRecovery::pending(dir);
    ASSERT_EQ(pending.size(), 1u);
    CaptureSettings::shared().recordingPattern.set(QStringLiteral("Rec {date}"));
    CaptureSettings::shared().saveFolderPath.set(saved());
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    std::optional<std::optional<QString>> result;
    RecordingRecovery::recover(pending[0], [&](std::optional<QString> path) { result = path; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 15000));
    ASSERT_TRUE(result->has_value());
    // Unless the day turned while it was saved.
    const QString name = QFileInfo(**result).fileName();
    EXPECT_TRUE(name == u"Rec "_s + today + u".mov"_s ||
                name == u"Rec "_s + QDate::currentDate().toString(Qt::ISODate) + u".mov"_s)
        << name.toStdString();
}

// The question of a save that just failed comes at once even while another recording's question
// is still open: that one gives way and is asked again after it (before, only the notice came).
TEST_F(ScreenRecorderTest, AFailedSavesQuestionComesBeforeOneLeftOpen) {
    const QString dir = m_folder->path() + QStringLiteral("/left");
    QDir().mkpath(dir);
    const auto leave = [&](const QString& name, const QByteArray& more) {
        EXPECT_TRUE(test::makeClip(dir + u"/segment-"_s + name + u".mov"_s, 0.3));
        QFile record(dir + u"/recording-"_s + name + u".json"_s);
        EXPECT_TRUE(record.open(QIODevice::WriteOnly));
        record.write(R"({"segments":["segment-)" + name.toUtf8() + R"(.mov"])" + more + "}");
        return record.fileName();
    };
    leave(u"A"_s, {});
    ScreenRecorder::shared().setWorkFolder(dir);
    const auto restore = qScopeGuard([] { ScreenRecorder::shared().setWorkFolder({}); });
    const auto title = [] {
        return RecordingRecovery::question() ? RecordingRecovery::question()->windowTitle() : QString();
    };
    RecordingRecovery::offer();
    ASSERT_EQ(title(), u"Unfinished recording"_s);
    ASSERT_TRUE(test::waitUntil([] {
        QWidget* open = RecordingRecovery::question();
        return open && open->windowHandle() && open->windowHandle()->isExposed();
    }));  // on screen
    const QString failed = leave(u"B"_s, R"(,"saveFailed":"The folder can't be made")");
    RecordingRecovery::offerAgain(failed);
    ASSERT_EQ(title(), u"Unsaved recording"_s);
    auto* box = qobject_cast<ConfirmationDialog*>(RecordingRecovery::question());
    ASSERT_NE(box, nullptr);
    box->buttons()[1]->click();  // "Discard"
    ASSERT_TRUE(test::waitUntil([&] { return title() == u"Unfinished recording"_s; }));
    EXPECT_FALSE(QFileInfo::exists(failed));
    RecordingRecovery::question()->close();  // unanswered: kept for the next start
    ASSERT_TRUE(test::waitUntil([&] { return !RecordingRecovery::question(); }));
    EXPECT_TRUE(QFileInfo::exists(dir + u"/recording-A.json"_s));
}

// A recording whose save failed: told once, and its parts kept for the next start, which offers
// them as a failed save (before, as a recording cut short by a crash). The next recording
// starts clean: even discarded while it starts it takes nothing of the failed one with it.
TEST_F(ScreenRecorderTest, AFailedSaveIsKeptAsThatAndTheNextRecordingLeavesItBe) {
    const QString blocker = m_folder->path() + QStringLiteral("/not-a-folder");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    recorder->environment().saveFolder = [&](QString*) { return blocker + QStringLiteral("/Saved"); };
    QStringList offered;
    recorder->environment().offerAgain = [&](const QString& record) { offered << record; };
    recorder->start(area());
    ASSERT_TRUE(waitFor(State::recording()));
    ASSERT_TRUE(recordFor(0.5));
    recorder->stop();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return recorder->state() == State::idle() &&
                   HUD::shared().message() == QStringLiteral("Couldn't save the recording");
        },
        15000));
    // The message says why and that nothing is lost; the record keeps why, and is offered at once.
    const QString said = HUD::shared().detail().value_or(QString());
    EXPECT_TRUE(said.contains(QStringLiteral("can't be made"))) << said.toStdString();
    EXPECT_TRUE(said.endsWith(QStringLiteral("What was recorded is kept: choose where to save it.")))
        << said.toStdString();
    EXPECT_TRUE(m_delivered.empty());
    auto pending = RecordingRecovery::pending(recorder->workFolder());
    ASSERT_EQ(pending.size(), 1u);
    ASSERT_TRUE(pending[0].saveFailure.has_value());
    const QString why = *pending[0].saveFailure;
    EXPECT_TRUE(said.startsWith(why)) << why.toStdString();
    EXPECT_FALSE(pending[0].segments.empty());
    EXPECT_EQ(offered, QStringList{pending[0].manifest});

    recorder->environment().saveFolder = [this](QString*) { return saved(); };
    recorder->start(area());
    ASSERT_TRUE(waitFor(State::starting()));
    recorder->discard();
    ASSERT_TRUE(waitFor(State::idle()));
    recorder->start(area());
    ASSERT_TRUE(waitFor(State::recording()));
    ASSERT_TRUE(recordFor(0.3));
    recorder->stop();
    ASSERT_TRUE(test::waitUntil([&] { return m_delivered.size() == 1; }, 15000));
    pending = RecordingRecovery::pending(recorder->workFolder());
    ASSERT_EQ(pending.size(), 1u) << "the failed recording's record went with a later one";
    EXPECT_EQ(pending[0].saveFailure, std::optional<QString>(why));

    CaptureSettings::shared().saveFolderPath.set(saved());
    std::optional<std::optional<QString>> result;
    RecordingRecovery::recover(pending[0], [&](std::optional<QString> path) { result = path; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 15000));
    ASSERT_TRUE(result->has_value());
    EXPECT_GT(test::movieFacts(**result).duration, 0.3);
    EXPECT_TRUE(RecordingRecovery::pending(recorder->workFolder()).empty());
}

TEST_F(ScreenRecorderTest, JoinLaysPartsEndToEndAndNeverOverwrites) {
    const QString dir = m_folder->path();
    ASSERT_TRUE(test::makeClip(dir + QStringLiteral("/a.mov"), 1.0));
    ASSERT_TRUE(test::makeClip(dir + QStringLiteral("/b.mov"), 0.5));
    ASSERT_TRUE(test::makeClip(dir + QStringLiteral("/tiny.mov"), 0.03, {320, 240}, 30, false));
    QDir().mkpath(saved());
    QFile taken(saved() + QStringLiteral("/Out.mov"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("mine");
    taken.close();
    const auto result = ScreenRecorder::join(
        {dir + QStringLiteral("/a.mov"), dir + QStringLiteral("/tiny.mov"), dir + QStringLiteral("/b.mov")},
        saved() + QStringLiteral("/Out.mov"));
    ASSERT_TRUE(result.path) << result.error.toStdString();
    EXPECT_EQ(QFileInfo(*result.path).fileName(), QStringLiteral("Out 2.mov"));
    EXPECT_EQ(test::readText(saved() + QStringLiteral("/Out.mov")), QStringLiteral("mine"));
    const test::MovieFacts facts = test::movieFacts(*result.path);
    EXPECT_NEAR(facts.duration, 1.5, 0.1);
    EXPECT_EQ(facts.videoFrames, 45);  // the 0.03 s part is left out
    // No half-written file is left beside it.
    EXPECT_EQ(QDir(saved()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    const auto empty =
        ScreenRecorder::join({dir + QStringLiteral("/tiny.mov")}, saved() + QStringLiteral("/X.mov"));
    EXPECT_FALSE(empty.path);
    EXPECT_EQ(empty.error, QStringLiteral("Nothing was recorded."));
}

// A joined HEVC recording keeps the hvc1 tag its parts were written with, as ffprobe reads it.
TEST_F(ScreenRecorderTest, JoinedHevcKeepsTheHvc1Tag) {
    if (MovieWriter::encoderName(true).isEmpty()) GTEST_SKIP() << "no HEVC encoder";
    const QString dir = m_folder->path();
    ASSERT_TRUE(test::makeClip(dir + QStringLiteral("/a.mov"), 0.5, {320, 240}, 30, false, true));
    ASSERT_TRUE(test::makeClip(dir + QStringLiteral("/b.mov"), 0.5, {320, 240}, 30, false, true));
    QDir().mkpath(saved());
    const auto result = ScreenRecorder::join({dir + QStringLiteral("/a.mov"), dir + QStringLiteral("/b.mov")},
                                             saved() + QStringLiteral("/Hevc.mov"));
    ASSERT_TRUE(result.path) << result.error.toStdString();
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                 QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name,codec_tag_string"), QStringLiteral("-of"),
                 QStringLiteral("csv=p=0"), *result.path});
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), QStringLiteral("hevc,hvc1"));
}

// A recording is the screen's sRGB pictures: tagged so (BT.709 YUV, the sRGB curve) and
// read back by our own decoder in the colours they were taken in, from black to
// white and saturated colours, in H.264 and HEVC.
TEST_F(ScreenRecorderTest, ARecordingKeepsTheScreensColours) {
    const QColor colours[] = {Qt::black,           Qt::white,           QColor(200, 40, 40),
                              QColor(40, 60, 200), QColor(20, 220, 90), QColor(128, 128, 128)};
    const QSize size(384, 256);
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    for (int i = 0; i < 6; ++i) painter.fillRect(QRect(i % 3 * 128, i / 3 * 128, 128, 128), colours[i]);
    painter.end();
    for (const bool hevc : {false, true}) {
        if (hevc && MovieWriter::encoderName(true).isEmpty()) continue;
        SCOPED_TRACE(hevc ? "HEVC" : "H.264");
        const QString path =
            m_folder->filePath(hevc ? QStringLiteral("c265.mov") : QStringLiteral("c264.mov"));
        MovieWriter::Settings settings;
        settings.hevc = hevc;
        settings.path = path;
        settings.width = size.width();
        settings.height = size.height();
        settings.framesPerSecond = 30;
        settings.queueDepth = 1000;
        QString error;
        auto writer = MovieWriter::open(settings, &error);
        ASSERT_TRUE(writer) << error.toStdString();
        const qint64 base = Platform::streamClockNs();
        for (int i = 0; i < 10; ++i)
            writer->addFrame({picture.constBits(), int(picture.bytesPerLine()), size.width(), size.height(),
                              base + qint64(i) * 33333333});
        std::atomic<bool> finished{false};
        std::optional<QString> problem;
        writer->finish([&](std::optional<QString> why) {
            problem = why;
            finished = true;
        });
        ASSERT_TRUE(test::waitUntil([&] { return finished.load(); }, 30000));
        ASSERT_FALSE(problem) << problem->toStdString();

        AVFormatContext* opened = nullptr;
        ASSERT_GE(avformat_open_input(&opened, ("file:" + path.toUtf8()).constData(), nullptr, nullptr), 0);
        ASSERT_GE(avformat_find_stream_info(opened, nullptr), 0);
        const AVCodecParameters* video = opened->streams[0]->codecpar;
        EXPECT_EQ(video->color_range, AVCOL_RANGE_MPEG);
        EXPECT_EQ(video->color_space, AVCOL_SPC_BT709);
        EXPECT_EQ(video->color_primaries, AVCOL_PRI_BT709);
        EXPECT_EQ(video->color_trc, AVCOL_TRC_IEC61966_2_1);
        avformat_close_input(&opened);

        const auto decoder = MovieDecoder::open(path, &error);
        ASSERT_TRUE(decoder) << error.toStdString();
        const QImage shown = decoder->frameAt(0.1, QSize());
        ASSERT_EQ(shown.size(), size);
        for (int i = 0; i < 6; ++i) {
            const QColor got = shown.pixelColor(i % 3 * 128 + 64, i / 3 * 128 + 64);
            EXPECT_LE(std::abs(got.red() - colours[i].red()), 3) << i << " " << got.name().toStdString();
            EXPECT_LE(std::abs(got.green() - colours[i].green()), 3) << i << " " << got.name().toStdString();
            EXPECT_LE(std::abs(got.blue() - colours[i].blue()), 3) << i << " " << got.name().toStdString();
        }
    }
}

// The writer takes the conversion of the picture before for a picture with the same pixels:
// pictures that differ only in their last row or their last column are pictures of their
// own, and a picture seen two frames earlier is converted again. Each frame comes in a
// buffer of its own, as a stream's frames do.
TEST_F(ScreenRecorderTest, EveryFrameShowsItsOwnPictureWhereTheScreenChangesOrNot) {
    const QSize size(320, 240);
    auto picture = [&](QColor edge, bool lastRow) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(90, 90, 90));
        QPainter painter(&image);
        if (lastRow)
            painter.fillRect(QRect(0, size.height() - 16, size.width(), 16), edge);
        else
            painter.fillRect(QRect(size.width() - 16, 0, 16, size.height()), edge);
        painter.end();
        return image;
    };
    const QImage pictures[] = {picture(QColor(90, 90, 90), true), picture(QColor(230, 30, 30), true),
                               picture(QColor(30, 30, 230), false)};
    const int order[] = {0, 0, 0, 1, 1, 0, 2, 2, 0, 0, 1, 2};
    const QString path = m_folder->filePath(QStringLiteral("same.mov"));
    MovieWriter::Settings settings;
    settings.path = path;
    settings.width = size.width();
    settings.height = size.height();
    settings.framesPerSecond = 10;
    settings.queueDepth = 1000;
    QString error;
    auto writer = MovieWriter::open(settings, &error);
    ASSERT_TRUE(writer) << error.toStdString();
    const qint64 base = Platform::streamClockNs();
    qint64 slot = 0;
    for (const int shown : order) {
        const auto buffer = std::make_shared<QImage>(pictures[shown].copy());
        writer->addFrame({buffer->constBits(), int(buffer->bytesPerLine()), size.width(), size.height(),
                          base + slot * 100000000, buffer, slot});
        ++slot;
    }
    std::atomic<bool> finished{false};
    writer->finish([&](std::optional<QString>) { finished = true; });
    ASSERT_TRUE(test::waitUntil([&] { return finished.load(); }, 30000));
    EXPECT_EQ(writer->droppedFrames(), 0);
    EXPECT_EQ(test::movieFacts(path).videoFrames, int(std::size(order)));
    const auto decoder = MovieDecoder::open(path, &error);
    ASSERT_TRUE(decoder) << error.toStdString();
    for (size_t i = 0; i < std::size(order); ++i) {
        SCOPED_TRACE(i);
        const QImage frame = decoder->frameAt(0.1 * double(i) + 0.05, QSize());
        ASSERT_EQ(frame.size(), size);
        const QImage& want = pictures[order[i]];
        for (const QPoint at :
             {QPoint(160, size.height() - 8), QPoint(size.width() - 8, 100), QPoint(100, 100)}) {
            const QColor got = frame.pixelColor(at), expected = want.pixelColor(at);
            EXPECT_LE(std::abs(got.red() - expected.red()) + std::abs(got.blue() - expected.blue()), 16)
                << at.x() << "," << at.y() << " " << got.name().toStdString();
        }
    }
}

// Frames whose times lie closer than a tick of the movie's clock (a busy stream stamps two
// pictures alike, or a long gap's repeats come out squeezed between two close pictures) are
// each in the file, and the frames counted written are the frames a peer tool counts.
TEST_F(ScreenRecorderTest, FramesCloserThanTheMoviesTickAreEachInTheFile) {
    const QSize size(64, 48);
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(90, 90, 90));
    struct Case {
        const char* name;
        std::vector<std::pair<qint64, qint64>> frames;  // slot, time in µs
    };
    const Case cases[] = {
        {"stamped alike", {{0, 0}, {1, 33333}, {2, 33333}, {3, 33333}, {4, 100000}}},
        {"a µs apart", {{0, 0}, {1, 33333}, {2, 33334}, {3, 33335}, {4, 33336}, {5, 100000}}},
        {"repeats squeezed", {{0, 0}, {1, 33333}, {6, 33340}, {7, 33345}, {8, 200000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = m_folder->filePath(QString::fromUtf8(c.name) + u".mov"_s);
        MovieWriter::Settings settings;
        settings.path = path;
        settings.width = size.width();
        settings.height = size.height();
        settings.framesPerSecond = 30;
        settings.queueDepth = 1000;
        QString error;
        auto writer = MovieWriter::open(settings, &error);
        ASSERT_TRUE(writer) << error.toStdString();
        const qint64 base = Platform::streamClockNs();
        for (const auto& [slot, us] : c.frames) {
            // Each picture its own shade, so none takes the one before's conversion.
            const auto buffer = std::make_shared<QImage>(picture.copy());
            buffer->fill(QColor(int(20 + 10 * slot), 90, 90));
            writer->addFrame({buffer->constBits(), int(buffer->bytesPerLine()), size.width(), size.height(),
                              base + us * 1000, buffer, slot});
        }
        std::atomic<bool> finished{false};
        std::optional<QString> problem;
        writer->finish([&](std::optional<QString> why) {
            problem = why;
            finished = true;
        });
        ASSERT_TRUE(test::waitUntil([&] { return finished.load(); }, 30000));
        EXPECT_FALSE(problem) << problem->toStdString();
        const qint64 slots = c.frames.back().first + 1;
        EXPECT_EQ(writer->framesWritten(), slots);
        EXPECT_EQ(test::movieFacts(path).videoFrames, writer->framesWritten());
    }
}

TEST(ScreenRecorderSizes, PixelSizesFreeNamesAndRates) {
    EXPECT_EQ(ScreenRecorder::pixelLength(1511, 2, true), 3022);
    EXPECT_EQ(ScreenRecorder::pixelLength(1001, 1.5, true), 1500);
    EXPECT_EQ(ScreenRecorder::pixelLength(1, 1, true), 2);
    EXPECT_EQ(ScreenRecorder::pixelLength(10, 2, false), 32);
    EXPECT_EQ(ScreenRecorder::pixelLength(101, 1, false), 100);
    // An area's extent on a display: even lengths keep every pixel, odd ones take in the next
    // pixel the display has (a drag to its last pixel ends one short of the edge) and give one
    // up only where there is none.
    struct Case {
        double start, length, limit, scale;
        double wantStart;
        int wantPixels;
    };
    for (const Case& c :
         {Case{0, 1919, 1920, 1, 0, 1920}, Case{0, 1920, 1920, 1, 0, 1920}, Case{100, 641, 1920, 1, 100, 642},
          Case{1279, 641, 1920, 1, 1278, 642}, Case{0, 1921, 1921, 1, 0, 1920},
          Case{0, 959.5, 960, 2, 0, 1920}, Case{10, 10, 1920, 1, 10, 32}}) {
        const auto span = ScreenRecorder::evenSpan(c.start, c.length, c.limit, c.scale);
        EXPECT_EQ(span.pixels, c.wantPixels) << c.start << "+" << c.length << " of " << c.limit;
        EXPECT_DOUBLE_EQ(span.start, c.wantStart) << c.start << "+" << c.length << " of " << c.limit;
    }
    EXPECT_EQ(ScreenRecorder::streamRate(10), 15);
    EXPECT_EQ(ScreenRecorder::streamRate(30), 30);
    EXPECT_EQ(ScreenRecorder::streamRate(60), 60);
    QTemporaryDir dir;
    EXPECT_EQ(
        QFileInfo(MediaFiles::freePath(dir.path(), QStringLiteral("A"), QStringLiteral("mov"))).fileName(),
        QStringLiteral("A.mov"));
    test::writeText(dir.path() + QStringLiteral("/A.mov"), QStringLiteral("x"));
    test::writeText(dir.path() + QStringLiteral("/A 2.mov"), QStringLiteral("x"));
    // A link to nowhere holds its name too: writing through it would land elsewhere.
    QFile::link(dir.path() + QStringLiteral("/gone"), dir.path() + QStringLiteral("/A 3.mov"));
    EXPECT_EQ(
        QFileInfo(MediaFiles::freePath(dir.path(), QStringLiteral("A"), QStringLiteral("mov"))).fileName(),
        QStringLiteral("A 4.mov"));
}

TEST(RecordingControlsPlacement, ThePillAvoidsARecordedAreaAtTheTop) {
    const QRect visible(0, 24, 1440, 876);
    const QSize pill(180, 52);
    EXPECT_EQ(RecordingControls::pillFrame(pill, visible, std::nullopt), QRect(630, 30, 180, 52));
    EXPECT_EQ(RecordingControls::pillFrame(pill, visible, QRect(600, 20, 300, 200)),
              QRect(630, 900 - 52 - 10, 180, 52));
    EXPECT_EQ(RecordingControls::pillFrame(pill, visible, QRect(600, 400, 300, 200)),
              QRect(630, 30, 180, 52));
}

namespace {

/// Pixels of the pill drawn in the label's colour inside `area` (its buttons left out of
/// the picture, so that only the label's ink can be there).
int labelInk(RecordingPill& pill, const QRect& area) {
    pill.pauseButton()->hide();
    pill.stopButton()->hide();
    const QImage image = pill.grab().toImage();
    pill.pauseButton()->show();
    pill.stopButton()->show();
    const QColor ink = Theme::label();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128 && std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) +
                                           std::abs(c.blue() - ink.blue()) <
                                       120)
                ++count;
        }
    return count;
}

}  // namespace

// "Starting…" is wider than the clock: before, its end was drawn under the pause button.
TEST_F(ScreenRecorderTest, ThePillsLabelStaysClearOfItsButtonsInBothAppearances) {
    const auto restore = qScopeGuard([] { Theme::setDarkOverride(std::nullopt); });
    std::string look;
    std::vector<QString> checked;
    const auto check = [&] {
        RecordingPill pill(*recorder);
        pill.resize(pill.sizeHint());
        pill.grab();  // laid out as when shown
        checked.push_back(pill.timeText());
        const QRect pause = pill.pauseButton()->geometry();
        EXPECT_EQ(labelInk(pill, pause), 0) << look << ", " << pill.timeText().toStdString();
        // The label itself is drawn: the look above is at something that is there.
        EXPECT_GT(labelInk(pill, QRect(0, 0, pause.left(), pill.height())), 20) << look;
    };
    // The controls come while the recording is still starting.
    recorder->environment().showControls = [&](const RecordTarget&) { check(); };
    for (const bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        look = dark ? "dark" : "light";
        recorder->start(area());
        ASSERT_TRUE(waitFor(State::recording())) << look;
        check();
        recorder->stop();
        ASSERT_TRUE(waitFor(State::idle())) << look;
    }
    ASSERT_EQ(checked.size(), 4u);
    for (size_t i = 0; i < checked.size(); ++i)
        EXPECT_EQ(checked[i] == QStringLiteral("Starting…"), i % 2 == 0) << checked[i].toStdString();
}
