#include "Core/DefaultsStore.h"
#include "Design/TextLabel.h"
#include "Features/Mixer/OutputMicSettings.h"
#include "Features/Sound/MicrophoneTools.h"
#include "Features/Sound/OutputChoice.h"
#include "Features/Sound/OutputSwitcher.h"
#include "Platform/Audio/SimAudio.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"
#include "support/QuillmarTest.h"

#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>

using namespace quillmar;
using namespace quillmar::Platform;

namespace {

using Uids = std::vector<QString>;
using UidSet = std::set<QString>;

TEST(OutputChoiceTest, CycleStepsThroughAvailableEntriesOnce) {
    struct Case {
        std::optional<QString> current;
        Uids order;
        UidSet available;
        std::optional<QString> next;
    };
    const Uids abac{"A", "B", "A", "C"};
    for (const Case& c : {Case{"C", abac, {"A", "C"}, "A"}, Case{"B", abac, {"A", "C"}, "A"},
                          Case{"A", abac, {"A", "C"}, "C"}, Case{std::nullopt, abac, {"B", "C"}, "B"},
                          Case{"A", abac, {}, std::nullopt}, Case{"A", {"A"}, {"A"}, "A"}})
        EXPECT_EQ(OutputCycle::next(c.current, c.order, c.available), c.next)
            << c.current.value_or("-").toStdString();
}

TEST(OutputChoiceTest, PriorityPrefersTheFirstAvailableAndSeedsByKind) {
    EXPECT_EQ(DevicePriority::preferred({"A", "B"}, {"C", "B"}), QStringLiteral("B"));
    EXPECT_EQ(DevicePriority::preferred({"A", "B"}, {"C"}), std::nullopt);
    const std::vector<DevicePriority::SeedRecord> records{
        {"speakers", true, false}, {"usb", false, false}, {"loop", false, true}, {"hdmi", false, false}};
    EXPECT_EQ(DevicePriority::seed(records, QStringLiteral("hdmi")),
              (Uids{"hdmi", "speakers", "usb", "loop"}));
    EXPECT_EQ(DevicePriority::seed(records, std::nullopt), (Uids{"speakers", "usb", "hdmi", "loop"}));
}

TEST(OutputChoiceTest, GuardLowersOnlyWhenPersonalOutputFallsBackToSpeakers) {
    using S = DisconnectGuard::Snapshot;
    struct Case {
        S previous, current;
        std::optional<QString> lowered;
        bool lower;
    };
    const S podsOn{"pods", {"pods"}};
    for (const Case& c :
         {Case{podsOn, S{"spk", {}}, std::nullopt, true}, Case{podsOn, S{"spk", {}}, "spk", false},
          Case{podsOn, S{"spk", {}}, "gone", true}, Case{podsOn, S{"cans", {"cans"}}, std::nullopt, false},
          Case{S{std::nullopt, {"pods"}}, S{"spk", {}}, std::nullopt, false},
          Case{podsOn, S{std::nullopt, {}}, std::nullopt, false},
          // Headphones pulled from the jack: the same device stops being personal.
          Case{S{"builtin", {"builtin"}}, S{"builtin", {}}, std::nullopt, true},
          Case{S{"spk", {"pods"}}, S{"spk", {"pods"}}, std::nullopt, false}})
        EXPECT_EQ(DisconnectGuard::shouldLower(c.previous, c.current, c.lowered), c.lower)
            << c.previous.defaultUID.value_or("-").toStdString() << " -> "
            << c.current.defaultUID.value_or("-").toStdString();
}

/// Speakers (built in), headphones (personal) and an HDMI display; a virtual
/// loopback can be plugged in.
class OutputSwitcherTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        using namespace AudioTransport;
        speakers = SimAudioDevice::make(1, "spk", "Speakers", builtIn, 2, 0, false, 0.8f);
        headphones = SimAudioDevice::make(2, "cans", "Studio Headphones", usb, 2, 0, true, 0.5f);
        hdmi = SimAudioDevice::make(3, "hdmi", "Display", AudioTransport::hdmi, 2, 0, false, 1.0f);
        loop = SimAudioDevice::make(4, "loop", "Loopback", virtualDevice, 2, 0, false, 1.0f);
        audio().setDevices({speakers, headphones, hdmi});
        audio().setDefaultOutput(1);
    }
    SimAudioState& audio() { return *machine().audio; }
    std::unique_ptr<OutputSwitcher> started() {
        auto s = std::make_unique<OutputSwitcher>(nullptr, &defaults());
        s->setClock([this] { return now; });
        s->start();
        EXPECT_TRUE(test::waitUntil([&] { return s->outputs().size() == audio().devices().size(); }));
        return s;
    }
    void setDevices(std::vector<SimAudioDevice> list, uint32_t defaultOutput) {
        audio().setDevices(std::move(list));
        audio().setDefaultOutput(defaultOutput);
    }
    SimAudioDevice speakers, headphones, hdmi, loop;
    double now = 100;
};

