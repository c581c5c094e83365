#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Mixer/AudioMixer.h"
#include "Features/Mixer/MixerStore.h"
#include "Features/Mixer/MixerWindow.h"
#include "Features/Mixer/OutputMicSettings.h"
#include "Features/Mixer/VolumeMixerSettings.h"
#include "Features/Sound/AudioDevices.h"
#include "Features/Sound/MicrophoneTools.h"
#include "Features/Sound/OutputSwitcher.h"
#include "Platform/Audio/HostAudio.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

#include <pulse/volume.h>

#include <cmath>
#include <csignal>

namespace quillmar {
namespace {

using Platform::AudioDeviceDescription;
using Platform::HostAudio;
using test::waitUntil;

/// The sound facility against the private sound server that scripts/test starts
/// (two null outputs, "speakers" and "headphones", and a "microphone");
/// `pactl` is the judge of what the server really holds.
class HostAudioTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        // Never the user's own sound server: only the private one has this folder.
        if (!qEnvironmentVariable("PULSE_RUNTIME_PATH").contains(QLatin1String("quillmar-pulse")))
            GTEST_SKIP() << "no private sound server (scripts/test starts one)";
        pactl({"set-default-sink", "speakers"});
        pactl({"set-default-source", "microphone"});
        for (const char* sink : {"speakers", "headphones"}) {
            pactl({"set-sink-volume", sink, "100%"});
            pactl({"set-sink-mute", sink, "0"});
        }
        pactl({"set-source-volume", "microphone", "100%"});
        pactl({"set-source-mute", "microphone", "0"});
        audio = HostAudio::open();
        ASSERT_TRUE(audio);
    }
    void TearDown() override {
        for (qint64 pid : players) ::kill(pid_t(pid), SIGTERM);
        for (const QString& module : modules) pactl({"unload-module", module.toUtf8().constData()});
        QuillmarTest::TearDown();
    }

