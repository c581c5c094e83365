#include "Features/Sound/AudioDeviceInfo.h"
#include "Features/Sound/AudioDevices.h"
#include "Platform/Audio/SimAudio.h"
#include "support/QuillmarTest.h"

#include <QSignalSpy>

#include <cmath>
#include <limits>

using namespace quillmar;
using namespace quillmar::Platform;

namespace {

class AudioDevicesTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        using namespace AudioTransport;
        auto device = [](uint32_t id, const char* name, uint32_t transport, int out, int in, bool personal,
                         std::optional<float> volume, bool canBeDefault = true) {
            return SimAudioDevice::make(id, QStringLiteral("uid-%1").arg(id), QString::fromUtf8(name),
                                        transport, out, in, personal, volume, canBeDefault);
        };
        audio().setDevices({device(1, "Speakers", builtIn, 2, 0, false, 0.5f),
                            device(2, "Microphone", builtIn, 0, 1, false, std::nullopt),
                            device(3, "Headphones", bluetooth, 2, 1, true, 0.2f),
                            device(4, "Display", hdmi, 2, 0, false, std::nullopt),
                            device(5, "Private Aggregate", aggregate, 2, 2, false, 1.0f, false)});
        audio().setDefaultOutput(1);
        audio().setDefaultInput(2);
        m_devices = std::make_unique<AudioDevices>();
        m_devices->setClock([this] { return m_uptime; });
    }
    void TearDown() override {
        m_devices.reset();
        test::QuillmarTest::TearDown();
    }
    SimAudioState& audio() { return *machine().audio; }
    AudioDevices& model() { return *m_devices; }
    /// Runs queued device work and the main-thread handlers it posts.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            model().drain();
            QCoreApplication::processEvents();
        }
    }
    const AudioDevices::Device& output(uint32_t id) {
        for (const auto& d : model().outputs()) {
            if (d.id == id) return d;
        }
        throw std::runtime_error("no such output");
    }

    double m_uptime = 100;
    std::unique_ptr<AudioDevices> m_devices;
};

}  // namespace

TEST_F(AudioDevicesTest, StartListsChoosableDevicesAndSubscribesOnce) {
    model().start();
    model().start();
    settle();
    std::vector<uint32_t> outputs, inputs;
    for (const auto& d : model().outputs()) outputs.push_back(d.id);
    for (const auto& d : model().inputs()) inputs.push_back(d.id);
    EXPECT_EQ(outputs, (std::vector<uint32_t>{1, 3, 4}));  // no input-only or non-default-able device
    EXPECT_EQ(inputs, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(model().defaultOutput(), 1u);
    EXPECT_EQ(model().defaultInput(), 2u);
    EXPECT_FLOAT_EQ(model().volume(), 0.5f);
    EXPECT_TRUE(model().hasVolumeControl());
    EXPECT_FALSE(model().isMuted());
    EXPECT_EQ(audio().listenerCount(),
              3 + 2);  // system listeners once, volume and mute on the default output
    EXPECT_LE(audio().snapshotReads, 2);

    model().stop();
    EXPECT_EQ(audio().listenerCount(), 0);
    EXPECT_EQ(model().outputs().size(), 3u);  // keeps the last values
}

TEST_F(AudioDevicesTest, SwitchingTheDefaultOutputMovesTheVolumeListeners) {
    model().start();
    settle();
    QSignalSpy notices(&model(), &AudioDevices::notice);
    model().setOutput(output(3));
    EXPECT_EQ(model().defaultOutput(), 3u);  // at once
    settle();
    EXPECT_EQ(audio().defaultOutput(), 3u);
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices[0][0].toString(), u"Sound output");
    EXPECT_EQ(notices[0][1].toString(), u"headphones");
    EXPECT_EQ(notices[0][2].toString(), u"Headphones");
    EXPECT_FLOAT_EQ(model().volume(), 0.2f);

    // The old device's level no longer reaches the model; the new one's does.
    audio().setVolume(1, 0.9f);
    settle();
    EXPECT_FLOAT_EQ(model().volume(), 0.2f);
    audio().setVolume(3, 0.7f);
    settle();
    EXPECT_FLOAT_EQ(model().volume(), 0.7f);

    // Choosing the current default again still writes and confirms.
    const int writes = audio().defaultOutputWrites;
    model().setOutput(output(3));
    settle();
    EXPECT_EQ(audio().defaultOutputWrites, writes + 1);
    EXPECT_EQ(notices.count(), 2);

    // A change made outside the application is followed.
    audio().setDefaultOutput(4);
    settle();
    EXPECT_EQ(model().defaultOutput(), 4u);
    EXPECT_FALSE(model().hasVolumeControl());  // the display has no settable level
    EXPECT_FLOAT_EQ(model().volume(), 0.7f);   // keeps its last value

    model().setInput(model().inputs()[1]);
    settle();
    EXPECT_EQ(audio().defaultInput(), 3u);
    EXPECT_EQ(notices.last()[0].toString(), u"Microphone");
    EXPECT_EQ(notices.last()[1].toString(), u"mic");
}