TEST_F(OutputSwitcherTest, SwitchActionFollowsTheCycleAndRemembersItsRequest) {
    auto s = started();
    QSignalSpy notices(s.get(), &OutputSwitcher::notice);
    audio().failWrites = true;  // the system has not taken the first switch yet
    s->switchToNext();
    s->drain();
    s->switchToNext();  // within 2 s: from the output just asked for
    ASSERT_TRUE(test::waitUntil([&] { return notices.size() >= 4; }));
    EXPECT_EQ(notices[0][2].toString(), u"Studio Headphones");
    EXPECT_EQ(notices[1][2].toString(), u"Display");
    EXPECT_EQ(notices[2][0].toString(), u"Couldn't switch output");
    EXPECT_EQ(notices[3][0].toString(), u"Couldn't switch output");
    audio().failWrites = false;
    now += 3;  // the request is forgotten: from the real default again
    s->switchToNext();
    s->drain();
    EXPECT_EQ(notices.last()[2].toString(), u"Studio Headphones");
    EXPECT_EQ(audio().defaultOutput(), 2u);
    ASSERT_TRUE(test::waitUntil([&] { return s->defaultOutputUID() == u"cans"; }));

    // A default outside the cycle goes to the first connected entry; a cycle of one
    // connected output then names it and switches nothing.
    s->setCycle({"gone", "spk"});
    s->switchToNext();
    s->drain();
    EXPECT_EQ(audio().defaultOutput(), 1u);
    ASSERT_TRUE(test::waitUntil([&] { return s->defaultOutputUID() == u"spk"; }));
    const int writes = audio().defaultOutputWrites;
    s->switchToNext();
    s->drain();
    EXPECT_EQ(notices.last()[2].toString(), u"Speakers");
    EXPECT_EQ(audio().defaultOutputWrites, writes);

    s->setCycle({"gone"});
    s->switchToNext();
    EXPECT_EQ(notices.last()[0].toString(), u"None of your outputs are connected");
    s->setCycle({});
    setDevices({}, 0);
    ASSERT_TRUE(test::waitUntil([&] { return s->outputs().empty(); }));
    s->switchToNext();
    EXPECT_EQ(notices.last()[0].toString(), u"No sound outputs");
    EXPECT_EQ(notices.last()[1].toString(), u"speaker.slash");

    // Without a sound server it says so, in the panel's words.
    setDevices({speakers}, 1);
    ASSERT_TRUE(test::waitUntil([&] { return s->outputs().size() == 1; }));
    audio().unavailable = u"No sound server is running"_s;
    setDevices({}, 0);
    ASSERT_TRUE(test::waitUntil([&] { return s->outputs().empty(); }));
    s->switchToNext();
    EXPECT_EQ(notices.last()[0].toString(), u"Couldn't switch output");
    EXPECT_EQ(notices.last()[2].toString(), u"No sound server is running");
}