    static QString pactl(std::initializer_list<const char*> args) {
        QStringList list;
        for (const char* a : args) list << QString::fromUtf8(a);
        QProcess p;
        p.start(QStringLiteral("pactl"), list);
        p.waitForFinished(test::scaled(10000));
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    /// Every channel's percentage `pactl get-*-volume` prints.
    static QList<int> percents(const QString& text) {
        static const QRegularExpression re(QStringLiteral("(\\d+)%"));
        QList<int> out;
        for (const auto& m : re.globalMatch(text)) out << m.captured(1).toInt();
        return out;
    }
    /// The first of them.
    static int percent(const QString& text) { return percents(text).value(0, -1); }
    /// The names in the second column of `pactl list short …`.
    static QStringList shortNames(const char* what) {
        QStringList names;
        for (const QString& line : pactl({"list", "short", what}).split(u'\n', Qt::SkipEmptyParts))
            names << line.split(u'\t').value(1);
        return names;
    }
    uint32_t idOf(const QString& uid) {
        for (const auto& d : audio->devices()) {
            if (d.uid == uid) return d.id;
        }
        return 0;
    }
    /// A playing client that names itself `name`, optionally on one output. It runs
    /// detached, so that no ancestor of it is this test (whose own app the mixer
    /// would otherwise credit with the sound); its process id is returned.
    qint64 play(const QString& name, const QString& device = {}) {
        QProcess p;
        p.setProgram(QStringLiteral("pacat"));
        p.setStandardInputFile(QStringLiteral("/dev/zero"));
        // Not this process's output: a player left behind would hold it open.
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        QStringList args{QStringLiteral("--playback"), QStringLiteral("--client-name=") + name,
                         QStringLiteral("--property=application.name=") + name, QStringLiteral("--raw")};
        if (!device.isEmpty()) args << QStringLiteral("--device=") + device;
        p.setArguments(args);
        qint64 pid = 0;
        EXPECT_TRUE(p.startDetached(&pid));
        players.push_back(pid);
        return pid;
    }
    /// The server's process objects (streams) of the clients `pids`.
    std::vector<uint32_t> objectsOf(std::initializer_list<qint64> pids) {
        std::vector<uint32_t> objects;
        for (uint32_t o : audio->processObjects()) {
            for (qint64 pid : pids) {
                if (audio->processID(o) == pid) objects.push_back(o);
            }
        }
        return objects;
    }
    /// The `pactl list sink-inputs` block of the stream played by `pid`.
    static QString sinkInputBlock(qint64 pid) {
        for (const QString& block : pactl({"list", "sink-inputs"}).split(QStringLiteral("Sink Input #"))) {
            if (block.contains(QStringLiteral("application.process.id = \"%1\"").arg(pid))) return block;
        }
        return {};
    }
    QString loadSink(const char* name, const QByteArray& properties = {}) {
        const QByteArray props = "sink_properties='device.description=" + QByteArray(name) +
                                 (properties.isEmpty() ? QByteArray() : ' ' + properties) + "'";
        const QString module = pactl({"load-module", "module-null-sink",
                                      (QByteArray("sink_name=") + name).constData(), props.constData()});
        modules << module;
        return module;
    }

    /// What the mixer and the server list, for failure messages.
    std::string listed(const AudioMixer& mixer) {
        QString text = QStringLiteral("mixer:");
        for (const auto& a : mixer.apps()) text += QStringLiteral(" [%1 pid %2]").arg(a.name).arg(a.pid);
        text += QStringLiteral("; server:");
        for (uint32_t o : audio->processObjects())
            text += QStringLiteral(" [%1 pid %2 parent %3]")
                        .arg(audio->processApplicationName(o).value_or(QString()))
                        .arg(audio->processID(o).value_or(0))
                        .arg(audio->parentProcess(audio->processID(o).value_or(0)).value_or(0));
        return text.toStdString();
    }

    std::shared_ptr<HostAudio> audio;
    std::vector<qint64> players;
    QStringList modules;
};

TEST_F(HostAudioTest, DevicesAndDefaultsAreThoseOfTheServer) {
    QStringList outputs, inputs;
    for (const AudioDeviceDescription& d : audio->devices()) {
        EXPECT_NE(d.id, 0u);
        EXPECT_FALSE(d.name.isEmpty());
        (d.outputChannels > 0 ? outputs : inputs) << d.uid;
        EXPECT_TRUE(d.outputChannels == 0 || d.inputChannels == 0) << d.uid.toStdString();
    }
    EXPECT_EQ(outputs, shortNames("sinks"));
    QStringList sources = shortNames("sources");
    sources.removeIf([](const QString& s) { return s.endsWith(QLatin1String(".monitor")); });
    EXPECT_EQ(inputs, sources);  // a sink's monitor is not a microphone

    EXPECT_EQ(audio->defaultOutputDevice(), idOf(QStringLiteral("speakers")));
    EXPECT_EQ(audio->defaultInputDevice(), idOf(QStringLiteral("microphone")));
    ASSERT_TRUE(audio->setDefaultOutputDevice(idOf(QStringLiteral("headphones"))));
    EXPECT_EQ(pactl({"get-default-sink"}), QStringLiteral("headphones"));
    // Not a device, and a microphone is no output: both refused.
    EXPECT_FALSE(audio->setDefaultOutputDevice(9999));
    EXPECT_FALSE(audio->setDefaultOutputDevice(idOf(QStringLiteral("microphone"))));
    EXPECT_EQ(pactl({"get-default-sink"}), QStringLiteral("headphones"));
}

TEST_F(HostAudioTest, LevelsAndMutesGoBothWays) {
    const uint32_t speakers = idOf(QStringLiteral("speakers"));
    const uint32_t mic = idOf(QStringLiteral("microphone"));
    int volumeEvents = 0, inputMuteEvents = 0;
    audio->addListener(Platform::AudioProperty::volume, speakers, [&] { ++volumeEvents; });
    audio->addListener(Platform::AudioProperty::inputMute, mic, [&] { ++inputMuteEvents; });

    ASSERT_TRUE(audio->setOutputVolume(speakers, 0.4f));
    EXPECT_EQ(percent(pactl({"get-sink-volume", "speakers"})), 40);
    ASSERT_TRUE(audio->setOutputMuted(speakers, true));
    EXPECT_EQ(pactl({"get-sink-mute", "speakers"}), QStringLiteral("Mute: yes"));
    ASSERT_TRUE(audio->setInputMuted(mic, true));
    EXPECT_EQ(pactl({"get-source-mute", "microphone"}), QStringLiteral("Mute: yes"));

    pactl({"set-sink-volume", "speakers", "70%"});
    pactl({"set-sink-mute", "speakers", "0"});
    pactl({"set-source-mute", "microphone", "0"});
    EXPECT_TRUE(waitUntil([&] { return volumeEvents > 0 && inputMuteEvents > 0; }));
    EXPECT_NEAR(*audio->outputVolume(speakers), 0.70f, 0.01f);
    EXPECT_EQ(audio->isOutputMuted(speakers), false);
    EXPECT_EQ(audio->isInputMuted(mic), false);
    // Output controls of an input and input controls of an output do not exist.
    EXPECT_FALSE(audio->outputVolume(mic));
    EXPECT_FALSE(audio->isInputMuted(speakers));
    EXPECT_FALSE(audio->setOutputVolume(speakers, NAN));
}

TEST_F(HostAudioTest, DeviceModelFollowsTheServerAndReportsRefusedSwitches) {
    AudioDevices model(audio);
    QSignalSpy notices(&model, &AudioDevices::notice);
    model.setClock([] { return 1000.0; });
    model.start();
    ASSERT_TRUE(waitUntil([&] { return model.outputs().size() == 2 && model.defaultOutput() != 0; }));
    EXPECT_FALSE(model.unavailableReason());
    EXPECT_EQ(model.defaultOutput(), idOf(QStringLiteral("speakers")));

    pactl({"set-sink-volume", "speakers", "30%"});
    EXPECT_TRUE(waitUntil([&] { return std::abs(model.volume() - 0.30f) < 0.01f; }));
    pactl({"set-default-sink", "headphones"});
    EXPECT_TRUE(waitUntil([&] { return model.defaultOutput() == idOf(QStringLiteral("headphones")); }));

    model.setOutput(model.outputs().front());
    ASSERT_TRUE(waitUntil([&] { return notices.size() == 1; }));
    EXPECT_EQ(notices.at(0).at(0).toString(), QStringLiteral("Sound output"));
    EXPECT_EQ(pactl({"get-default-sink"}), QStringLiteral("speakers"));

    // A device that went away between the menu and the click: refused, and said so.
    loadSink("usbdac");
    ASSERT_TRUE(waitUntil([&] { return model.outputs().size() == 3; }));
    const AudioDevices::Device gone = model.outputs().back();
    pactl({"unload-module", modules.takeLast().toUtf8().constData()});
    model.setOutput(gone);
    ASSERT_TRUE(waitUntil([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices.at(1).at(0).toString(), QStringLiteral("Couldn't switch output"));
    EXPECT_TRUE(waitUntil([&] { return model.defaultOutput() == idOf(QStringLiteral("speakers")); }));
    EXPECT_TRUE(waitUntil([&] { return model.outputs().size() == 2; }));

    model.setVolume(0.55f);
    model.setMuted(true);
    model.drain();
    EXPECT_EQ(percent(pactl({"get-sink-volume", "speakers"})), 55);
    EXPECT_EQ(pactl({"get-sink-mute", "speakers"}), QStringLiteral("Mute: yes"));
}

TEST_F(HostAudioTest, UnpluggedDefaultOutputMovesTheModelToTheServersChoice) {
    AudioDevices model(audio);
    loadSink("usbdac");
    pactl({"set-default-sink", "usbdac"});
    model.start();
    ASSERT_TRUE(
        waitUntil([&] { return model.outputs().size() == 3 && model.defaultOutput() == idOf("usbdac"); }));
    pactl({"unload-module", modules.takeLast().toUtf8().constData()});
    ASSERT_TRUE(waitUntil([&] { return model.outputs().size() == 2; }));
    EXPECT_TRUE(waitUntil([&] {
        const QString now = pactl({"get-default-sink"});
        return model.defaultOutput() != 0 && model.defaultOutput() == idOf(now);
    }));
}

// The first stream of a fresh server has sink input index 0, which as a process
// object would name nothing: the mixer must still list it.
TEST_F(HostAudioTest, PlayingClientsAreMixerAppsWithTheirOwnVolumeAndOutput) {
    const qint64 player = play(QStringLiteral("Tone Player"));
    ASSERT_TRUE(waitUntil([&] { return !sinkInputBlock(player).isEmpty(); }));

    MixerStore store(&defaults());
    AudioMixer mixer(&store);
    mixer.setFacilities(audio, Platform::services().workspace);
    mixer.start();
    // A copy: the mixer replaces its list on every refresh.
    std::optional<AudioMixer::App> app;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& a : mixer.apps()) {
            if (a.name == QLatin1String("Tone Player")) app = a;
        }
        return app.has_value();
    })) << listed(mixer);
    EXPECT_EQ(app->pid, player);
    EXPECT_TRUE(app->isPlaying);
    EXPECT_EQ(app->bundleID, QStringLiteral("pacat"));

    // Half way on the slider is a quarter of the amplitude.
    mixer.setPosition(0.5, *app);
    const int expected = int(std::lround(100.0 * pa_sw_volume_from_linear(0.25) / double(PA_VOLUME_NORM)));
    EXPECT_TRUE(waitUntil([&] { return percent(sinkInputBlock(player)) == expected; }, 8000))
        << sinkInputBlock(player).toStdString();

    // Back at 100 % the stream plays untouched again.
    mixer.setPosition(1.0, *app);
    EXPECT_TRUE(waitUntil([&] { return percent(sinkInputBlock(player)) == 100; }, 8000));
    mixer.stop();
    mixer.drainQueues();
}