TEST_F(AudioDevicesTest, VolumeIsClampedAndUnmutesAboveZero) {
    model().start();
    settle();
    struct Case {
        float in;
        float published;
    };
    for (Case c : {Case{1.5f, 1.0f}, Case{-2.0f, 0.0f}, Case{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                   Case{0.25f, 0.25f}}) {
        model().setVolume(c.in);
        EXPECT_FLOAT_EQ(model().volume(), c.published);
        settle();
        EXPECT_FLOAT_EQ(*audio().volume(1), c.published);
    }
    model().setMuted(true);
    settle();
    EXPECT_EQ(audio().muted(1), true);
    model().setVolume(0);
    EXPECT_TRUE(model().isMuted());
    model().setVolume(0.4f);
    EXPECT_FALSE(model().isMuted());
    settle();
    EXPECT_EQ(audio().muted(1), false);
}

TEST_F(AudioDevicesTest, ReadBacksAreIgnoredRightAfterAChange) {
    model().start();
    settle();
    model().setVolume(0.8f);
    settle();
    audio().setVolume(1, 0.3f);  // within 0.3 s of the user's change
    settle();
    EXPECT_FLOAT_EQ(model().volume(), 0.8f);
    m_uptime += 0.31;
    audio().setVolume(1, 0.3f);
    settle();
    EXPECT_FLOAT_EQ(model().volume(), 0.3f);
    audio().setVolume(1, 0.3004f);  // too small a change to move the slider
    settle();
    EXPECT_FLOAT_EQ(model().volume(), 0.3f);
}

TEST_F(AudioDevicesTest, FailuresDegradeWithoutLosingState) {
    audio().refuseListeners = true;
    model().start();
    settle();
    EXPECT_FALSE(model().isStarted());  // no notifications, but the values are read
    EXPECT_EQ(model().outputs().size(), 3u);

    audio().refuseListeners = false;
    model().start();
    settle();
    EXPECT_TRUE(model().isStarted());

    // A write the system does not take: the model shows the choice at once and
    // the next read publishes the real state.
    // A refused switch says so instead of confirming, and a refused mute leaves
    // the control showing the device's real state.
    QSignalSpy notices(&model(), &AudioDevices::notice);
    audio().failWrites = true;
    model().setOutput(output(3));
    EXPECT_EQ(model().defaultOutput(), 3u);
    settle();
    EXPECT_EQ(model().defaultOutput(), 1u);
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices[0][0].toString(), u"Couldn't switch output");
    EXPECT_EQ(notices[0][2].toString(), u"Headphones");
    model().setInput(model().inputs()[1]);
    settle();
    EXPECT_EQ(model().defaultInput(), 2u);
    EXPECT_EQ(notices.last()[0].toString(), u"Couldn't switch microphone");
    model().setMuted(true);
    EXPECT_TRUE(model().isMuted());  // at once
    settle();
    EXPECT_EQ(audio().muted(1), false);
    EXPECT_FALSE(model().isMuted());
    audio().failWrites = false;
    model().setMuted(true);
    settle();
    EXPECT_EQ(audio().muted(1), true);

    // Unreadable defaults are published as 0; an unreadable mute leaves the model's.
    audio().unreadableDefaults = true;
    audio().setDevices(audio().devices());
    settle();
    EXPECT_EQ(model().defaultOutput(), 0u);
    EXPECT_EQ(model().defaultInput(), 0u);
    EXPECT_FALSE(model().hasVolumeControl());
    EXPECT_TRUE(model().isMuted());
}

TEST_F(AudioDevicesTest, BurstsOfNotificationsCoalesce) {
    model().start();
    settle();
    const int before = audio().snapshotReads;
    for (int i = 0; i < 10; ++i) audio().setDefaultInput(i % 2 ? 2 : 3);
    settle();
    EXPECT_LE(audio().snapshotReads - before, 3);
    EXPECT_EQ(model().defaultInput(), 2u);
}

TEST(AudioDeviceInfoTest, SymbolsByTransportAndName) {
    using namespace AudioTransport;
    struct Case {
        const char* name;
        uint32_t transport;
        bool personal;
        const char* symbol;
    };
    const Case cases[] = {
        {"Living Room", airPlay, false, "airplay.audio"},
        {"AirPods Max", bluetooth, true, "airpods.max"},
        {"My AirPods Pro", bluetoothLE, true, "airpods.pro"},
        {"airpods", bluetooth, false, "airpods"},
        {"Beats Solo", bluetooth, false, "beats.headphones"},
        {"Sony WH-1000XM4", bluetooth, false, "headphones"},
        {"Kitchen Speaker", bluetooth, false, "hifispeaker"},
        {"Speakers", builtIn, false, "laptopcomputer"},
        {"Headphone Jack", builtIn, true, "headphones"},
        {"LG", displayPort, false, "tv"},
        {"TV", hdmi, false, "tv"},
        {"Loopback", virtualDevice, false, "waveform"},
        {"Interface", usb, false, "cable.connector"},
        {"Headset", usb, true, "headphones"},
        {"Unknown", 0, false, "hifispeaker"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AudioDeviceInfo::symbol(QString::fromUtf8(c.name), c.transport, c.personal),
                  QString::fromUtf8(c.symbol))
            << c.name;
    }
}

TEST(AudioDeviceInfoTest, HeadphoneMatcher) {
    EXPECT_EQ(HeadphoneMatcher::normalize(QStringLiteral("Sony WH-1000XM4")), u"sony wh 1000xm4");
    EXPECT_EQ(HeadphoneMatcher::normalize(QStringLiteral("Écouteurs (Jabra)")), u"ecouteurs jabra");
    EXPECT_TRUE(HeadphoneMatcher::matches(QStringLiteral("sony wh1000xm5")));
    EXPECT_TRUE(HeadphoneMatcher::matches(QStringLiteral("WH-1000XM4")));
    EXPECT_TRUE(HeadphoneMatcher::matches(QStringLiteral("USB Headset")));
    EXPECT_FALSE(HeadphoneMatcher::matches(QStringLiteral("Headsets-R-Us Speaker")));
    EXPECT_FALSE(HeadphoneMatcher::matches(QStringLiteral("  ")));
}
