#include "Core/DefaultsStore.h"
#include "Core/FeatureStore.h"
#include "Design/PressableButton.h"
#include "Features/Island/IslandComponents.h"
#include "Features/Island/IslandSettings.h"
#include "Features/Island/Mirror/MirrorCamera.h"
#include "Features/Island/Mirror/MirrorPreview.h"
#include "Features/Island/Mirror/MirrorStateOverlay.h"
#include "Features/Island/Mirror/MirrorWindow.h"
#include "Features/Island/Sections/IslandCameraSection.h"
#include "IslandTestSupport.h"
#include "Platform/Camera/HostCamera.h"
#include "support/QuillmarTest.h"

#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

using Phase = MirrorCamera::Phase;
using Platform::CameraAccess;
using Platform::CameraDevice;

const CameraDevice kBuiltIn{u"video0"_s, u"Built-in Camera"_s};
const CameraDevice kDesk{u"video2"_s, u"Desk Camera"_s};

class MirrorCameraTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        sim = std::make_shared<Platform::SimCamera>();
        settings = std::make_unique<MirrorSettings>(defaults());
    }

    std::unique_ptr<MirrorCamera> make() { return std::make_unique<MirrorCamera>(sim, settings.get()); }

    /// Waits until `camera` has settled in `phase`.
    static bool reaches(const MirrorCamera& camera, Phase phase) {
        return test::waitUntil([&] { return camera.state().phase == phase; });
    }

    std::shared_ptr<Platform::SimCamera> sim;
    std::unique_ptr<MirrorSettings> settings;
};

TEST_F(MirrorCameraTest, StartsOnceAndOnlyOneRuns) {
    sim->setDevices({kBuiltIn});
    auto island = make();
    auto window = make();
    island->start();
    island->start();
    EXPECT_EQ(island->state().phase, Phase::starting);
    ASSERT_TRUE(reaches(*island, Phase::running));
    EXPECT_EQ(sim->starts(), 1);
    EXPECT_EQ(island->currentDeviceID(), kBuiltIn.id);

    window->start();
    EXPECT_EQ(island->state().phase, Phase::idle);
    EXPECT_FALSE(island->wantsRunning());
    ASSERT_TRUE(reaches(*window, Phase::running));
    EXPECT_EQ(sim->running().size(), 1u);
    EXPECT_EQ(MirrorCamera::active(), window.get());

    window->stop();  // the camera is let go at once
    EXPECT_TRUE(sim->running().empty());
    EXPECT_EQ(window->state().phase, Phase::idle);
    EXPECT_EQ(MirrorCamera::active(), nullptr);
}

TEST_F(MirrorCameraTest, ChoosesTheStoredThenPreferredThenDefaultThenFirstCamera) {
    const CameraDevice third{u"video4"_s, u"Third"_s};
    sim->setDevices({kBuiltIn, kDesk, third});
    const struct {
        QString stored;
        std::optional<QString> preferred, fallback;
        QString chosen;
    } cases[] = {
        {kDesk.id, third.id, kBuiltIn.id, kDesk.id},
        {QString(), third.id, kBuiltIn.id, third.id},
        {u"gone"_s, u"gone too"_s, kDesk.id, kDesk.id},
        {QString(), std::nullopt, u"gone"_s, kBuiltIn.id},
    };
    for (const auto& c : cases) {
        settings->setDeviceID(c.stored);
        sim->setPreferredDeviceID(c.preferred.value_or(QString()));
        sim->setDefaultDeviceID(c.fallback);
        auto camera = make();
        camera->start();
        EXPECT_EQ(camera->currentDeviceID(), c.chosen) << c.chosen.toStdString();
        camera->stop();
    }

    // Choosing while stopped changes only the stored and preferred camera.
    auto camera = make();
    camera->select(kBuiltIn);
    EXPECT_EQ(settings->deviceID(), kBuiltIn.id);
    EXPECT_EQ(sim->preferredDeviceID(), kBuiltIn.id);
    EXPECT_EQ(camera->state().phase, Phase::idle);
    EXPECT_EQ(sim->starts(), 4);
}

