#include "Base/Json.h"
#include "Core/Preferences.h"
#include "Features/ColorPicker/ColorPicker.h"
#include "Platform/ScreenCapture/SimScreenCapture.h"
#include "support/QuillmarTest.h"

#include <QSignalSpy>

using namespace quillmar;

namespace {

class ColorPickerTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        m_preferences = std::make_unique<Preferences>(defaults());
    }
    void TearDown() override {
        m_preferences.reset();
        test::QuillmarTest::TearDown();
    }
    std::unique_ptr<ColorPicker> make() {
        return std::make_unique<ColorPicker>(defaults(), *m_preferences,
                                             [this](const QString& text) { m_clipboard = text; });
    }
    std::unique_ptr<Preferences> m_preferences;
    QString m_clipboard;
};

using F = ColorPicker::Format;

}  // namespace

TEST_F(ColorPickerTest, FormatsASample) {
    struct Case {
        double r, g, b;
        F format;
        const char* text;
    };
    const Case cases[] = {
        {1, 0.5, 0, F::hex, "#FF8000"},
        {1, 0.5, 0, F::rgb, "rgb(255, 128, 0)"},
        {1, 0.5, 0, F::swiftUI, "Color(red: 1.000, green: 0.500, blue: 0.000)"},
        {1, 0.5, 0, F::nsColor, "NSColor(srgbRed: 1.000, green: 0.500, blue: 0.000, alpha: 1)"},
        {1, 0, 0, F::hsl, "hsl(0, 100%, 50%)"},
        {1, 1, 1, F::hsl, "hsl(0, 0%, 100%)"},
        {0.5, 0.5, 0.5, F::hsl, "hsl(0, 0%, 50%)"},
        {1, 0, 0.0065, F::hsl, "hsl(360, 100%, 50%)"},
        {1, 1, 0, F::hsl, "hsl(60, 100%, 50%)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((ColorPicker::Sample{QString(), c.r, c.g, c.b}.string(c.format)), QString::fromUtf8(c.text))
            << c.text;
    }
}

TEST_F(ColorPickerTest, RecordKeepsTwelveDistinctColoursNewestFirstAndSavesThem) {
    auto picker = make();
    QSignalSpy notices(picker.get(), &ColorPicker::notice);
    for (int i = 0; i < 13; ++i) picker->record(ColorPicker::Sample::make(i / 255.0, 0, 0));
    ASSERT_EQ(picker->recent().size(), 12u);
    EXPECT_EQ(picker->recent().front().string(F::hex), u"#0C0000");
    EXPECT_EQ(picker->recent().back().string(F::hex), u"#010000");  // the oldest dropped
    EXPECT_EQ(m_clipboard, u"#0C0000");
    EXPECT_EQ(notices.last()[0].toString(), u"Copied #0C0000");
    EXPECT_EQ(notices.last()[1].toString(), u"eyedropper");

    // The same hex text moves to the front with its new id; the length stays.
    auto again = ColorPicker::Sample::make(5.2 / 255.0, 0, 0);
    picker->record(again);
    EXPECT_EQ(picker->recent().size(), 12u);
    EXPECT_EQ(picker->recent().front(), again);
    EXPECT_EQ(std::count_if(picker->recent().begin(), picker->recent().end(),
                            [](const auto& s) { return s.string(F::hex) == u"#050000"; }),
              1);

    // Stored as a JSON array newest first, read back by a new picker.
    auto json = parseJson(*defaults().data(ColorPicker::recentKey));
    ASSERT_TRUE(json && json->is_array());
    EXPECT_EQ((*json)[0]["id"].get<std::string>(), again.id.toStdString());
    EXPECT_EQ(make()->recent(), picker->recent());
}

TEST_F(ColorPickerTest, FormatFollowsThePreference) {
    auto picker = make();
    auto sample = ColorPicker::Sample::make(1, 0.5, 0);
    m_preferences->colorFormat.set(QStringLiteral("RGB"));  // not a raw value: hex
    EXPECT_EQ(picker->format(), F::hex);
    QSignalSpy changed(picker.get(), &ColorPicker::formatChanged);
    picker->setFormat(F::rgb);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(defaults().string(QStringLiteral("colorPicker.format")), QStringLiteral("rgb"));
    picker->copy(sample);
    EXPECT_EQ(m_clipboard, u"rgb(255, 128, 0)");
    EXPECT_EQ(ColorPicker::label(picker->format()), u"RGB");
}

TEST_F(ColorPickerTest, DamagedStoredListsLoseNothingReadable) {
    defaults().set(ColorPicker::recentKey,
                   QByteArray(R"([{"id":"A","red":1,"green":0,"blue":0},{"id":"B","red":"x"},)"
                              R"({"id":"C","red":0,"green":0,"blue":1}])"));
    auto picker = make();
    ASSERT_EQ(picker->recent().size(), 2u);
    EXPECT_EQ(picker->recent()[1].id, u"C");

    const QByteArray garbage("not json");
    defaults().set(ColorPicker::recentKey, garbage);
    auto fresh = make();
    EXPECT_TRUE(fresh->recent().empty());
    fresh->record(ColorPicker::Sample::make(0, 1, 0));
    // The unreadable value is kept aside before the new list replaces it.
    EXPECT_EQ(defaults().data(ColorPicker::recentKey + QStringLiteral(".unreadable")), garbage);
    EXPECT_EQ(fresh->recent().size(), 1u);
}

TEST_F(ColorPickerTest, HandEditedStoredValuesAreClampedAndCutToTheLimit) {
    QByteArray list = R"([{"id":"BIG","red":1e300,"green":-5,"blue":0.5})";
    for (int i = 0; i < 20; ++i)
        list += QByteArray(R"(,{"id":"N)") + QByteArray::number(i) + R"(","red":0,"green":0,"blue":0})";
    list += "]";
    const auto recent = ColorPicker::decodeRecent(list);
    ASSERT_TRUE(recent);
    ASSERT_EQ(int(recent->size()), ColorPicker::recentLimit);
    // Out-of-range components would otherwise overflow the hex text.
    EXPECT_EQ(recent->front().string(F::hex), u"#FF0080");
    EXPECT_FALSE(ColorPicker::decodeRecent("{}"));
}

TEST_F(ColorPickerTest, APickedColourIsRecordedAndCopiedAndACancelLeavesEverything) {
    auto picker = make();
    QSignalSpy notices(picker.get(), &ColorPicker::notice);
    auto& sampler = machine().colorSampler();

    picker->pick();
    ASSERT_TRUE(sampler.isShowing());
    sampler.cancel();
    EXPECT_TRUE(picker->recent().empty());
    EXPECT_EQ(notices.count(), 0);
    EXPECT_FALSE(defaults().data(ColorPicker::recentKey));

    m_preferences->colorFormat.set(QStringLiteral("rgb"));
    picker->pick();
    sampler.choose(QColor::fromRgbF(1, 0.5, 0));
    ASSERT_EQ(picker->recent().size(), 1u);
    EXPECT_EQ(picker->recent().front().string(F::hex), QStringLiteral("#FF8000"));
    EXPECT_EQ(m_clipboard, QStringLiteral("rgb(255, 128, 0)"));
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.front().at(0).toString(), QStringLiteral("Copied rgb(255, 128, 0)"));
    EXPECT_EQ(notices.front().at(1).toString(), QStringLiteral("eyedropper"));
    EXPECT_TRUE(defaults().data(ColorPicker::recentKey));
    EXPECT_EQ(sampler.showCount(), 2);

    // A colour in another colour space is converted first; an invalid one is ignored.
    picker->handle(QColor::fromHsvF(0, 0, 1));
    EXPECT_EQ(picker->recent().front().string(F::hex), QStringLiteral("#FFFFFF"));
    picker->handle(QColor());
    EXPECT_EQ(picker->recent().size(), 2u);
}

TEST_F(ColorPickerTest, ASamplerThatCannotShowSaysWhyAndRecordsNothing) {
    // Unavailable on this desktop: the sampler is not even shown. Failing while it shows (its
    // still of the screen did not come): the sampler's reason.
    for (const bool unavailable : {true, false}) {
        SCOPED_TRACE(unavailable ? "unavailable" : "failing");
        auto& sampler = machine().colorSampler();
        sampler.setUnavailable(unavailable ? QStringLiteral("No stills here.") : QString());
        auto picker = make();
        QSignalSpy failures(picker.get(), &ColorPicker::failed);
        QSignalSpy notices(picker.get(), &ColorPicker::notice);
        const int shows = sampler.showCount();
        EXPECT_EQ(picker->unavailableReason(), unavailable ? QStringLiteral("No stills here.") : QString());
        picker->pick();
        if (unavailable) {
            EXPECT_EQ(sampler.showCount(), shows);
        } else {
            ASSERT_TRUE(sampler.isShowing());
            sampler.fail(QStringLiteral("The still did not come."));
        }
        ASSERT_EQ(failures.count(), 1);
        EXPECT_EQ(failures.front().at(0).toString(), u"Couldn't pick a color");
        EXPECT_EQ(failures.front().at(1).toString(),
                  unavailable ? u"No stills here." : u"The still did not come.");
        EXPECT_EQ(notices.count(), 0);
        EXPECT_TRUE(picker->recent().empty());
        EXPECT_TRUE(m_clipboard.isEmpty());
    }
}

TEST_F(ColorPickerTest, ASamplerAnsweringAfterThePickerIsGoneDoesNothing) {
    auto picker = make();
    picker->pick();
    picker.reset();
    machine().colorSampler().choose(Qt::red);
    EXPECT_FALSE(defaults().data(ColorPicker::recentKey));
}
