#include "Core/DefaultsStore.h"
#include "Features/Sound/LatestValueWriter.h"
#include "Features/Sound/MicMuteSweep.h"
#include "Features/Sound/MicrophoneTools.h"
#include "Platform/Audio/SimAudio.h"
#include "support/QuillmarTest.h"

#include <QSignalSpy>

#include <future>

using namespace quillmar;
using namespace quillmar::Platform;
using namespace Qt::StringLiterals;

namespace {

/// Two microphones: "switch" has a mute switch, "level" only a volume; plus an output.
class MicrophoneTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        using namespace AudioTransport;
        SimAudioDevice withSwitch = SimAudioDevice::make(
            1, QStringLiteral("switch"), QStringLiteral("Desk Mic"), usb, 0, 1, false, std::nullopt);
        SimAudioDevice levelOnly = SimAudioDevice::make(
            2, QStringLiteral("level"), QStringLiteral("Camera Mic"), usb, 0, 1, false, std::nullopt);
        levelOnly.inputMuted.reset();
        levelOnly.inputVolume = 0.5f;
        SimAudioDevice speakers = SimAudioDevice::make(
            3, QStringLiteral("speakers"), QStringLiteral("Speakers"), builtIn, 2, 0, false, 0.5f);
        audio().setDevices({withSwitch, levelOnly, speakers});
        audio().setDefaultInput(1);
        m_sim = std::make_unique<SimAudio>(machine().audio);
    }
    SimAudioState& audio() { return *machine().audio; }
    std::unique_ptr<SimAudio> m_sim;
    SimAudio& sim() { return *m_sim; }
    void unplug(uint32_t id) {
        auto list = audio().devices();
        std::erase_if(list, [id](const SimAudioDevice& d) { return d.description.id == id; });
        audio().setDevices(list);
    }
};

TEST_F(MicrophoneTest, MuteClaimsWhatItChangedAndUnmuteRestoresExactlyThat) {
    MicMuteRecord record;
    EXPECT_FALSE(MicMuteSweep::mute(sim(), record));
    EXPECT_TRUE(record.muted);
    const std::map<QString, MicMuteRecord::Claim> expected{{QStringLiteral("switch"), {true, {}}},
                                                           {QStringLiteral("level"), {false, {{0, 0.5f}}}}};
    EXPECT_EQ(record.claims, expected);
    EXPECT_EQ(audio().inputMuted(1), true);
    EXPECT_EQ(audio().inputVolume(2), 0.0f);

    // Turned up in between: silenced again the same way, the first level kept.
    sim().setInputVolume(2, 0.9f);
    MicMuteSweep::mute(sim(), record);
    EXPECT_EQ(audio().inputVolume(2), 0.0f);
    EXPECT_EQ(record.claims, expected);

    MicMuteSweep::unmute(sim(), record, false);
    EXPECT_FALSE(record.muted);
    EXPECT_EQ(audio().inputMuted(1), false);
    EXPECT_EQ(audio().inputVolume(2), 0.5f);
    EXPECT_TRUE(record.claims->empty());
}

TEST_F(MicrophoneTest, SilentInputsAreLeftAloneAndNearSilentLevelsComeBackAudible) {
    struct Case {
        float recorded;
        float restored;
    };
    for (Case c : {Case{0.005f, MicMuteSweep::kReopenLevel}, Case{0.5f, 0.5f}}) {
        MicMuteRecord record{true, std::map<QString, MicMuteRecord::Claim>{
                                       {QStringLiteral("level"), {false, {{0, c.recorded}}}}}};
        sim().setInputVolume(2, 0);
        MicMuteSweep::unmute(sim(), record, false);
        EXPECT_EQ(audio().inputVolume(2), c.restored) << c.recorded;
    }

    // Muted by the user before: not claimed, so an unmute leaves it muted.
    sim().setInputMuted(1, true);
    MicMuteRecord record;
    MicMuteSweep::mute(sim(), record);
    EXPECT_FALSE(record.claims->contains(QStringLiteral("switch")));
    MicMuteSweep::unmute(sim(), record, false);
    EXPECT_EQ(audio().inputMuted(1), true);
}

TEST_F(MicrophoneTest, UnpluggedMicrophoneKeepsItsClaimUntilItReturns) {
    MicMuteRecord record;
    MicMuteSweep::mute(sim(), record);
    const auto devices = audio().devices();
    unplug(2);
    MicMuteSweep::unmute(sim(), record, false);
    ASSERT_EQ(record.claims->size(), 1u);
    EXPECT_TRUE(record.claims->contains(QStringLiteral("level")));

    audio().setDevices(devices);  // plugged in again, still at 0
    MicMuteSweep::releaseReturned(sim(), record);
    EXPECT_EQ(audio().inputVolume(2), 0.5f);
    EXPECT_TRUE(record.claims->empty());
}

TEST_F(MicrophoneTest, RecordsDecodeStrictlyAndRoundTrip) {
    MicMuteRecord record{
        true, std::map<QString, MicMuteRecord::Claim>{{QStringLiteral("a"), {false, {{0, 0.5f}, {1, 0.45f}}}},
                                                      {QStringLiteral("b"), {true, {}}}}};
    EXPECT_EQ(MicMuteRecord::decode(record.encode()), record);
    EXPECT_TRUE(record.encode().contains(R"("levels":[0,0.5,1,0.44999998807907104])") ||
                record.encode().contains(R"("levels":[0,0.5,1,0.45)"));
    EXPECT_EQ(MicMuteRecord::decode(R"({"muted":true})"), (MicMuteRecord{true, std::nullopt}));
    for (const char* bad : {"", "[]", R"({"claims":{}})", R"({"muted":1})",
                            R"({"muted":true,"claims":{"a":{"usedSwitch":true}}})",
                            R"({"muted":true,"claims":{"a":{"usedSwitch":false,"levels":[0]}}})",
                            R"({"muted":true,"claims":{"a":{"usedSwitch":false,"levels":["0",1]}}})"})
        EXPECT_FALSE(MicMuteRecord::decode(bad)) << bad;
}