TEST_F(HostAudioTest, TapsMoveStreamsAndPutThemBack) {
    const qint64 player = play(QStringLiteral("Router"), QStringLiteral("speakers"));
    ASSERT_TRUE(waitUntil([&] { return !sinkInputBlock(player).isEmpty(); }));
    const std::vector<uint32_t> objects = objectsOf({player});
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(audio->processApplicationName(objects[0]), QStringLiteral("Router"));

    Platform::ProcessTapFailure failure{};
    EXPECT_FALSE(audio->createProcessTap(objects, QStringLiteral("no-such-output"), 1, &failure));
    EXPECT_EQ(failure, Platform::ProcessTapFailure::aggregate);

    auto tap = audio->createProcessTap(objects, QStringLiteral("headphones"), 0.5f, &failure);
    ASSERT_TRUE(tap);
    const QString headphonesIndex =
        pactl({"list", "short", "sinks"}).split(u'\n').value(1).split(u'\t').value(0);
    EXPECT_TRUE(sinkInputBlock(player).contains(QStringLiteral("Sink: ") + headphonesIndex));
    EXPECT_TRUE(audio->setProcessTapGain(*tap, 0));
    EXPECT_EQ(percent(sinkInputBlock(player)), 0);

    audio->destroyProcessTap(*tap);
    const QString block = sinkInputBlock(player);
    EXPECT_EQ(percent(block), 100);
    EXPECT_FALSE(block.contains(QStringLiteral("Sink: ") + headphonesIndex)) << block.toStdString();
}

