#include "Core/Preferences.h"
#include "Design/ModuleSlider.h"
#include "Design/PressableButton.h"
#include "Features/ColorPicker/ColorPicker.h"
#include "Features/Sound/AudioDevices.h"
#include "Panel/DeviceMenu.h"
#include "Panel/RecentColors.h"
#include "Panel/SoundModule.h"
#include "Platform/Audio/SimAudio.h"
#include "support/QuillmarTest.h"

#include <QMenu>
#include <QTest>
#include <QToolButton>

using namespace quillmar;

TEST(SoundModuleRules, LevelSymbolsAndShownLevel) {
    struct Case {
        double level;
        const char* symbol;
    };
    for (const Case& c : {Case{0, "speaker.slash.fill"},
                          {0.01, "speaker.wave.1.fill"},
                          {0.339, "speaker.wave.1.fill"},
                          {0.34, "speaker.wave.2.fill"},
                          {0.669, "speaker.wave.2.fill"},
                          {0.67, "speaker.wave.3.fill"},
                          {1, "speaker.wave.3.fill"}})
        EXPECT_EQ(SoundModule::levelSymbol(c.level), QString::fromUtf8(c.symbol)) << c.level;
    EXPECT_EQ(SoundModule::shownLevel(std::nullopt, true, 0.8), 0.0);
    EXPECT_EQ(SoundModule::shownLevel(std::nullopt, false, 0.8), 0.8);
    EXPECT_EQ(SoundModule::shownLevel(0.3, true, 0.8), 0.3);
}

namespace {

class RecentColorsTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        preferences = std::make_unique<Preferences>(defaults());
        picker = std::make_unique<ColorPicker>(defaults(), *preferences,
                                               [this](const QString& text) { copied << text; });
    }
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<ColorPicker> picker;
    QStringList copied;
};

}  // namespace

TEST_F(RecentColorsTest, ShowsTheNewestNineAndCopiesInTheChosenFormat) {
    for (int i = 0; i < 12; ++i) picker->record(ColorPicker::Sample::make(i / 12.0, 0.5, 1.0));
    copied.clear();
    RecentColors row(*picker);
    auto swatches = row.swatches();
    ASSERT_EQ(swatches.size(), 9u);
    EXPECT_EQ(swatches[0]->toolTip(), picker->recent()[0].string(ColorPicker::Format::hex));
    EXPECT_EQ(row.formatButton()->text(), QStringLiteral("HEX"));

    // Choosing RGB retitles the menu and every tooltip; the next click copies rgb text.
    QStringList items;
    for (QAction* a : row.formatButton()->menu()->actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{"HEX", "RGB", "HSL", "SwiftUI", "NSColor"}));
    row.formatButton()->menu()->actions()[1]->trigger();
    EXPECT_EQ(preferences->colorFormat.get(), QStringLiteral("rgb"));
    EXPECT_EQ(row.formatButton()->text(), QStringLiteral("RGB"));
    swatches = row.swatches();
    ASSERT_EQ(swatches.size(), 9u);
    const QString rgb = picker->recent()[3].string(ColorPicker::Format::rgb);
    EXPECT_EQ(swatches[3]->toolTip(), rgb);
    QTest::mouseClick(swatches[3], Qt::LeftButton);
    EXPECT_EQ(copied, QStringList{rgb});
}

TEST_F(RecentColorsTest, UnknownStoredFormatReadsAsHex) {
    preferences->colorFormat.set(QStringLiteral("cmyk"));
    picker->record(ColorPicker::Sample::make(1, 0, 0));
    RecentColors row(*picker);
    ASSERT_EQ(row.swatches().size(), 1u);
    EXPECT_EQ(row.formatButton()->text(), QStringLiteral("HEX"));
    EXPECT_EQ(row.swatches()[0]->toolTip(), QStringLiteral("#FF0000"));
}

