#include "Core/FeatureStore.h"
#include "Core/HUD.h"
#include "Features/Displays/BrightnessKeyHandler.h"
#include "Features/Displays/BrightnessOSD.h"
#include "Features/Displays/DDCEngine.h"
#include "Features/Displays/DisplayPreferences.h"
#include "Features/Displays/DisplaysModule.h"
#include "Features/Displays/DisplaysService.h"
#include "Features/Displays/ExtraBrightnessService.h"
#include "Features/Displays/KeyboardBacklightControl.h"
#include "Features/Displays/SoftwareDimmer.h"
#include "Platform/Displays/SimDisplays.h"
#include "Platform/HotKeys/SimHotKeys.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>

using namespace quillmar;
using Control = ManagedDisplay::Control;

namespace {

class DisplaysServiceTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        sim().seedDemo();
    }
    void TearDown() override {
        BrightnessKeyHandler::shared().setEnabled(false);
        DisplaysService::shared().setEnabled(false);
        DDCEngine::shared().drain();
        QuillmarTest::TearDown();
    }
    Platform::SimDisplaysState& sim() { return *machine().displays; }
    DisplaysService& service() { return DisplaysService::shared(); }
    const ManagedDisplay& display(uint32_t id) {
        for (const ManagedDisplay& d : service().displays())
            if (d.id == id) return d;
        static ManagedDisplay none;
        ADD_FAILURE() << "display " << id << " not listed";
        return none;
    }
    /// Starts the service and waits for every probe to end.
    void start() {
        service().setEnabled(true);
        settle();
    }
    void settle() {
        ASSERT_TRUE(test::waitUntil([this] {
            DDCEngine::shared().drain();
            for (const ManagedDisplay& d : service().displays())
                if (d.control == Control::checking) return false;
            return true;
        }));
        // Contrast and volume are read one after the other once the probe decided.
        for (int i = 0; i < 8; ++i) {
            DDCEngine::shared().drain();
            QCoreApplication::processEvents();
        }
    }
    std::vector<uint16_t> brightnessWrites() {
        DDCEngine::shared().drain();
        std::vector<uint16_t> out;
        for (auto [channel, code, value] : sim().ddcWrites)
            if (code == DisplaysService::kBrightness) out.push_back(value);
        return out;
    }
    double gammaTop(uint32_t id) { return sim().display(id)->gamma->red.back(); }
};

}  // namespace

TEST_F(DisplaysServiceTest, ChoosesTheControlOfEachDisplayAndOrdersBuiltInFirst) {
    service().setEnabled(true);
    ASSERT_EQ(service().displays().size(), 2u);
    EXPECT_EQ(display(1).control, Control::system);
    EXPECT_DOUBLE_EQ(display(1).brightness, 0.7);
    EXPECT_EQ(display(2).control, Control::checking);  // the probe runs apart from the rebuild
    settle();
    const ManagedDisplay& external = display(2);
    EXPECT_EQ(external.control, Control::ddc);
    EXPECT_DOUBLE_EQ(external.brightness, 0.45);
    EXPECT_EQ(external.contrast, 0.5);
    EXPECT_EQ(external.volume, 0.3);
    EXPECT_EQ(external.fingerprint, QStringLiteral("7789-30512-16843009"));
    EXPECT_EQ(external.key, QStringLiteral("7789-30512-16843009@dp1"));
    EXPECT_EQ(service().displays().front().id, 1u);
    EXPECT_EQ(service().drawable(), (std::vector<uint32_t>{1, 2}));

    // Switching off forgets everything.
    service().setEnabled(false);
    EXPECT_TRUE(service().displays().empty());
}

TEST_F(DisplaysServiceTest, SliderWritesGoToTheRightPathAndRepeatsAreSuppressed) {
    start();
    service().setBrightness(1.4, 1);
    EXPECT_DOUBLE_EQ(*sim().display(1)->systemBrightness, 1.0);
    EXPECT_DOUBLE_EQ(display(1).brightness, 1.0);
    service().setBrightness(-0.2, 1);
    EXPECT_DOUBLE_EQ(*sim().display(1)->systemBrightness, 0.0);

    sim().ddcWrites.clear();
    service().setBrightness(0.505, 2);
    service().setBrightness(0.506, 2);  // the same raw value: nothing is sent
    EXPECT_EQ(brightnessWrites(), (std::vector<uint16_t>{51}));
}