// The mixer's level scales what the app plays at, on every channel: a stream the app keeps at
// half, routed at half, plays at a quarter's worth; at 100 % and after the route it is the
// app's half again.
TEST_F(HostAudioTest, TapsMultiplyTheStreamsOwnLevel) {
    const qint64 player = play(QStringLiteral("Half"), QStringLiteral("speakers"));
    ASSERT_TRUE(waitUntil([&] { return !sinkInputBlock(player).isEmpty(); }));
    const QString index = sinkInputBlock(player).section(u'\n', 0, 0).trimmed();
    pactl({"set-sink-input-volume", index.toUtf8().constData(), "50%", "25%"});
    ASSERT_TRUE(waitUntil([&] {
        return percents(sinkInputBlock(player)) == QList<int>({50, 25});
    })) << sinkInputBlock(player).toStdString();
    const std::vector<uint32_t> objects = objectsOf({player});
    ASSERT_EQ(objects.size(), 1u);

    auto scaled = [](int percent, double linear) {
        const pa_volume_t own = pa_volume_t(std::lround(percent / 100.0 * PA_VOLUME_NORM));
        const pa_volume_t v = pa_sw_volume_multiply(own, pa_sw_volume_from_linear(linear));
        return int(std::lround(100.0 * v / double(PA_VOLUME_NORM)));
    };
    const struct {
        float gain;
        QList<int> heard;
    } cases[] = {
        {0.5f, {scaled(50, 0.5), scaled(25, 0.5)}}, {1.0f, {50, 25}}, {2.0f, {scaled(50, 2), scaled(25, 2)}}};
    Platform::ProcessTapFailure failure{};
    auto tap = audio->createProcessTap(objects, QStringLiteral("headphones"), cases[0].gain, &failure);
    ASSERT_TRUE(tap);
    for (const auto& c : cases) {
        EXPECT_TRUE(audio->setProcessTapGain(*tap, c.gain));
        EXPECT_TRUE(waitUntil([&] { return percents(sinkInputBlock(player)) == c.heard; }))
            << "gain " << c.gain << ": " << sinkInputBlock(player).toStdString();
    }
    audio->destroyProcessTap(*tap);
    EXPECT_EQ(percents(sinkInputBlock(player)), QList<int>({50, 25}));
}

