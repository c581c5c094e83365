#include "Core/FeatureStore.h"
#include "Design/ModuleSlider.h"
#include "Design/PressableButton.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Design/ToggleCircle.h"
#include "Features/Displays/BrightnessOSD.h"
#include "Features/Displays/DDCEngine.h"
#include "Features/Displays/DisplayPreferences.h"
#include "Features/Displays/DisplaysPanelSection.h"
#include "Features/Displays/DisplaysService.h"
#include "Features/Displays/DisplaysSettingsPages.h"
#include "Features/Displays/ExtraBrightnessService.h"
#include "Features/Displays/KeyboardBacklightControl.h"
#include "Platform/Displays/SimDisplays.h"
#include "Platform/HotKeys/UnavailableHotKeys.h"
#include "Platform/Platform.h"
#include "Settings/SettingsEnvironment.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QComboBox>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

using namespace quillmar;
using Control = ManagedDisplay::Control;

TEST(DisplaysPanelRules, VisibilityNamesAndSymbols) {
    struct Case {
        bool displays, extra, supported, shown;
    };
    for (const Case& c : {Case{false, false, false, false},
                          {false, false, true, false},
                          {false, true, false, false},
                          {false, true, true, true},
                          {true, false, false, true},
                          {true, true, false, true}})
        EXPECT_EQ(DisplaysPanelSection::isShown(c.displays, c.extra, c.supported), c.shown)
            << c.displays << c.extra << c.supported;
    EXPECT_FALSE(DisplaysPanelSection::showsNames(1, false));
    EXPECT_TRUE(DisplaysPanelSection::showsNames(1, true));
    EXPECT_TRUE(DisplaysPanelSection::showsNames(2, false));
    EXPECT_FALSE(DisplaysPanelSection::showsNames(0, true));

    EXPECT_EQ(DisplaySliderRow::levelSymbol(0.3399), QStringLiteral("sun.min.fill"));
    EXPECT_EQ(DisplaySliderRow::levelSymbol(0.34), QStringLiteral("sun.max.fill"));
    EXPECT_EQ(KeyboardBacklightRow::levelSymbol(0), QStringLiteral("light.min"));
    EXPECT_EQ(KeyboardBacklightRow::levelSymbol(0.01), QStringLiteral("light.max"));
    ManagedDisplay d;
    d.name = QStringLiteral("Living Room TV");
    EXPECT_EQ(DisplaySliderRow::displaySymbol(d), QStringLiteral("tv"));
    d.isBuiltIn = true;
    EXPECT_EQ(DisplaySliderRow::displaySymbol(d), QStringLiteral("laptopcomputer"));
    d.control = Control::software;
    d.forcedSoftware = true;
    EXPECT_EQ(DisplaySliderRow::controlTooltip(d), QStringLiteral("Software dimming, by your choice"));
}

namespace {

class DisplaysPanelSectionTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        machine().displays->seedDemo();
        features = std::make_unique<FeatureStore>(defaults());
        for (FeatureID id : FeatureCatalog::allFeatures()) features->set(id, false);
    }
    void TearDown() override {
        DisplaysService::shared().setEnabled(false);
        DDCEngine::shared().drain();
        features.reset();
        QuillmarTest::TearDown();
    }
    /// The displays feature on, as the module would switch it, with the probes done.
    void enableDisplays() {
        features->set(FeatureID::displays, true);
        DisplaysService::shared().setEnabled(true);
        ASSERT_TRUE(test::waitUntil([] {
            DDCEngine::shared().drain();
            for (const ManagedDisplay& d : DisplaysService::shared().displays())
                if (d.control == Control::checking) return false;
            return true;
        }));
    }
    std::unique_ptr<DisplaysPanelSection> makeSection() {
        auto s = std::make_unique<DisplaysPanelSection>(*features, [this] { ++closes; });
        s->resize(340, 300);
        return s;
    }
    /// Shows the section and lets the layout show the rows it added.
    void show(DisplaysPanelSection& s) {
        s.show();
        QCoreApplication::processEvents();
    }
    std::unique_ptr<FeatureStore> features;
    int closes = 0;
};

}  // namespace

TEST_F(DisplaysPanelSectionTest, TakesNoSpaceWhileItsFeaturesAreOff) {
    // In a page, as the panel's home tab holds it.
    QWidget page;
    auto section = makeSection();
    section->setParent(&page);
    EXPECT_TRUE(section->isHidden());
    // Extra brightness alone shows nothing on a machine that lacks it.
    features->set(FeatureID::extraBrightness, true);
    EXPECT_TRUE(section->isHidden());
    features->set(FeatureID::displays, true);
    EXPECT_FALSE(section->isHidden());
    section->setParent(nullptr);
}