TEST_F(DisplaysServiceTest, AFastDragKeepsAtMostOneWaitingWritePerDisplay) {
    start();
    sim().ddcWrites.clear();
    sim().holdDDCWrites = true;
    for (double v : {0.2, 0.3, 0.4, 0.5, 0.6}) service().setBrightness(v, 2);
    sim().holdDDCWrites = false;
    const std::vector<uint16_t> writes = brightnessWrites();
    // One write may already be under way (whichever value was waiting when the writer
    // thread got to it: on a busy machine not necessarily the first); every later value
    // but the last is replaced.
    ASSERT_FALSE(writes.empty());
    EXPECT_LE(writes.size(), 2u);
    EXPECT_EQ(writes.back(), 60);
    if (writes.size() == 2) {
        EXPECT_TRUE(writes.front() >= 20 && writes.front() <= 50) << writes.front();
    }
}

TEST_F(DisplaysServiceTest, MissingOrFailingControlsFallBackToSoftwareDimming) {
    sim().update(1, [](Platform::SimDisplay& d) { d.systemBrightness.reset(); });
    sim().update(2, [](Platform::SimDisplay& d) { d.ddc->refusesWrites = true; });
    start();
    // A built-in panel without a system control dims in software, through its gamma table.
    EXPECT_EQ(display(1).control, Control::software);
    service().setBrightness(0.5, 1);
    EXPECT_NEAR(gammaTop(1), 0.55, 1e-6);
    EXPECT_EQ(DisplayPreferences::shared().dimLevel(display(1).key), 0.5);
    service().setBrightness(1, 1);
    EXPECT_NEAR(gammaTop(1), 1.0, 1e-6);
    EXPECT_FALSE(DisplayPreferences::shared().dimLevel(display(1).key));

    // Two refused DDC writes keep the display on DDC; the third moves it to software.
    ASSERT_EQ(display(2).control, Control::ddc);
    for (double v : {0.1, 0.2}) {
        service().setBrightness(v, 2);
        DDCEngine::shared().drain();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(display(2).control, Control::ddc);
    service().setBrightness(0.3, 2);
    ASSERT_TRUE(test::waitUntil([&] { return display(2).control == Control::software; }));
    // The level the user asked for is now made in software, and the slider shows it.
    EXPECT_DOUBLE_EQ(display(2).brightness, 0.3);
    EXPECT_EQ(DisplayPreferences::shared().dimLevel(display(2).key), 0.3);
}

TEST_F(DisplaysServiceTest, ADisplayNothingCanDarkenIsNotOffered) {
    // No system control, no DDC and no gamma table, and no screen for covers.
    sim().update(2, [](Platform::SimDisplay& d) {
        d.ddc.reset();
        d.gamma.reset();
    });
    sim().ddcAvailable = false;
    start();
    ASSERT_EQ(service().displays().size(), 1u);
    EXPECT_EQ(service().displays()[0].id, 1u);
}

TEST_F(DisplaysServiceTest, ARefusedSystemWriteDimsInSoftwareInstead) {
    sim().update(1, [](Platform::SimDisplay& d) { d.refuseSystemWrites = true; });
    start();
    ASSERT_EQ(display(1).control, Control::system);
    service().setBrightness(0.4, 1);
    EXPECT_EQ(display(1).control, Control::software);
    service().setBrightness(0.4, 1);
    EXPECT_NEAR(gammaTop(1), 0.1 + 0.9 * 0.4, 1e-6);
}

TEST_F(DisplaysServiceTest, ExtraDimmingSplitsTheRangeAndOrdersTheTwoLevels) {
    start();
    service().setExtraDimming(true, 1);
    EXPECT_TRUE(display(1).extraDimming);
    EXPECT_TRUE(DisplayPreferences::shared().extraDimming.get().contains(display(1).key));
    service().setBrightness(0.1, 1);
    EXPECT_DOUBLE_EQ(*sim().display(1)->systemBrightness, 0.0);
    EXPECT_NEAR(gammaTop(1), 0.46, 1e-6);
    EXPECT_NEAR(*service().softwareLevel(1), 0.4, 1e-12);
    service().setBrightness(0.625, 1);
    EXPECT_DOUBLE_EQ(*sim().display(1)->systemBrightness, 0.5);
    EXPECT_NEAR(gammaTop(1), 1.0, 1e-6);
    EXPECT_FALSE(DisplayPreferences::shared().dimLevel(display(1).key));

    service().setBrightness(0.1, 1);
    service().setExtraDimming(false, 1);
    EXPECT_FALSE(display(1).extraDimming);
    EXPECT_NEAR(gammaTop(1), 1.0, 1e-6);  // the dim is gone at once
    EXPECT_DOUBLE_EQ(display(1).brightness, 0.0);
}

TEST_F(DisplaysServiceTest, ADisplayThatNeverAnswersIsWrittenBlindAndRemembered) {
    sim().update(2, [](Platform::SimDisplay& d) { d.ddc->replies = false; });
    start();
    EXPECT_EQ(display(2).control, Control::ddcWriteOnly);
    EXPECT_DOUBLE_EQ(display(2).brightness, 0.5);
    EXPECT_TRUE(DisplayPreferences::shared().writeOnlyList().contains(display(2).key));
    service().setBrightness(0.8, 2);
    EXPECT_EQ(brightnessWrites(), (std::vector<uint16_t>{80}));
    EXPECT_EQ(DisplayPreferences::shared().writeOnlyLevel(display(2).key), 0.8);
    // A display without DDC at all, and a machine without DDC, dim in software.
    service().setEnabled(false);
    sim().ddcAvailable = false;
    start();
    EXPECT_EQ(display(2).control, Control::software);
}

TEST_F(DisplaysServiceTest, KeyStepsAndTargets) {
    start();
    EXPECT_EQ(service().keyTargets(DisplayPreferences::KeyTarget::all), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(service().keyTargets(DisplayPreferences::KeyTarget::pointer), (std::vector<uint32_t>{1}));
    // The pointer's display, from the displays' geometry.
    sim().pointer = QPoint(2000, 300);
    EXPECT_EQ(service().keyTargets(DisplayPreferences::KeyTarget::pointer), (std::vector<uint32_t>{2}));
    sim().pointer = QPoint(100, 900);
    EXPECT_EQ(service().keyTargets(DisplayPreferences::KeyTarget::pointer), (std::vector<uint32_t>{1}));
    EXPECT_EQ(service().step({1, 2}, true, 0.0625), 0.75);  // 0.7 snaps up to the grid
    EXPECT_DOUBLE_EQ(display(2).brightness, 0.5);
    EXPECT_FALSE(service().step({99}, true, 0.0625));
}

TEST_F(DisplaysServiceTest, TearDownUndoesEveryDimAndALateProbeChangesNothing) {
    sim().update(1, [](Platform::SimDisplay& d) { d.systemBrightness.reset(); });
    start();
    service().setBrightness(0.2, 1);
    EXPECT_LT(gammaTop(1), 0.5);
    service().rebuild(DisplaysService::Rebuild::reprobe);  // the external display is probed again
    service().tearDown();
    EXPECT_NEAR(gammaTop(1), 1.0, 1e-6);
    EXPECT_TRUE(service().displays().empty());
    DDCEngine::shared().drain();
    QCoreApplication::processEvents();
    EXPECT_TRUE(service().displays().empty());
}

TEST_F(DisplaysServiceTest, ANewWayToDimKeepsEachMonitorsControlAndLevel) {
    // A compositor that comes or goes changes only the software way: the monitor on DDC is
    // not probed again (it would show "checking" and undimmed meanwhile).
    sim().update(1, [](Platform::SimDisplay& d) { d.systemBrightness.reset(); });
    start();
    service().setBrightness(0.2, 1);
    const double dimmed = gammaTop(1);
    ASSERT_LT(dimmed, 0.5);
    ASSERT_EQ(display(2).control, Control::ddc);
    service().rebuild(DisplaysService::Rebuild::again);
    EXPECT_EQ(display(2).control, Control::ddc);
    EXPECT_NEAR(gammaTop(1), dimmed, 1e-6);
    EXPECT_NEAR(display(1).brightness, 0.2, 1e-6);
    service().rebuild(DisplaysService::Rebuild::reprobe);
    EXPECT_EQ(display(2).control, Control::checking);
}

TEST_F(DisplaysServiceTest, ModuleSwitchesTheServicesFromTheFeatureSet) {
    sim().extraBrightness = true;
    FeatureStore features(defaults());
    for (FeatureID id : FeatureCatalog::allFeatures()) features.set(id, false);
    features.set(FeatureID::extraBrightness, true);
    DisplaysModule module;
    module.apply(features);
    EXPECT_FALSE(service().isRunning());
    EXPECT_TRUE(ExtraBrightnessService::shared().featureOn);
    EXPECT_EQ(ExtraBrightnessService::shared().statusText(), QStringLiteral("Off"));
    ExtraBrightnessService::shared().setOn(true);
    EXPECT_EQ(ExtraBrightnessService::shared().statusText(), QStringLiteral("Starting…"));

    features.set(FeatureID::displays, true);
    module.apply(features);
    EXPECT_TRUE(service().isRunning());
    module.shutdown();
    EXPECT_TRUE(service().displays().empty());
    EXPECT_EQ(ExtraBrightnessService::shared().statusText(), QStringLiteral("Off"));
}

TEST_F(DisplaysServiceTest, KeyboardBacklightClampsAndDegrades) {
    KeyboardBacklightControl& k = KeyboardBacklightControl::shared();
    k.prepare();
    ASSERT_TRUE(k.isAvailable());
    EXPECT_DOUBLE_EQ(k.level(), 0.5);
    k.setLevel(1.4);
    EXPECT_DOUBLE_EQ(*sim().keyboardLevel, 1.0);
    k.setLevel(-1);
    EXPECT_DOUBLE_EQ(k.level(), 0.0);
    EXPECT_DOUBLE_EQ(k.lastLit(), 1.0);
    // A refused write shows what the keyboard really has.
    sim().refuseKeyboardWrites = true;
    k.setLevel(0.8);
    EXPECT_DOUBLE_EQ(k.level(), 0.0);
    // The system changed the light: it shows at the next prepare.
    sim().keyboardLevel = 0.3;
    k.prepare();
    EXPECT_DOUBLE_EQ(k.level(), 0.3);
}

TEST_F(DisplaysServiceTest, AMachineWithoutKeyboardBacklightOffersNone) {
    sim().keyboardLevel.reset();
    KeyboardBacklightControl& k = KeyboardBacklightControl::shared();
    k.prepare();
    EXPECT_FALSE(k.isAvailable());
    k.setLevel(0.5);
    EXPECT_DOUBLE_EQ(k.level(), 0.0);
    EXPECT_EQ(sim().keyboardWrites, 0);
}

TEST_F(DisplaysServiceTest, TwoIdenticalMonitorsEachComeBackFromOff) {
    // Two monitors of one model without serial numbers share a fingerprint; only the connector tells them
    // apart.
    std::vector<Platform::SimDisplay> list = sim().displays();
    Platform::SimDisplay twin = list.back();
    twin.ddc.reset();
    twin.description.id = 9;
    twin.description.location = QStringLiteral("DP-2");
    twin.description.bounds.translate(2000, 0);
    list.back().description.serial = 0;
    twin.description.serial = 0;
    list.push_back(twin);
    sim().setDisplays(list);
    start();
    const uint32_t first = list[1].description.id;
    ASSERT_EQ(display(first).fingerprint, display(9).fingerprint);

    service().turnOff(first);
    service().turnOff(9);
    EXPECT_EQ(DisplayPreferences::shared().turnedOffDisplays().size(), 2u);
    service().rebuild(DisplaysService::Rebuild::reprobe);
    EXPECT_TRUE(display(first).isOff);
    EXPECT_TRUE(display(9).isOff);
    EXPECT_EQ(service().drawable().size(), 1u);

    // The last display with a picture is never switched off.
    service().turnOff(service().drawable().front());
    EXPECT_EQ(service().drawable().size(), 1u);

    // Stopping brings both back, not only the one the record happened to name.
    service().setEnabled(false);
    for (const Platform::SimDisplay& d : sim().displays())
        EXPECT_TRUE(d.description.isActive) << d.description.id;
    EXPECT_TRUE(DisplayPreferences::shared().turnedOffDisplays().empty());
}

TEST_F(DisplaysServiceTest, TwinMonitorsDimmedInSoftwareEachGetTheirOwnRampBack) {
    // One model without serial numbers on two connectors, each with a ramp of its own.
    std::vector<Platform::SimDisplay> list = sim().displays();
    list.back().ddc.reset();
    list.back().description.serial = 0;
    Platform::SimDisplay twin = list.back();
    twin.description.id = 9;
    twin.description.location = QStringLiteral("DP-2");
    twin.description.bounds.translate(2000, 0);
    for (float& v : twin.gamma->red) v *= 0.8f;
    list.push_back(twin);
    sim().setDisplays(list);
    sim().ddcAvailable = false;
    start();
    const uint32_t first = list[1].description.id;
    ASSERT_EQ(display(first).fingerprint, display(9).fingerprint);
    const Platform::GammaTable firstRamp = *sim().display(first)->gamma, twinRamp = *twin.gamma;

    service().setBrightness(0.5, first);
    service().setBrightness(0.5, 9);
    EXPECT_NEAR(gammaTop(9), 0.8 * 0.55, 1e-6);
    service().setBrightness(1, first);
    service().setBrightness(1, 9);
    EXPECT_EQ(*sim().display(first)->gamma, firstRamp);
    EXPECT_EQ(*sim().display(9)->gamma, twinRamp);
}

TEST_F(DisplaysServiceTest, TheOverlayStyleWithoutACompositorDimsWithTheCurve) {
    sim().update(1, [](Platform::SimDisplay& d) { d.systemBrightness.reset(); });
    sim().overlayBlends = false;
    DisplayPreferences::shared().dimmingStyle.set(QStringLiteral("overlay"));
    start();
    service().setBrightness(0.5, 1);
    // Nothing blends a cover here, so the dim must not silently go away.
    EXPECT_NEAR(gammaTop(1), 0.55, 1e-6);
    EXPECT_EQ(SoftwareDimmer::shared().dims().count(1), 1u);
    // Switching styles keeps the display dimmed.
    DisplayPreferences::shared().dimmingStyle.set(QStringLiteral("gamma"));
    SoftwareDimmer::shared().reapply();
    EXPECT_NEAR(gammaTop(1), 0.55, 1e-6);
}

TEST_F(DisplaysServiceTest, AfterWakeTurnedOffDisplaysGoOffAgainAndSwappedOnesAreForgotten) {
    start();
    service().setWakeDelayForTesting(0);
    ASSERT_EQ(service().drawable().size(), 2u);
    service().turnOff(2);
    ASSERT_FALSE(sim().display(2)->description.isActive);

    // Asleep, screen changes wait; waking switched the output back on.
    Q_EMIT machine().workspace().willSleep();
    sim().update(2, [](Platform::SimDisplay& d) { d.description.isActive = true; });
    Q_EMIT machine().workspace().screensDidWake();
    Q_EMIT machine().workspace().didWake();
    ASSERT_TRUE(test::waitUntil([&] { return !sim().display(2)->description.isActive; }));
    EXPECT_EQ(DisplayPreferences::shared().turnedOffDisplays().size(), 1u);
    settle();
    EXPECT_TRUE(display(2).isOff);

    // Another monitor on the same connector is not this record's to switch.
    Q_EMIT machine().workspace().willSleep();
    sim().update(2, [](Platform::SimDisplay& d) {
        d.description.isActive = true;
        d.description.serial += 1;
    });
    Q_EMIT machine().workspace().didWake();
    ASSERT_TRUE(test::waitUntil([&] { return DisplayPreferences::shared().turnedOffDisplays().empty(); }));
    EXPECT_TRUE(sim().display(2)->description.isActive);
}

TEST_F(DisplaysServiceTest, BrightnessKeysStepTheTargetAndLeaveModifiedPressesAlone) {
    using K = BrightnessKeyHandler;
    start();
    Platform::SimHotKeys& keys = machine().hotKeys();
    BrightnessKeyHandler& handler = BrightnessKeyHandler::shared();
    handler.setEnabled(true);
    // Up and down of the brightness keys and of F15/F14; plain, Shift and Alt+Shift.
    EXPECT_EQ(keys.registrations().size(), 12u);

    struct Case {
        uint32_t key, modifiers;
        bool taken;
        double level;
    };
    // The half step (1/32) by default; Alt+Shift steps by 1/64; 0.7 snaps to the grid first.
    const Case cases[] = {
        {K::kUp, 0, true, 0.71875},
        {K::kUp, K::kShift, true, 0.75},
        {K::kDown, K::kShift | K::kOption, true, 0.734375},
        {K::kF14, 0, true, 0.71875},
        {K::kF15, 0, true, 0.75},
        {K::kUp, K::kControl, false, 0.75},
        {K::kUp, K::kOption, false, 0.75},
        {K::kUp, K::kCommand, false, 0.75},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keys.press(c.key, c.modifiers), c.taken) << c.key << " " << c.modifiers;
        EXPECT_DOUBLE_EQ(display(1).brightness, c.level) << c.key << " " << c.modifiers;
    }
    // The pointer's display of two is named; the level shows in the capsule.
    EXPECT_EQ(BrightnessOSD::shared().title(), display(1).name);
    EXPECT_DOUBLE_EQ(BrightnessOSD::shared().level(), 0.75);
    EXPECT_EQ(BrightnessOSD::shared().symbol(), QStringLiteral("sun.max.fill"));

    // Another user's session has the seat: the keys are theirs until this one is back.
    Q_EMIT machine().workspace().sessionDidResignActive();
    EXPECT_TRUE(keys.registrations().empty());
    Q_EMIT machine().workspace().sessionDidBecomeActive();
    EXPECT_EQ(keys.registrations().size(), 12u);
    handler.setEnabled(false);
    EXPECT_TRUE(keys.registrations().empty());
}

// The capsule and a message stand at one place: the one that comes last is the one shown, in
// either order, never one over the other.
TEST_F(DisplaysServiceTest, TheCapsuleAndAMessageTakeEachOthersPlace) {
    BrightnessOSD& osd = BrightnessOSD::shared();
    osd.hide();
    DisplayPreferences::shared().showsBrightnessHUD.set(true);
    HUD& hud = HUD::shared();
    hud.isEnabled = [] { return true; };
    hud.showsAsNotification = [] { return false; };
    const auto hudShown = [&] { return hud.panel() && hud.panel()->isVisible(); };

    HUD::show(QStringLiteral("Microphone muted"), QStringLiteral("mic.slash.fill"));
    ASSERT_TRUE(hudShown());
    osd.show(0.4, QStringLiteral("Brightness"), QStringLiteral("sun.min.fill"), nullptr);
    EXPECT_TRUE(osd.isVisible());
    EXPECT_FALSE(hudShown()) << "the capsule came over the message";

    HUD::show(QStringLiteral("Microphone on"), QStringLiteral("mic.fill"));
    EXPECT_TRUE(hudShown());
    EXPECT_FALSE(osd.isVisible()) << "the message came over the capsule";
    // Neither comes back on its own once replaced.
    EXPECT_TRUE(test::waitUntil([&] { return !hudShown(); }, 6000));
    EXPECT_FALSE(osd.isVisible());
}

TEST_F(DisplaysServiceTest, TheCapsuleShowsOnlyWhenWantedAndAPressDuringTheFadeKeepsIt) {
    BrightnessOSD& osd = BrightnessOSD::shared();
    osd.hide();
    DisplayPreferences::shared().showsBrightnessHUD.set(false);
    osd.show(0.5, QStringLiteral("Brightness"), QStringLiteral("sun.max.fill"), nullptr);
    EXPECT_FALSE(osd.isVisible());

    DisplayPreferences::shared().showsBrightnessHUD.set(true);
    osd.show(0.01, QStringLiteral("Brightness"), QStringLiteral("sun.min.fill"), nullptr);
    EXPECT_TRUE(osd.isVisible());
    EXPECT_EQ(BrightnessSegments::fills(0.01, 16).front(), 0.25);
    // Shown for 1.1 s after the last press, then faded out; a press during the fade takes over.
    ASSERT_TRUE(test::waitUntil([&] { return osd.windowOpacity() < 1; }, 3000));
    osd.show(0.5, QStringLiteral("Brightness"), QStringLiteral("sun.max.fill"), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return osd.windowOpacity() >= 1; }, 3000));
    EXPECT_TRUE(osd.isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return !osd.isVisible(); }, 4000));
}