/// A tap that replaces another (a new output, or a second stream of the app)
/// takes its streams over with the originals the first tap recorded: the retiring
/// tap leaves them where the newer one put them, and the last one gives back what
/// was there before the first.
TEST_F(HostAudioTest, ReplacingTapsKeepStreamsWhereTheNewestPutThem) {
    loadSink("hdmi");
    const qint64 first = play(QStringLiteral("Router"), QStringLiteral("speakers"));
    ASSERT_TRUE(waitUntil([&] { return !sinkInputBlock(first).isEmpty(); }));
    auto sinkIndex = [&](const char* name) {
        for (const QString& line : pactl({"list", "short", "sinks"}).split(u'\n')) {
            if (line.split(u'\t').value(1) == QLatin1String(name)) return line.split(u'\t').value(0);
        }
        return QString();
    };
    auto on = [&](qint64 pid, const char* sink, int level) {
        const QString block = sinkInputBlock(pid);
        return block.contains(QStringLiteral("Sink: ") + sinkIndex(sink) + u'\n') && percent(block) == level;
    };
    const int half = int(std::lround(100.0 * pa_sw_volume_from_linear(0.5) / double(PA_VOLUME_NORM)));

    // Route to headphones, then to hdmi, then reset.
    auto toHeadphones =
        audio->createProcessTap(objectsOf({first}), QStringLiteral("headphones"), 0.8f, nullptr);
    ASSERT_TRUE(toHeadphones);
    auto toHdmi = audio->createProcessTap(objectsOf({first}), QStringLiteral("hdmi"), 0.5f, nullptr);
    ASSERT_TRUE(toHdmi);
    // A tap being retired no longer sets the level of streams it gave away.
    audio->setProcessTapGain(*toHeadphones, 0);
    audio->destroyProcessTap(*toHeadphones);
    EXPECT_TRUE(on(first, "hdmi", half)) << sinkInputBlock(first).toStdString();
    audio->destroyProcessTap(*toHdmi);
    EXPECT_TRUE(on(first, "speakers", 100)) << sinkInputBlock(first).toStdString();

    // A second stream of the app joins: the new tap gives it the app's level and
    // output, and the first stream stays where the app plays.
    auto tapped = audio->createProcessTap(objectsOf({first}), QStringLiteral("headphones"), 0.5f, nullptr);
    ASSERT_TRUE(tapped);
    const qint64 second = play(QStringLiteral("Router"), QStringLiteral("speakers"));
    ASSERT_TRUE(waitUntil([&] { return !sinkInputBlock(second).isEmpty(); }));
    auto joined =
        audio->createProcessTap(objectsOf({first, second}), QStringLiteral("headphones"), 0.5f, nullptr);
    ASSERT_TRUE(joined);
    audio->destroyProcessTap(*tapped);
    EXPECT_TRUE(on(first, "headphones", half)) << sinkInputBlock(first).toStdString();
    EXPECT_TRUE(on(second, "headphones", half)) << sinkInputBlock(second).toStdString();
    audio->destroyProcessTap(*joined);
    EXPECT_TRUE(on(first, "speakers", 100)) << sinkInputBlock(first).toStdString();
    EXPECT_TRUE(on(second, "speakers", 100)) << sinkInputBlock(second).toStdString();
}