TEST_F(OutputSwitcherTest, WakeRereadsWhatChangedUnheardAndOnlyWhileRunning) {
    // Listeners refused: only the wake tells the switcher that the outputs changed.
    audio().refuseListeners = true;
    auto s = started();
    auto& workspace = *Platform::services().workspace;
    setDevices({speakers, hdmi}, 3);
    s->drain();
    QCoreApplication::processEvents();
    ASSERT_EQ(s->outputs().size(), 3u);
    Q_EMIT workspace.didWake();
    ASSERT_TRUE(
        test::waitUntil([&] { return s->outputs().size() == 2 && s->defaultOutputUID() == u"hdmi"; }));

    s->stop();
    setDevices({speakers, headphones, hdmi}, 1);
    Q_EMIT workspace.didWake();
    s->drain();
    QCoreApplication::processEvents();
    EXPECT_EQ(s->outputs().size(), 2u);
    EXPECT_EQ(s->defaultOutputUID(), u"hdmi");
}

TEST_F(OutputSwitcherTest, UnpluggedHeadphonesLowerTheSpeakersAndReturningOnesRestoreThem) {
    struct Case {
        double level;
        float speakersBefore;
        QString title;
        float lowered;
        bool muted;
    };
    for (const Case& c : {Case{0.25, 0.1f, "Volume lowered to 25%", 0.25f, false},
                          Case{0.0, 0.8f, "Sound muted", 0.0f, true}}) {
        speakers.volume = c.speakersBefore;
        setDevices({speakers, headphones, hdmi}, 2);
        auto s = started();
        s->setDisconnectLevel(c.level);
        QSignalSpy notices(s.get(), &OutputSwitcher::notice);
        setDevices({speakers, hdmi}, 1);
        ASSERT_TRUE(test::waitUntil([&] { return notices.size() == 1; })) << c.level;
        EXPECT_EQ(notices[0][0].toString(), c.title);
        EXPECT_EQ(notices[0][1].toString(), u"headphones");
        EXPECT_EQ(notices[0][2].toString(), u"Studio Headphones disconnected");
        EXPECT_EQ(audio().volume(1), c.lowered);
        EXPECT_EQ(audio().muted(1), c.muted);
        const OutputSwitcher::LoweredRecord record{"spk", c.speakersBefore, float(c.level), c.muted};
        ASSERT_TRUE(test::waitUntil([&] { return s->lowered().has_value(); }));
        EXPECT_EQ(s->lowered(), record);
        EXPECT_EQ(OutputSwitcher::LoweredRecord::decode(*defaults().data("output.lowered")), record);

        auto back = audio().devices();
        back.push_back(headphones);
        setDevices(back, 2);
        ASSERT_TRUE(test::waitUntil([&] { return !s->lowered(); }));
        EXPECT_EQ(audio().volume(1), c.speakersBefore);
        EXPECT_EQ(audio().muted(1), false);
        EXPECT_FALSE(defaults().contains("output.lowered"));
        EXPECT_EQ(notices.size(), 1);
        s->stop();
    }
}