namespace {

class SoundModuleTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        using namespace Platform;
        auto device = [](uint32_t id, const char* name, uint32_t transport, int out, int in, bool personal,
                         std::optional<float> volume) {
            return SimAudioDevice::make(id, QStringLiteral("uid-%1").arg(id), QString::fromUtf8(name),
                                        transport, out, in, personal, volume);
        };
        machine().audio->setDevices(
            {device(1, "Speakers", AudioTransport::builtIn, 2, 0, false, 0.5f),
             device(2, "Microphone", AudioTransport::builtIn, 0, 1, false, std::nullopt),
             device(3, "Headphones", AudioTransport::bluetooth, 2, 0, true, 0.2f)});
        machine().audio->setDefaultOutput(1);
        machine().audio->setDefaultInput(2);
        devices = std::make_unique<AudioDevices>();
    }
    void TearDown() override {
        devices.reset();
        QuillmarTest::TearDown();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            devices->drain();
            QCoreApplication::processEvents();
        }
    }
    std::unique_ptr<AudioDevices> devices;
};

}  // namespace

TEST_F(SoundModuleTest, MutedSliderSitsAtZeroAndDraggingUnmutes) {
    SoundModule module(*devices);
    module.show();
    settle();
    EXPECT_EQ(module.deviceMenu()->labelText(), QStringLiteral("Speakers"));
    EXPECT_EQ(module.muteText(), QStringLiteral("50%"));

    QTest::mouseClick(module.muteButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(devices->isMuted());
    EXPECT_EQ(module.muteText(), QStringLiteral("Muted"));
    EXPECT_EQ(module.muteButton()->toolTip(), QStringLiteral("Unmute"));
    EXPECT_EQ(module.slider()->value(), 0.0);
    EXPECT_EQ(module.slider()->currentSymbol(), QStringLiteral("speaker.slash.fill"));

    module.dragTo(0.4);
    module.endDrag();
    settle();
    EXPECT_FALSE(devices->isMuted());
    EXPECT_NEAR(devices->volume(), 0.4, 1e-6);
    EXPECT_EQ(module.muteText(), QStringLiteral("40%"));

    // Dragging to exactly 0 does not mute.
    module.dragTo(0);
    EXPECT_FALSE(devices->isMuted());
    EXPECT_EQ(module.muteText(), QStringLiteral("0%"));
    module.endDrag();
    settle();
}

TEST_F(SoundModuleTest, MenuListsDevicesWithTheirSymbolsAndSwitches) {
    DeviceMenu menu(*devices);
    devices->start();
    settle();
    QMenu* popup = menu.menu();
    QStringList sections, items, symbols;
    for (QAction* a : popup->actions()) {
        if (a->isSeparator()) {
            sections << a->text();
            continue;
        }
        items << a->text();
        symbols << a->data().toString();
    }
    EXPECT_EQ(sections, (QStringList{"Output", "Microphone"}));
    EXPECT_EQ(items, (QStringList{"Speakers", "Headphones", "Microphone"}));
    EXPECT_EQ(symbols, (QStringList{"checkmark", "headphones", "checkmark"}));
    // Choosing the microphone that is already the default asks again.
    const int before = machine().audio->defaultInputWrites;
    popup->actions().last()->trigger();
    settle();
    EXPECT_EQ(machine().audio->defaultInputWrites, before + 1);

    for (QAction* a : menu.menu()->actions())
        if (a->text() == QStringLiteral("Headphones")) a->trigger();
    settle();
    EXPECT_EQ(devices->defaultOutput(), 3u);
    EXPECT_EQ(menu.labelText(), QStringLiteral("Headphones"));
    EXPECT_EQ(menu.labelSymbol(), QStringLiteral("headphones"));

    machine().audio->setDevices({});
    settle();
    EXPECT_EQ(menu.labelText(), QStringLiteral("No output"));
    EXPECT_EQ(menu.labelSymbol(), QStringLiteral("speaker.slash"));
}