/// A burst of levels reaches the server at its own pace: the last one wins and
/// the ones overtaken while a write was unanswered are never sent.
TEST_F(HostAudioTest, LevelBurstsEndAtTheLastLevel) {
    const qint64 player = play(QStringLiteral("Dragged"), QStringLiteral("speakers"));
    ASSERT_TRUE(waitUntil([&] { return !sinkInputBlock(player).isEmpty(); }));
    auto tap = audio->createProcessTap(objectsOf({player}), QStringLiteral("speakers"), 1, nullptr);
    ASSERT_TRUE(tap);
    constexpr int kSteps = 50;
    const int writesBefore = audio->levelWrites();
    for (int i = kSteps; i >= 0; --i) audio->setProcessTapGain(*tap, float(i) / kSteps);
    EXPECT_TRUE(waitUntil([&] { return percent(sinkInputBlock(player)) == 0; }))
        << sinkInputBlock(player).toStdString();
    EXPECT_LT(audio->levelWrites() - writesBefore, kSteps);

    // The output's level: the last of a burst, with the balance just set elsewhere
    // kept (its announcement may still be on its way when the level is written).
    const uint32_t speakers = idOf(QStringLiteral("speakers"));
    struct Balance {
        const char *left, *right;
        QList<int> after;  // both channels once the level is 60 %
    };
    for (const Balance& b : {Balance{"40%", "80%", {30, 60}}, Balance{"80%", "40%", {60, 30}},
                             Balance{"20%", "80%", {15, 60}}}) {
        pactl({"set-sink-volume", "speakers", b.left, b.right});
        ASSERT_TRUE(waitUntil([&] { return audio->outputVolume(speakers).value_or(0) > 0.79f; }));
        for (int i = 0; i <= 10; ++i) audio->setOutputVolume(speakers, 0.5f + float(i) / 100);
        EXPECT_EQ(percents(pactl({"get-sink-volume", "speakers"})), b.after) << b.left << ' ' << b.right;
    }
    audio->destroyProcessTap(*tap);
}