// Made with its feature on, before the page takes it, the section opens no window of its own:
// that window's layout held the section at its tallest, which the panel measured as its height.
TEST_F(DisplaysPanelSectionTest, OpensNoWindowOfItsOwnBeforeItIsPlaced) {
    features->set(FeatureID::displays, true);
    auto section = makeSection();
    EXPECT_FALSE(section->isVisible());
    EXPECT_FALSE(section->isHidden() && section->testAttribute(Qt::WA_WState_ExplicitShowHide))
        << "hidden for good: placed in a page it would not show";
    QWidget page;
    section->setParent(&page);
    page.show();
    EXPECT_TRUE(section->isVisible());
    section->setParent(nullptr);
}

TEST_F(DisplaysPanelSectionTest, ExtraBrightnessAloneShowsTheHeaderAndItsRow) {
    machine().displays->extraBrightness = true;
    features->set(FeatureID::extraBrightness, true);
    auto section = makeSection();
    show(*section);
    EXPECT_TRUE(section->isVisible());
    EXPECT_EQ(section->title(), QStringLiteral("Display"));
    EXPECT_TRUE(section->displayRows().empty());
    EXPECT_FALSE(section->lookingLabel()->isVisible());
    EXPECT_FALSE(section->keyboardRow()->isVisible());
    ExtraBrightnessRow* row = section->extraBrightnessRow();
    ASSERT_TRUE(row->isVisible());
    EXPECT_FALSE(row->levelRow()->isVisible());

    ExtraBrightnessService::shared().featureOn = true;
    QTest::mouseClick(row->toggleButton(), Qt::LeftButton);
    EXPECT_TRUE(DisplayPreferences::shared().extraBrightnessOn.get());
    EXPECT_TRUE(row->levelRow()->isVisible());
    EXPECT_TRUE(row->label()->circle()->isOn());
    // Dragging beyond the ends never stores a level outside 0...1.
    row->dragTo(1.3);
    EXPECT_DOUBLE_EQ(DisplayPreferences::shared().extraBrightnessLevel.get(), 1.0);
    EXPECT_TRUE(ExtraBrightnessService::shared().jumpsNextFrame());
    row->dragTo(-0.5);
    EXPECT_DOUBLE_EQ(DisplayPreferences::shared().extraBrightnessLevel.get(), 0.0);
}

TEST_F(DisplaysPanelSectionTest, OneRowPerDisplayWritingThroughTheService) {
    enableDisplays();
    auto section = makeSection();
    show(*section);
    EXPECT_EQ(section->title(), QStringLiteral("Displays"));
    std::vector<DisplaySliderRow*> rows = section->displayRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0]->caption()->isVisible());
    EXPECT_EQ(rows[0]->caption()->title(), QStringLiteral("Built-in Display"));
    EXPECT_EQ(rows[0]->caption()->symbol(), QStringLiteral("laptopcomputer"));
    EXPECT_FALSE(rows[0]->caption()->detail());
    EXPECT_EQ(rows[0]->toolTip(), QStringLiteral("System brightness"));
    EXPECT_EQ(rows[1]->toolTip(), QStringLiteral("Hardware brightness (DDC/CI)"));
    EXPECT_EQ(rows[1]->value()->text(), QStringLiteral("45%"));
    EXPECT_TRUE(section->keyboardRow()->isVisible());

    machine().displays->ddcWrites.clear();
    rows[1]->dragTo(0.505);
    EXPECT_EQ(rows[1]->value()->text(), QStringLiteral("51%"));
    DDCEngine::shared().drain();
    ASSERT_EQ(machine().displays->ddcWrites.size(), 1u);
    EXPECT_EQ(std::get<2>(machine().displays->ddcWrites[0]), 51);
    rows[1]->endDrag();
    EXPECT_DOUBLE_EQ(rows[1]->slider()->value(), 0.505);
    // The row stays the same widget across updates of the list.
    EXPECT_EQ(section->displayRows()[1], rows[1]);

    // A hardware display offers dimming below its lowest level; the menu item switches it.
    // Every display but the last one showing a picture can also be turned off from there.
    std::unique_ptr<QMenu> menu(rows[0]->makeMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_TRUE(menu->actions()[0]->text().startsWith(QStringLiteral("Turn off ")));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Dim below the lowest brightness"));
    menu->actions()[1]->trigger();
    EXPECT_TRUE(DisplaysService::shared().displays()[0].extraDimming);
}