TEST_F(MirrorCameraTest, FollowsCamerasPluggedInAndOut) {
    sim->setDevices({kBuiltIn, kDesk});
    auto camera = make();
    camera->start();
    ASSERT_TRUE(reaches(*camera, Phase::running));
    const int starts = sim->starts();
    sim->setDevices({kBuiltIn, kDesk, {u"video6"_s, u"New"_s}});  // the camera in use is still there
    EXPECT_EQ(sim->starts(), starts);
    EXPECT_EQ(camera->devices().size(), 3u);

    sim->setDevices({kDesk});
    EXPECT_EQ(camera->state().phase, Phase::starting);
    ASSERT_TRUE(reaches(*camera, Phase::running));
    EXPECT_EQ(camera->currentDeviceID(), kDesk.id);

    sim->setDevices({});
    EXPECT_EQ(camera->state().phase, Phase::noCamera);
    EXPECT_TRUE(camera->frame().isNull());
    sim->setDevices({kDesk});
    ASSERT_TRUE(reaches(*camera, Phase::running));

    camera->stop();
    const int afterStop = sim->starts();
    sim->setDevices({kBuiltIn});
    EXPECT_EQ(sim->starts(), afterStop);  // nobody watches after a stop
}

TEST_F(MirrorCameraTest, ReportsRefusalFailuresAndLateAnswers) {
    sim->setDevices({kBuiltIn});
    sim->setAccess(CameraAccess::notDetermined);
    sim->setRequestAnswer(std::nullopt);
    auto camera = make();
    camera->start();
    EXPECT_EQ(camera->state().phase, Phase::starting);
    camera->stop();
    sim->answerRequests(true);  // the answer comes after the stop
    EXPECT_EQ(camera->state().phase, Phase::idle);
    EXPECT_EQ(sim->starts(), 0);

    sim->setAccess(CameraAccess::denied);
    camera->start();
    EXPECT_EQ(camera->state().phase, Phase::denied);
    camera->stop();
    EXPECT_EQ(camera->state().phase, Phase::denied);  // kept until the next start

    sim->setAccess(CameraAccess::authorized);
    sim->setFailure(kBuiltIn.id, u"The camera is busy."_s);
    camera->start();
    ASSERT_TRUE(reaches(*camera, Phase::failed));
    EXPECT_EQ(camera->state().message, u"The camera is busy."_s);
    camera->stop();

    sim->setFailure(kBuiltIn.id, QString());
    sim->setDevices({kDesk});
    camera->start();
    ASSERT_TRUE(reaches(*camera, Phase::running));
    sim->running().front()->fail();
    EXPECT_EQ(camera->state(), MirrorCamera::State::failed(u"The camera stopped unexpectedly."_s));
}

TEST_F(MirrorCameraTest, PreviewFillsTheViewAndMirrorsOnRequest) {
    const std::tuple<QSizeF, QSizeF, QRectF> cases[] = {
        {{640, 480}, {200, 200}, {-33.333333, 0, 266.666667, 200}},  // wide picture: sides cropped
        {{480, 640}, {200, 100}, {0, -83.333333, 200, 266.666667}},  // tall picture: top and bottom cropped
        {{100, 100}, {50, 50}, {0, 0, 50, 50}},
        {{0, 0}, {50, 50}, {0, 0, 50, 50}},
    };
    for (const auto& [image, view, expected] : cases) {
        const QRectF r = MirrorPreview::coverRect(image, view);
        EXPECT_NEAR(r.x(), expected.x(), 1e-4);
        EXPECT_NEAR(r.y(), expected.y(), 1e-4);
        EXPECT_NEAR(r.width(), expected.width(), 1e-4);
        EXPECT_NEAR(r.height(), expected.height(), 1e-4);
    }

    sim->setDevices({kBuiltIn});
    auto camera = make();
    camera->start();
    ASSERT_TRUE(reaches(*camera, Phase::running));
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 20; ++x) picture.setPixelColor(x, y, Qt::red);  // red on the camera's left
    sim->running().front()->deliver(picture);
    ASSERT_FALSE(camera->frame().isNull());
    MirrorPreview preview(*camera, true);
    preview.resize(40, 40);
    EXPECT_EQ(preview.grab().toImage().pixelColor(5, 20), QColor(Qt::blue));
    preview.setMirrored(false);
    EXPECT_EQ(preview.grab().toImage().pixelColor(5, 20), QColor(Qt::red));
    camera->stop();
    EXPECT_TRUE(camera->frame().isNull());  // no picture is kept after the camera is let go
}

