#pragma once

#include "Features/Mixer/AudioMixer.h"
#include "Features/Mixer/MixerStore.h"
#include "Platform/Audio/SimAudio.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <memory>
#include <vector>

namespace quillmar::test {

/// A mixer on its own store and the simulated machine, with helpers that
/// start applications and give them audio processes.
class MixerFixture : public QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        machine().audio->seedDemo();  // output devices; no processes yet
        store = std::make_unique<MixerStore>(&defaults());
        mixer = std::make_unique<AudioMixer>(store.get());
    }
    void TearDown() override {
        mixer.reset();
        store.reset();
        QuillmarTest::TearDown();
    }

    Platform::SimAudioState& audio() { return *machine().audio; }
    Platform::SimWorkspace& workspace() { return machine().workspace(); }

    /// Starts an application whose own process is audio client `object`.
    Platform::AppRef play(const QString& bundleID, const QString& name, uint32_t object,
                          bool playing = true) {
        auto app = workspace().launch(bundleID, name);
        addProcess({object, int32_t(app->processIdentifier()), bundleID, playing});
        return app;
    }
    void addProcess(Platform::SimAudioProcess process) {
        auto list = audio().processes();
        list.push_back(std::move(process));
        audio().setProcesses(list);
    }
    /// Starts the mixer and waits until it lists `count` apps.
    void startAndWaitFor(size_t count) {
        mixer->start();
        ASSERT_TRUE(waitUntil([&] { return mixer->apps().size() == count; }));
    }
    const AudioMixer::App& appFor(const QString& key) {
        for (const auto& a : mixer->apps()) {
            if (a.id == key) return a;
        }
        ADD_FAILURE() << "no app " << key.toStdString();
        static AudioMixer::App none;
        return none;
    }
    /// Waits until the queued tap work has reached the simulated system.
    bool settle() {
        mixer->drainQueues();
        QCoreApplication::processEvents();
        mixer->drainQueues();
        QCoreApplication::processEvents();
        return true;
    }

    std::unique_ptr<MixerStore> store;
    std::unique_ptr<AudioMixer> mixer;
};

}  // namespace quillmar::test