TEST_F(MicrophoneTest, ToolsToggleTheMuteAnnounceItAndKeepItAcrossRelaunches) {
    {
        MicrophoneTools tools(nullptr, &defaults());
        QSignalSpy notices(&tools, &MicrophoneTools::notice);
        tools.start();
        ASSERT_TRUE(test::waitUntil([&] { return tools.inputs().size() == 2; }));
        EXPECT_EQ(tools.inputs()[0].name, u"Camera Mic");  // by name
        EXPECT_EQ(tools.defaultInputUID(), u"switch");
        tools.applyMute(true, true);
        ASSERT_TRUE(test::waitUntil([&] { return notices.size() == 1; }));
        EXPECT_EQ(notices[0][0].toString(), u"Microphone muted");
        EXPECT_EQ(notices[0][1].toString(), u"mic.slash.fill");
        EXPECT_EQ(audio().inputMuted(1), true);
    }
    // A relaunch after a crash: the record still says muted, and starting silences again.
    sim().setInputMuted(1, false);
    MicrophoneTools tools(nullptr, &defaults());
    EXPECT_TRUE(tools.isMicMuted());
    tools.start();
    ASSERT_TRUE(test::waitUntil([&] { return audio().inputMuted(1) == true; }));
    tools.stop();  // switching the feature off gives the microphones back
    tools.drain();
    EXPECT_EQ(audio().inputMuted(1), false);
    EXPECT_EQ(audio().inputVolume(2), 0.5f);
}

TEST_F(MicrophoneTest, AMuteThatTookNoEffectSaysWhyAndLeavesTheMicrophonesOn) {
    using namespace AudioTransport;
    SimAudioDevice stubborn =
        SimAudioDevice::make(4, u"stubborn"_s, u"Line In"_s, usb, 0, 1, false, std::nullopt);
    stubborn.inputMuted.reset();  // neither a switch nor a level to lower
    stubborn.inputVolume.reset();
    const SimAudioDevice speakers = audio().devices().back();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString detail;
    };
    const Case cases[] = {
        {"no sound server", [&] { audio().unavailable = u"The sound server isn't answering"_s; },
         u"The sound server isn't answering"_s},
        {"no input", [&] { audio().setDevices({speakers}); }, u"No microphone is connected"_s},
        {"inputs refuse",
         [&] {
             audio().setDevices({stubborn, speakers});
         },
         u"The microphones didn't accept the change"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        audio().unavailable.reset();
        c.arrange();
        MicrophoneTools tools(nullptr, &defaults());
        QSignalSpy notices(&tools, &MicrophoneTools::notice);
        tools.start();
        tools.applyMute(true, true);
        ASSERT_TRUE(test::waitUntil([&] { return notices.size() == 1; }));
        EXPECT_EQ(notices[0][0].toString(), u"Couldn't mute the microphone");
        EXPECT_EQ(notices[0][2].toString(), c.detail);
        EXPECT_FALSE(tools.isMicMuted());
        tools.stop();
        tools.drain();
    }
    // With one input that takes it and one that can't, the mute is partial and says so.
    audio().unavailable.reset();
    SimAudioDevice mic = SimAudioDevice::make(1, u"switch"_s, u"Desk Mic"_s, usb, 0, 1, false, std::nullopt);
    audio().setDevices({mic, stubborn, speakers});
    MicrophoneTools tools(nullptr, &defaults());
    QSignalSpy notices(&tools, &MicrophoneTools::notice);
    tools.start();
    tools.applyMute(true, true);
    ASSERT_TRUE(test::waitUntil([&] { return notices.size() == 1; }));
    EXPECT_EQ(notices[0][0].toString(), u"Microphone muted");
    EXPECT_EQ(notices[0][2].toString(), u"Some microphones couldn't be muted");
    EXPECT_TRUE(tools.isMicMuted());
    EXPECT_TRUE(tools.muteWasPartial());
    EXPECT_EQ(audio().inputMuted(1), true);
}

TEST_F(MicrophoneTest, AnUnreadableRecordOpensNothingAndIsKept) {
    sim().setInputMuted(1, true);  // muted by the user
    defaults().set(QStringLiteral("mic.muteRecord"), QByteArray("{not json"));
    MicrophoneTools tools(nullptr, &defaults());
    EXPECT_FALSE(tools.isMicMuted());
    EXPECT_EQ(defaults().data(QStringLiteral("mic.muteRecord.unreadable")), QByteArray("{not json"));
    tools.start();
    tools.applyMute(false, true);
    tools.drain();
    EXPECT_EQ(audio().inputMuted(1), true);
}

TEST_F(MicrophoneTest, LevelWritesWaitForTheNewestAndKeepTheirDevice) {
    SerialQueue queue(QStringLiteral("com.quillmar.test.writer"));
    std::vector<std::pair<float, int>> written;
    LatestValueWriter<std::pair<float, int>> writer(queue, [&](const auto& v) { written.push_back(v); });
    std::promise<void> gate;
    auto open = gate.get_future().share();
    queue.async([open] { open.wait(); });
    writer.submit({0.2f, 1});
    writer.submit({0.3f, 1});
    writer.submit({0.6f, 2});  // the default changed meanwhile
    gate.set_value();
    queue.drain();
    EXPECT_EQ(written, (std::vector<std::pair<float, int>>{{0.6f, 2}}));
}

}  // namespace