TEST_F(OutputSwitcherTest, ALevelChangedSinceTheDisconnectStaysAndQuitRestoresInTime) {
    setDevices({speakers, headphones}, 2);
    auto s = started();
    setDevices({speakers}, 1);
    ASSERT_TRUE(test::waitUntil([&] { return s->lowered().has_value(); }));
    audio().setVolume(1, 0.6f);  // the user turned them up
    s->stop();
    ASSERT_TRUE(test::waitUntil([&] { return !s->lowered(); }));
    EXPECT_EQ(audio().volume(1), 0.6f);

    // Quitting with the level still lowered puts it back before returning.
    setDevices({speakers, headphones}, 2);
    s->start();
    ASSERT_TRUE(test::waitUntil([&] { return s->defaultOutputUID() == u"cans"; }));
    setDevices({speakers}, 1);
    ASSERT_TRUE(test::waitUntil([&] { return s->lowered().has_value(); }));
    EXPECT_EQ(audio().volume(1), 0.25f);
    s->shutdown();
    EXPECT_FALSE(s->lowered());
    EXPECT_EQ(audio().volume(1), 0.8f);

    // Lowered speakers that are gone at quit keep their record for the next time they are there.
    setDevices({speakers, headphones, hdmi}, 2);
    ASSERT_TRUE(test::waitUntil([&] { return s->defaultOutputUID() == u"cans"; }));
    setDevices({speakers, hdmi}, 1);
    ASSERT_TRUE(test::waitUntil([&] { return s->lowered().has_value(); }));
    setDevices({hdmi}, 3);
    ASSERT_TRUE(test::waitUntil([&] { return s->outputs().size() == 1; }));
    s->shutdown();
    EXPECT_TRUE(s->lowered());
    EXPECT_TRUE(defaults().contains("output.lowered"));
}

TEST_F(OutputSwitcherTest, PriorityRanksNewcomersAndSwitchesOnlyToHigherOnes) {
    auto s = started();
    QSignalSpy notices(s.get(), &OutputSwitcher::notice);
    auto settle = [&](size_t count) {
        return test::waitUntil([&] { return s->outputs().size() == count && !s->isPriorityCheckPending(); });
    };
    s->setPriorityEnabled(true);
    EXPECT_EQ(s->priority(), (Uids{"spk", "cans", "hdmi"}));  // the default first
    s->setPriority({"hdmi", "spk", "cans"});
    setDevices({speakers, headphones}, 1);
    ASSERT_TRUE(settle(2));
    EXPECT_TRUE(notices.isEmpty());  // neither turning it on nor a departure switched

    setDevices({speakers, headphones, hdmi}, 1);  // a higher one connects
    ASSERT_TRUE(test::waitUntil([&] { return audio().defaultOutput() == 3; }));
    EXPECT_EQ(notices.last()[0].toString(), u"Sound output");
    EXPECT_EQ(notices.last()[2].toString(), u"Display");

    // Unranked newcomers are placed 2 s later, physical ones before the virtual ones,
    // and switch nothing.
    setDevices({speakers, headphones, hdmi, loop}, 3);
    ASSERT_TRUE(settle(4));
    now += 2.1;
    ASSERT_TRUE(test::waitUntil([&] { return s->priority() == Uids{"hdmi", "spk", "cans", "loop"}; }));
    auto usb = SimAudioDevice::make(5, "usb", "USB DAC", AudioTransport::usb, 2, 0, false, 1.0f);
    setDevices({speakers, headphones, hdmi, loop, usb}, 3);
    ASSERT_TRUE(settle(5));
    now += 2.1;
    ASSERT_TRUE(test::waitUntil([&] { return s->priority() == Uids{"hdmi", "spk", "cans", "usb", "loop"}; }));
    EXPECT_EQ(audio().defaultOutput(), 3u);

    // The default leaves and the system falls back to an output that cannot be
    // chosen: the most preferred available one takes over.
    auto fixed = SimAudioDevice::make(9, "fixed", "Fixed", AudioTransport::usb, 2, 0, false, 1.0f, false);
    setDevices({speakers, headphones, loop, usb, fixed}, 9);
    EXPECT_TRUE(test::waitUntil([&] { return audio().defaultOutput() == 1; }));
}