TEST_F(DisplaysPanelSectionTest, CheckingAndSoftwareDisplaysAndTheKeyboardRow) {
    machine().displays->update(2, [](Platform::SimDisplay& d) { d.ddc->rejectsReads = true; });
    enableDisplays();
    auto section = makeSection();
    show(*section);
    DisplaySliderRow* external = section->displayRows()[1];
    EXPECT_EQ(external->caption()->detail(), QStringLiteral("Software"));
    EXPECT_EQ(external->toolTip(), QStringLiteral("Software dimming"));
    // A software display has no dimming choice, only turning it off.
    std::unique_ptr<QMenu> menu(external->makeMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_TRUE(menu->actions()[0]->text().startsWith(QStringLiteral("Turn off ")));

    // While a probe runs the slider is disabled.
    DisplaysService::shared().setForcedSoftware(false, 2);
    external = section->displayRows()[1];
    EXPECT_EQ(external->display().control, Control::checking);
    EXPECT_FALSE(external->slider()->isEnabled());
    EXPECT_EQ(external->caption()->detail(), QStringLiteral("Checking…"));
    EXPECT_EQ(external->toolTip(), QStringLiteral("Checking what this display supports…"));

    KeyboardBacklightRow* keyboard = section->keyboardRow();
    ASSERT_TRUE(keyboard->isVisible());
    EXPECT_EQ(keyboard->valueButton()->toolTip(), QStringLiteral("Turn the keyboard light off"));
    QTest::mouseClick(keyboard->valueButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(*machine().displays->keyboardLevel, 0.0);
    EXPECT_EQ(keyboard->slider()->currentSymbol(), QStringLiteral("light.min"));
    EXPECT_EQ(keyboard->valueButton()->toolTip(), QStringLiteral("Turn the keyboard light on"));
    QTest::mouseClick(keyboard->valueButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(*machine().displays->keyboardLevel, 0.5);  // back to the last lit level
    keyboard->dragTo(0.8);
    EXPECT_DOUBLE_EQ(*machine().displays->keyboardLevel, 0.8);
}

TEST_F(DisplaysPanelSectionTest, OneDisplayWithoutKeyboardShowsOnlyItsSlider) {
    machine().displays->setDisplays({machine().displays->displays()[0]});
    machine().displays->keyboardLevel.reset();
    enableDisplays();
    auto section = makeSection();
    show(*section);
    ASSERT_EQ(section->displayRows().size(), 1u);
    EXPECT_EQ(section->title(), QStringLiteral("Display"));
    EXPECT_FALSE(section->displayRows()[0]->caption()->isVisible());
    EXPECT_FALSE(section->keyboardRow()->isVisible());

    // A display that nothing can darken (no DDC, no gamma, no compositor for a cover) says why.
    machine().displays->ddcAvailable = false;
    machine().displays->overlayBlends = false;
    machine().displays->update(1, [](Platform::SimDisplay& d) {
        d.systemBrightness.reset();
        d.gamma.reset();
        d.description.isBuiltIn = false;
    });
    DisplaysService::shared().rebuild(DisplaysService::Rebuild::reprobe);
    EXPECT_TRUE(section->displayRows().empty());
    EXPECT_TRUE(section->lookingLabel()->isVisible());
    EXPECT_EQ(section->lookingLabel()->text(),
              QStringLiteral("This display can't be dimmed: it has no backlight or DDC control, and this "
                             "desktop can't darken the screen."));

    // An empty list says it is still looking.
    machine().displays->setDisplays({});
    DisplaysService::shared().rebuild(DisplaysService::Rebuild::reprobe);
    EXPECT_TRUE(section->lookingLabel()->isVisible());
    EXPECT_EQ(section->lookingLabel()->text(), QStringLiteral("Looking for displays…"));
    EXPECT_TRUE(section->displayRows().empty());
}

TEST_F(DisplaysPanelSectionTest, SettingsButtonClosesThePanelFirst) {
    enableDisplays();
    auto section = makeSection();
    EXPECT_EQ(section->settingsButton()->toolTip(), QStringLiteral("Display settings"));
    SettingsSelection opened;
    SettingsEnvironment env;
    env.openSettings = [&](const SettingsSelection& s) {
        EXPECT_EQ(closes, 1);
        opened = s;
    };
    SettingsEnvironment::Scope scope(env);
    section->openSettings();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(opened, SettingsSelection::module(QStringLiteral("displays")));
}

TEST_F(DisplaysPanelSectionTest, TheSettingsPageKeepsTheSliderADragIsOn) {
    enableDisplays();
    SettingsEnvironment env;
    env.features = features.get();
    SettingsEnvironment::Scope scope(env);
    DisplaysSettingsView page;
    page.show();
    auto sliderOf = [&](uint32_t id) -> QSlider* {
        for (QWidget* section : page.findChildren<QWidget*>(QStringLiteral("displaySection"))) {
            if (section->property("displayId").toUInt() == id && section->isVisibleTo(&page))
                return section->findChild<DisplayLevelSlider*>(QStringLiteral("displayBrightness"))->slider();
        }
        return nullptr;
    };
    QPointer<QSlider> slider = sliderOf(1);
    ASSERT_TRUE(slider);
    // A drag: every step announces the new level, and the same slider takes the next.
    slider->setSliderDown(true);
    for (int value : {600, 400, 200}) {
        slider->setValue(value);
        QCoreApplication::processEvents();
        ASSERT_TRUE(slider) << "the page deleted the slider under the drag";
        EXPECT_EQ(sliderOf(1), slider.data());
        EXPECT_NEAR(DisplaysService::shared().displays().front().brightness, value / 1000.0, 1e-9);
    }
    slider->setSliderDown(false);

    // A level set elsewhere shows in the kept slider; a change of the rows makes the section anew.
    DisplaysService::shared().setBrightness(0.9, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(slider->value(), 900);
    DisplaysService::shared().setExtraDimming(true, 1);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_NE(sliderOf(1), slider.data());
}

// Where no key reaches the app the brightness keys' switch is off, greyed and says why; where
// no display's color curve can be changed only the overlay dims, and no curve is promised.
// Both choices stay stored, and come back where the desktop offers them.
TEST_F(DisplaysPanelSectionTest, TheSettingsPageOffersOnlyWhatThisDesktopDoes) {
    DisplayPreferences::shared().keysEnabled.set(true);
    DisplayPreferences::shared().dimmingStyle.set(QStringLiteral("gamma"));
    enableDisplays();
    SettingsEnvironment env;
    env.features = features.get();
    SettingsEnvironment::Scope scope(env);
    const auto check = [&](bool keys, bool curve) {
        SCOPED_TRACE(testing::Message() << "keys " << keys << ", curve " << curve);
        DisplaysSettingsView page;
        auto* section = page.findChild<FormSection*>(QStringLiteral("brightnessKeysSection"));
        auto* handles = page.findChild<SwitchButton*>(QStringLiteral("keysEnabled"));
        auto* dimming = page.findChild<FormSection*>(QStringLiteral("dimmingSection"));
        ASSERT_TRUE(section && handles && dimming);
        EXPECT_EQ(handles->isEnabled(), keys);
        EXPECT_EQ(handles->isChecked(), keys);
        EXPECT_EQ(page.findChild<QComboBox*>(QStringLiteral("keyStep")) != nullptr, keys);
        EXPECT_EQ(section->footer().contains(QStringLiteral("Works with keyboards")), keys)
            << section->footer().toStdString();
        auto* style = page.findChild<QComboBox*>(QStringLiteral("dimmingStyle"));
        EXPECT_EQ(style != nullptr, curve);
        if (style) EXPECT_EQ(style->itemText(style->currentIndex()), QStringLiteral("Color curve"));
        EXPECT_EQ(dimming->footer().contains(QStringLiteral("screenshots look normal")), curve)
            << dimming->footer().toStdString();
        EXPECT_TRUE(DisplayPreferences::shared().keysEnabled.get());
        EXPECT_EQ(DisplayPreferences::shared().dimmingStyle.get(), QStringLiteral("gamma"));
    };
    check(true, true);

    const Platform::Services before = Platform::services();
    Platform::Services services = before;
    services.hotKeys = std::make_shared<Platform::UnavailableHotKeys>(QStringLiteral("No keys here."));
    Platform::install(services);
    std::vector<Platform::SimDisplay> displays = machine().displays->displays();
    for (Platform::SimDisplay& d : displays) d.gamma.reset();
    machine().displays->setDisplays(displays);
    check(false, false);
    {
        DisplaysSettingsView page;
        EXPECT_TRUE(page.findChild<FormSection*>(QStringLiteral("brightnessKeysSection"))
                        ->footer()
                        .contains(QStringLiteral("no brightness key reaches Quillmar")));
    }
    // Without an overlay the curve is the only way, and is offered all the same.
    machine().displays->overlayBlends = false;
    check(false, true);
    Platform::install(before);
}

TEST_F(DisplaysPanelSectionTest, AnOpenDimWithListStaysOpenWhileACompositorComesAndGoes) {
    enableDisplays();
    SettingsEnvironment env;
    env.features = features.get();
    SettingsEnvironment::Scope scope(env);
    DisplayPreferences::shared().dimmingStyle.set(QStringLiteral("overlay"));
    DisplaysSettingsView page;
    page.show();
    QPointer<QComboBox> picker = page.findChild<QComboBox*>(QStringLiteral("dimmingStyle"));
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->count(), 2);
    picker->showPopup();
    ASSERT_TRUE(picker->view()->isVisible());
    for (const bool composited : {false, true}) {
        machine().displays->overlayBlends = composited;
        Q_EMIT DisplaysService::shared().displaysChanged();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        ASSERT_TRUE(picker) << "the picker was made anew";
        EXPECT_TRUE(picker->view()->isVisible()) << "the open list closed";
        EXPECT_EQ(picker->count(), composited ? 2 : 1);
        EXPECT_EQ(picker->currentIndex(), composited ? 1 : 0);
        // The choice is kept for the compositor's return.
        EXPECT_EQ(DisplayPreferences::shared().dimmingStyle.get(), QStringLiteral("overlay"));
    }
    picker->hidePopup();
}

TEST_F(DisplaysPanelSectionTest, RendersInLightAndDark) {
    machine().displays->extraBrightness = true;
    features->set(FeatureID::extraBrightness, true);
    ExtraBrightnessService::shared().featureOn = true;
    ExtraBrightnessService::shared().setOn(true);
    enableDisplays();
    for (bool dark : {false, true}) {
        QWidget frame;
        test::paintAsPanel(frame, dark);
        auto* section = new DisplaysPanelSection(*features, {}, &frame);
        frame.resize(360, 400);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        QCoreApplication::processEvents();
        section->setGeometry(
            10, 10, 340,
            section->heightForWidth(340) > 0 ? section->heightForWidth(340) : section->sizeHint().height());
        frame.resize(360, section->height() + 20);
        QCoreApplication::processEvents();
        EXPECT_EQ(section->displayRows().size(), 2u);
        const QString file =
            test::outputDirectory() + (dark ? "/displays-section-dark.png" : "/displays-section-light.png");
        EXPECT_TRUE(frame.grab().save(file));
    }
    Theme::setDarkOverride(std::nullopt);
}

TEST_F(DisplaysPanelSectionTest, SettingsPagesAndCapsuleRenderInLightAndDark) {
    enableDisplays();
    for (bool dark : {false, true}) {
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        for (int which = 0; which < 2; ++which) {
            QWidget frame;
            test::paintAsPanel(frame, dark);
            auto* layout = new QVBoxLayout(&frame);
            QWidget* page = which == 0 ? static_cast<QWidget*>(new DisplaysSettingsView)
                                       : static_cast<QWidget*>(new BluetoothSleepSettingsView);
            layout->addWidget(page);
            frame.resize(620, which == 0 ? 1100 : 240);
            frame.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
            QCoreApplication::processEvents();
            const QString name =
                which == 0 ? QStringLiteral("/displays-settings") : QStringLiteral("/bluetooth-settings");
            EXPECT_TRUE(frame.grab().save(test::outputDirectory() + name + suffix));
        }
        // The capsule over a panel-coloured backdrop, as it floats over the desktop.
        QWidget backdrop;
        test::paintAsPanel(backdrop, dark);
        backdrop.resize(300, 76);
        backdrop.show();
        BrightnessOSD& osd = BrightnessOSD::shared();
        osd.show(0.4375, QStringLiteral("Brightness"), QStringLiteral("sun.min.fill"), nullptr);
        QPixmap shot = backdrop.grab();
        {
            QPainter p(&shot);
            osd.render(&p);
        }
        EXPECT_TRUE(shot.save(test::outputDirectory() + QStringLiteral("/brightness-osd") + suffix));
        osd.hide();
    }
    Theme::setDarkOverride(std::nullopt);
}