TEST_F(MirrorCameraTest, OverlaySaysWhatKeepsThePictureAway) {
    auto camera = make();
    MirrorStateOverlay overlay(*camera, true);
    sim->setDevices({});
    camera->start();
    EXPECT_EQ(overlay.title(), u"No camera found"_s);
    camera->stop();
    sim->setDevices({kBuiltIn});
    sim->setFailure(kBuiltIn.id, u"Device or resource busy"_s);
    camera->start();
    ASSERT_TRUE(reaches(*camera, Phase::failed));
    EXPECT_EQ(overlay.title(), u"Couldn't start the camera"_s);
    EXPECT_EQ(overlay.findChild<QLabel*>(u"mirrorStateDetail"_s)->text(), u"Device or resource busy"_s);

    // "Try again" stops and starts the camera, which now works.
    sim->setFailure(kBuiltIn.id, QString());
    IslandPillButton* retry = nullptr;
    for (auto* b : overlay.findChildren<IslandPillButton*>())
        if (b->title() == u"Try again"_s) retry = b;
    ASSERT_NE(retry, nullptr);
    overlay.resize(208, 156);
    overlay.show();
    QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
    ASSERT_TRUE(reaches(*camera, Phase::running));
    EXPECT_TRUE(overlay.title().isEmpty());
    camera->stop();
}

TEST_F(MirrorCameraTest, IslandPageRunsTheCameraWhileShown) {
    FeatureStore features(defaults());
    features.set(FeatureID::cameraPreview, true);
    sim->setDevices({kBuiltIn});
    auto camera = make();
    int poppedOut = 0, dismissed = 0;
    auto page = std::make_unique<IslandCameraSection>(
        *camera, *settings, &features, [&] { ++dismissed; }, [&] { ++poppedOut; });
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->resize(640, 170);
    EXPECT_EQ(camera->state().phase, Phase::idle);
    page->show();
    EXPECT_EQ(page->subtitle(), u"Check how you look before a call"_s);  // starting
    ASSERT_TRUE(reaches(*camera, Phase::running));
    EXPECT_EQ(page->subtitle(), u"Only you can see this"_s);
    EXPECT_FALSE(page->findChild<QWidget*>(u"islandCameraMenu"_s)->isVisible());  // one camera: no menu
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(QColor(90, 120, 160));
    sim->running().front()->deliver(picture);
    test::renderIslandPage(*page, u"camera-running"_s);

    auto* mirror = page->findChild<IslandPillButton*>(u"islandCameraMirror"_s);
    EXPECT_EQ(mirror->title(), u"Mirrored"_s);
    QTest::mouseClick(mirror, Qt::LeftButton, {}, mirror->rect().center());
    EXPECT_FALSE(settings->mirrored());
    EXPECT_EQ(mirror->title(), u"As others see you"_s);
    EXPECT_FALSE(page->findChild<MirrorPreview*>()->isMirrored());

    sim->setDevices({kBuiltIn, kDesk});
    EXPECT_TRUE(page->findChild<QWidget*>(u"islandCameraMenu"_s)->isVisible());
    EXPECT_EQ(page->findChild<QWidget*>(u"islandCameraMenu"_s)->accessibleName(), kBuiltIn.name);

    auto* popOut = page->findChild<QWidget*>(u"islandCameraPopOut"_s);
    EXPECT_TRUE(popOut->isVisible());
    QTest::mouseClick(popOut, Qt::LeftButton, {}, popOut->rect().center());
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(poppedOut, 1);
    features.set(FeatureID::cameraPreview, false);
    EXPECT_FALSE(popOut->isVisible());

    page->hide();  // leaving the page lets the camera go
    EXPECT_EQ(camera->state().phase, Phase::idle);
    EXPECT_TRUE(sim->running().empty());
    page->show();
    ASSERT_TRUE(reaches(*camera, Phase::running));
    page.reset();
    EXPECT_TRUE(sim->running().empty());

    sim->setDevices({});
    IslandCameraSection empty(*camera, *settings, &features, {}, {});
    empty.setAttribute(Qt::WA_DontShowOnScreen);
    empty.resize(640, 170);
    empty.show();
    EXPECT_EQ(camera->state().phase, Phase::noCamera);
    test::renderIslandPage(empty, u"camera-none"_s);
}

TEST(MirrorWindowFrames, OpensInsideTheTopRightCornerAndKeepsWidthAndTopWhenReshaped) {
    using Shape = MirrorSettings::Shape;
    using C = MirrorWindowController;
    EXPECT_EQ(C::initialFrame(QRect(0, 0, 1440, 900), Shape::rounded), QRect(1096, 24, 320, 240));
    EXPECT_EQ(C::initialFrame(QRect(0, 0, 1440, 900), Shape::circle), QRect(1096, 24, 320, 320));
    // A second display to the right, below its own top bar.
    EXPECT_EQ(C::initialFrame(QRect(1600, 30, 1280, 994), Shape::rounded), QRect(2536, 54, 320, 240));
    const struct {
        QRect from;
        Shape shape;
        QRect to;
    } cases[] = {
        {QRect(10, 50, 500, 375), Shape::circle, QRect(10, 50, 500, 500)},
        {QRect(10, 50, 500, 500), Shape::rounded, QRect(10, 50, 500, 375)},
        {QRect(0, 0, 333, 333), Shape::rounded, QRect(0, 0, 333, 250)},  // 249.75 rounds to 250
        {QRect(0, 0, 322, 10), Shape::rounded, QRect(0, 0, 322, 242)},   // 241.5 rounds away from zero
    };
    for (const auto& c : cases) EXPECT_EQ(C::reshaped(c.from, c.shape), c.to) << c.from.width();
    EXPECT_EQ(C::minimumSize(Shape::circle), QSize(140, 140));
    EXPECT_EQ(C::minimumSize(Shape::rounded), QSize(180, 135));
}