TEST_F(OutputSwitcherTest, StoredValuesLoadClampedAndBadRecordsLeave) {
    defaults().set("output.disconnectLevel", 1.5);
    defaults().set("output.lowered", QByteArray("{\"deviceUID\":1}"));
    defaults().set("output.cycle", QVariantList{1, 2});
    defaults().set("output.names", QVariantMap{{"spk", "Old Speakers"}, {"x", 3}});
    {
        OutputSwitcher s(nullptr, &defaults());
        EXPECT_EQ(s.disconnectLevel(), 1.0);
        EXPECT_FALSE(s.lowered());
        EXPECT_FALSE(defaults().contains("output.lowered"));
        EXPECT_TRUE(s.cycle().empty());
        EXPECT_EQ(s.name("spk"), u"Unknown device");
        s.setDisconnectLevel(1.5);  // stored as given until the next launch
        EXPECT_EQ(defaults().doubleValue("output.disconnectLevel"), 1.5);
        s.toggleInCycle("a");
        s.toggleInCycle("b");
        s.toggleInCycle("a");
        s.toggleInCycle("a");
        EXPECT_EQ(s.cycle(), (Uids{"b", "a"}));
        EXPECT_EQ(defaults().stringArray("output.cycle"), (QStringList{"b", "a"}));
    }
    defaults().set("output.disconnectLevel", -1.0);
    auto s = started();
    EXPECT_EQ(s->disconnectLevel(), 0.0);
    setDevices({hdmi}, 3);
    ASSERT_TRUE(test::waitUntil([&] { return s->outputs().size() == 1; }));
    EXPECT_EQ(s->name("spk"), u"Speakers");  // seen once, gone now
    EXPECT_FALSE(s->isConnected("spk"));
}

TEST_F(OutputSwitcherTest, SettingsRowsMoveClampedAndShowWhatIsMissing) {
    struct Move {
        Uids list;
        QString uid;
        int by;
        Uids result;
    };
    for (const Move& m :
         {Move{{"a", "b", "c"}, "b", +1, {"a", "c", "b"}}, Move{{"a", "b", "c"}, "a", -1, {"a", "b", "c"}},
          Move{{"a", "b", "c"}, "a", +5, {"b", "c", "a"}}, Move{{"a", "b"}, "x", 1, {"a", "b"}}}) {
        Uids list = m.list;
        OutputMicSettings::moveEntry(list, m.uid, m.by);
        EXPECT_EQ(list, m.result) << m.uid.toStdString() << m.by;
    }
    EXPECT_EQ(OutputMicSettings::levelText(0), u"Mute");
    EXPECT_EQ(OutputMicSettings::levelText(0.05), u"5%");
    EXPECT_EQ(OutputMicSettings::levelText(1), u"100%");

    auto s = started();
    s->setCycle({"spk", "gone"});
    MicrophoneTools mic(nullptr, &defaults());
    OutputMicSettings page(*s, mic);
    auto rows = page.findChild<QWidget*>("output.cycle")->findChildren<QWidget*>("deviceOrderRow");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_FALSE(rows[0]->findChild<QToolButton*>("moveUp")->isEnabled());
    EXPECT_FALSE(rows[1]->findChild<QToolButton*>("moveDown")->isEnabled());
    EXPECT_TRUE(rows[1]->graphicsEffect());  // not connected: dimmed
    EXPECT_FALSE(rows[0]->graphicsEffect());
    QStringList texts;
    for (auto* label : rows[1]->findChildren<TextLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Unknown device") && texts.contains("Not connected"))
        << texts.join(',').toStdString();
    QMenu* add = page.findChild<QToolButton*>("output.add")->menu();
    QStringList addable;
    for (QAction* a : add->actions()) addable << a->text();
    EXPECT_EQ(addable, (QStringList{"Studio Headphones", "Display"}));
    add->actions().first()->trigger();
    EXPECT_EQ(s->cycle(), (Uids{"spk", "gone", "cans"}));
    rows = page.findChild<QWidget*>("output.cycle")->findChildren<QWidget*>("deviceOrderRow");
    rows[0]->findChild<QToolButton*>("moveDown")->click();
    EXPECT_EQ(s->cycle(), (Uids{"gone", "spk", "cans"}));
}

}  // namespace