TEST_F(DisplaysServiceTest, ABlackGammaTableIsNeverTakenAsTheDisplaysOwn) {
    // A server that never set its ramp reads all zero; put back, it would black the screen out.
    sim().update(1, [](Platform::SimDisplay& d) {
        d.systemBrightness.reset();
        for (auto* c : {&d.gamma->red, &d.gamma->green, &d.gamma->blue})
            std::fill(c->begin(), c->end(), 0.0f);
    });
    start();
    service().setBrightness(0.5, 1);
    EXPECT_NEAR(gammaTop(1), 0.55, 1e-6) << "dimmed from the black table";
    service().setBrightness(1, 1);
    EXPECT_EQ(*sim().display(1)->gamma,
              Platform::GammaTable::identity(int(sim().display(1)->gamma->red.size())));
}

TEST_F(DisplaysServiceTest, ACurveDimThatBecomesACoverKeepsTheCurveUntilTheCoverIsDrawn) {
    sim().update(1, [](Platform::SimDisplay& d) { d.systemBrightness.reset(); });
    sim().overlayBlends = true;
    sim().showsOnPrimaryScreen = true;
    start();
    SoftwareDimmer& dimmer = SoftwareDimmer::shared();
    for (const bool undimBeforeDrawn : {false, true}) {
        SCOPED_TRACE(undimBeforeDrawn ? "undimmed at once" : "left to settle");
        DisplayPreferences::shared().dimmingStyle.set(QStringLiteral("gamma"));
        dimmer.reapply();
        service().setBrightness(0.5, 1);
        ASSERT_NEAR(gammaTop(1), 0.55, 1e-6);

        DisplayPreferences::shared().dimmingStyle.set(QStringLiteral("overlay"));
        dimmer.reapply();
        ASSERT_TRUE(dimmer.dims().at(1).overlay);
        // The screen is never undimmed between the two ways.
        EXPECT_NEAR(gammaTop(1), 0.55, 1e-6) << "the curve went back before the cover was drawn";
        if (undimBeforeDrawn) {
            service().setBrightness(1, 1);
            EXPECT_FLOAT_EQ(gammaTop(1), 1) << "the undim waited for the cover";
            EXPECT_TRUE(dimmer.dims().empty());
        } else {
            EXPECT_TRUE(test::waitUntil([&] { return gammaTop(1) == 1; })) << "the curve never went back";
            EXPECT_NEAR(dimmer.dims().at(1).overlay->opacity(), 0.45, 1e-9);
            service().setBrightness(1, 1);
        }
    }
}