TEST_F(MirrorCameraTest, FloatingMirrorRunsItsCameraWhileOpen) {
    sim->setDevices({kBuiltIn});
    defaults().set(MirrorWindowController::kFrameKey, QStringList{u"100"_s, u"120"_s, u"500"_s, u"375"_s});
    MirrorWindowController mirror(*settings, defaults(), sim);
    auto island = make();
    island->start();
    ASSERT_TRUE(reaches(*island, Phase::running));

    mirror.show();
    QWidget* panel = mirror.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    ASSERT_TRUE(reaches(mirror.camera(), Phase::running));
    EXPECT_EQ(island->state().phase, Phase::idle);  // the window's camera took over
    EXPECT_TRUE(test::waitUntil([&] { return panel->geometry() == QRect(100, 120, 500, 375); }))
        << panel->geometry().x() << "," << panel->geometry().y();
    const int starts = sim->starts();
    mirror.show();  // already open: only to the front
    EXPECT_EQ(mirror.panel(), panel);
    EXPECT_EQ(sim->starts(), starts);

    settings->setShape(MirrorSettings::Shape::circle);
    EXPECT_TRUE(test::waitUntil([&] { return panel->size() == QSize(500, 500); }));
    EXPECT_EQ(panel->minimumSize(), QSize(140, 140));
    EXPECT_EQ(panel->geometry().top(), 120);

    // The controls come with the pointer and follow the settings and the cameras.
    auto* view = panel->findChild<MirrorWindowView*>();
    ASSERT_NE(view, nullptr);
    view->setHovering(true);
    auto* menu = panel->findChild<PressableButton*>(u"mirrorCameraMenu"_s);
    auto* flip = panel->findChild<PressableButton*>(u"mirrorMirror"_s);
    auto* shape = panel->findChild<PressableButton*>(u"mirrorShape"_s);
    EXPECT_FALSE(menu->isVisible());  // one camera
    EXPECT_EQ(flip->accessibleName(), u"Show as others see you"_s);
    EXPECT_EQ(shape->accessibleName(), u"Rounded rectangle"_s);
    QTest::mouseClick(flip, Qt::LeftButton, {}, flip->rect().center());
    EXPECT_FALSE(settings->mirrored());
    EXPECT_EQ(flip->accessibleName(), u"Mirror"_s);
    EXPECT_FALSE(view->findChild<MirrorPreview*>()->isMirrored());
    sim->setDevices({kBuiltIn, kDesk});
    EXPECT_TRUE(menu->isVisible());
    QTest::mouseClick(shape, Qt::LeftButton, {}, shape->rect().center());
    EXPECT_EQ(settings->shape(), MirrorSettings::Shape::rounded);
    EXPECT_TRUE(test::waitUntil([&] { return panel->size() == QSize(500, 375); }));

    QTest::mouseClick(panel->findChild<PressableButton*>(u"mirrorClose"_s), Qt::LeftButton);
    EXPECT_FALSE(mirror.isOpen());
    EXPECT_EQ(mirror.panel(), nullptr);
    EXPECT_EQ(mirror.camera().state().phase, Phase::idle);
    EXPECT_TRUE(sim->running().empty());
    EXPECT_EQ(defaults().stringArray(MirrorWindowController::kFrameKey),
              QStringList({u"100"_s, u"120"_s, u"500"_s, u"375"_s}));
    mirror.close();  // nothing open: harmless
}

TEST_F(MirrorCameraTest, WithoutACameraHereSaysSo) {
    // This computer's own cameras: the test machines have none.
    auto host = std::make_shared<Platform::HostCamera>();
    if (!host->devices().empty()) GTEST_SKIP() << "a camera is connected";
    MirrorCamera camera(host, settings.get());
    camera.start();
    EXPECT_EQ(camera.state().phase, Phase::noCamera);
    camera.stop();
    EXPECT_EQ(camera.state().phase, Phase::noCamera);
}

}  // namespace
}  // namespace quillmar