TEST_F(HostAudioTest, MuteAllSilencesTheMicrophoneAndGivesItBack) {
    MicrophoneTools tools(audio, &defaults());
    QSignalSpy notices(&tools, &MicrophoneTools::notice);
    tools.start();
    ASSERT_TRUE(waitUntil([&] { return tools.defaultInputUID() == QStringLiteral("microphone"); }));

    tools.applyMute(true, true);
    ASSERT_TRUE(waitUntil([&] { return notices.size() == 1; }));
    EXPECT_EQ(notices.at(0).at(0).toString(), QStringLiteral("Microphone muted"));
    EXPECT_EQ(pactl({"get-source-mute", "microphone"}), QStringLiteral("Mute: yes"));
    EXPECT_TRUE(tools.isMicMuted());

    tools.applyMute(false, true);
    ASSERT_TRUE(waitUntil([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices.at(1).at(0).toString(), QStringLiteral("Microphone on"));
    EXPECT_EQ(pactl({"get-source-mute", "microphone"}), QStringLiteral("Mute: no"));

    // A microphone the user had muted before is not the mute's to open.
    pactl({"set-source-mute", "microphone", "1"});
    tools.applyMute(true, false);
    tools.applyMute(false, false);
    tools.drain();
    EXPECT_EQ(pactl({"get-source-mute", "microphone"}), QStringLiteral("Mute: yes"));
    tools.stop();
}

TEST_F(HostAudioTest, UnpluggedHeadphonesTurnTheFallbackDownAndTheShortcutCycles) {
    loadSink("earbuds", "device.form_factor=headphone");
    pactl({"set-default-sink", "earbuds"});
    pactl({"set-sink-volume", "speakers", "80%"});
    OutputSwitcher output(audio, &defaults());
    QSignalSpy notices(&output, &OutputSwitcher::notice);
    output.start();
    ASSERT_TRUE(waitUntil([&] { return output.defaultOutputUID() == QStringLiteral("earbuds"); }));
    ASSERT_TRUE(output.outputs().back().isPersonal);

    // Unplugged: the server falls back to another sink, which starts at a quarter.
    pactl({"unload-module", modules.last().toUtf8().constData()});
    ASSERT_TRUE(waitUntil([&] { return output.lowered().has_value(); }));
    const QString fallback = pactl({"get-default-sink"});
    EXPECT_EQ(output.lowered()->deviceUID, fallback);
    EXPECT_EQ(percent(pactl({"get-sink-volume", fallback.toUtf8().constData()})), 25);
    EXPECT_EQ(notices.last().at(2).toString(), QStringLiteral("earbuds disconnected"));

    // Plugged in again and chosen: the old level comes back.
    modules.clear();
    loadSink("earbuds", "device.form_factor=headphone");
    pactl({"set-default-sink", "earbuds"});
    ASSERT_TRUE(waitUntil([&] { return !output.lowered(); }));
    if (fallback == QLatin1String("speakers"))
        EXPECT_EQ(percent(pactl({"get-sink-volume", "speakers"})), 80);
    else
        EXPECT_EQ(percent(pactl({"get-sink-volume", fallback.toUtf8().constData()})), 100);

    // The shortcut steps along the cycle on the server.
    output.setCycle({QStringLiteral("speakers"), QStringLiteral("headphones")});
    output.switchToNext();
    output.drain();
    EXPECT_EQ(pactl({"get-default-sink"}), QStringLiteral("speakers"));
    output.switchToNext();
    output.drain();
    EXPECT_EQ(pactl({"get-default-sink"}), QStringLiteral("headphones"));
    output.stop();
    output.drain();
}

TEST_F(HostAudioTest, MixerWindowAndSoundPagesShowTheServersStreams) {
    const qint64 music = play(QStringLiteral("Music Player"));
    play(QStringLiteral("Podcasts"), QStringLiteral("headphones"));
    ASSERT_TRUE(waitUntil([&] { return !sinkInputBlock(music).isEmpty(); }));

    AudioDevices devices(audio);
    devices.start();
    MixerStore store(&defaults());
    AudioMixer mixer(&store);
    mixer.setFacilities(audio, Platform::services().workspace);
    mixer.start();
    MicrophoneTools mic(audio, &defaults());
    mic.start();
    ASSERT_TRUE(waitUntil([&] { return devices.outputs().size() == 2 && mic.inputs().size() == 1; }));
    for (const auto& app : mixer.apps()) {
        if (app.name == QLatin1String("Music Player")) mixer.setPosition(0.6, app);
    }

    MixerWindowView view(mixer, nullptr, &devices, {});
    EXPECT_EQ(view.outputModule()->levelText(), QStringLiteral("100%"));
    VolumeMixerSettings mixerPage(mixer);
    OutputSwitcher output(audio, &defaults());
    output.start();
    output.setCycle({QStringLiteral("headphones"), QStringLiteral("speakers"), QStringLiteral("usbdac")});
    OutputMicSettings micPage(output, mic);
    mixerPage.resize(620, 760);
    micPage.resize(620, 1100);
    ASSERT_TRUE(waitUntil([&] { return output.outputs().size() == 2; }));
    output.setPriorityEnabled(true);  // ranks the outputs present now
    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        view.adjustSize();
        for (auto [widget, name] : {std::pair<QWidget*, const char*>{&view, "mixer-window"},
                                    {&mixerPage, "settings-volume-mixer"},
                                    {&micPage, "settings-output-microphone"}}) {
            const QString path = test::outputDirectory() + u'/' + QString::fromLatin1(name) + suffix;
            // The pages paint nothing behind themselves: shown on the settings pane's tone.
            QPixmap shot(widget->size());
            shot.fill(dark ? QColor(30, 30, 32) : QColor(236, 236, 238));
            widget->render(&shot);
            EXPECT_TRUE(shot.save(path)) << path.toStdString();
        }
    }
    Theme::setDarkOverride(std::nullopt);
    mixer.stop();
    mixer.drainQueues();
    mic.stop();
    mic.drain();
}

}  // namespace
}  // namespace quillmar
