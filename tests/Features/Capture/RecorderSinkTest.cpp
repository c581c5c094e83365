#include "Features/Capture/Record/MovieWriter.h"
#include "Features/Capture/Record/RecorderSink.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillmar {
namespace {

using Source = Platform::StreamAudio::Source;

/// Keeps what it is handed: the frames' times and the sound's runs.
class KeptWriter : public MovieWriter {
public:
    struct Run {
        Source source;
        int frames;
        qint64 timeNs;
    };
    void addFrame(const Platform::StreamFrame& frame) override { frames.push_back(frame.timeNs); }
    void addAudio(const Platform::StreamAudio& audio) override {
        runs.push_back({audio.source, audio.frames, audio.timeNs});
    }
    void finish(std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
    void setFailureHandler(std::function<void(const QString&)>) override {}
    qint64 framesWritten() const override { return qint64(frames.size()); }
    qint64 framesRepeated() const override { return 0; }
    qint64 droppedFrames() const override { return 0; }

    std::vector<qint64> frames;
    std::vector<Run> runs;
};

constexpr int kRate = 48000;
constexpr qint64 kMs = 1000000;

/// A run of 480 samples (10 ms) heard at `ms`.
Platform::StreamAudio run(Source source, qint64 ms) {
    static const std::vector<float> samples(480 * 2, 0.5f);
    return {source, samples.data(), 480, 2, kRate, ms * kMs};
}

// A segment that ends keeps the sound heard before its end that is still on its way (a
// sound server hands it over later), cut where the end falls, and nothing after it; it is
// drained once every source has passed the end, and at once when the stream has ended.
TEST(RecorderSink, AClosingSegmentTakesTheSoundHeardBeforeItsEnd) {
    struct Case {
        const char* name;
        int sources;
        bool streamEnded;
        std::vector<Platform::StreamAudio> after;  ///< arriving once the drain began
        int systemFrames;                          ///< of the system's sound, taken after the drain began
        bool drained;
    };
    const std::vector<Case> cases{
        {"a late run and one across the end",
         1,
         false,
         {run(Source::system, 80), run(Source::system, 95)},
         480 + 240,
         true},
        {"one source passed, the other still due",
         2,
         false,
         {run(Source::system, 95), run(Source::system, 105)},
         240,
         false},
        {"both passed", 2, false, {run(Source::microphone, 100), run(Source::system, 100)}, 0, true},
        {"the stream already ended", 1, true, {run(Source::system, 80)}, 0, true},
    };
    for (const Case& c : cases) {
        RecorderSink sink;
        auto writer = std::make_shared<KeptWriter>();
        sink.setWriter(writer);
        sink.streamAudio(run(Source::system, 50));
        if (c.streamEnded) sink.streamStopped({});
        int drained = 0;
        sink.drain(100 * kMs, c.sources, [&] { ++drained; });
        const size_t before = writer->runs.size();
        Platform::StreamFrame late;
        late.timeNs = 101 * kMs;
        sink.streamFrame(late);
        for (const auto& audio : c.after) sink.streamAudio(audio);
        int systemFrames = 0;
        for (size_t i = before; i < writer->runs.size(); ++i) {
            EXPECT_LT(writer->runs[i].timeNs, 100 * kMs) << c.name;
            if (writer->runs[i].source == Source::system) systemFrames += writer->runs[i].frames;
        }
        EXPECT_EQ(systemFrames, c.systemFrames) << c.name;
        EXPECT_TRUE(writer->frames.empty()) << c.name << ": a frame after the end";
        EXPECT_EQ(drained, c.drained ? 1 : 0) << c.name;
        sink.endDrain();
        EXPECT_EQ(drained, 1) << c.name << ": a late drain ends when told";
        const size_t taken = writer->runs.size();
        sink.streamAudio(run(Source::system, 60));
        EXPECT_EQ(writer->runs.size(), taken) << c.name << ": sound after the drain ended";
    }
}

// A segment opened on a running stream begins with the first frame taken after it was asked
// for (one taken before may still show what was to be left out), and its sound with that
// frame: sound heard before it is cut where the frame falls, so picture and sound start together.
TEST(RecorderSink, ASegmentBeginsWithItsFirstFrameAndItsSoundWithIt) {
    RecorderSink sink;
    auto writer = std::make_shared<KeptWriter>();
    std::vector<qint64> began;
    sink.setWriter(writer, 100 * kMs, [&](qint64 at) { began.push_back(at); });
    Platform::StreamFrame frame;
    frame.timeNs = 90 * kMs;
    sink.streamFrame(frame);
    sink.streamAudio(run(Source::system, 95));  // before any frame of the segment
    EXPECT_TRUE(writer->frames.empty()) << "a frame taken before the segment was asked for";
    EXPECT_TRUE(writer->runs.empty()) << "sound before the segment's first frame";
    EXPECT_TRUE(began.empty());
    frame.timeNs = 105 * kMs;
    sink.streamFrame(frame);
    frame.timeNs = 122 * kMs;
    sink.streamFrame(frame);
    sink.streamAudio(run(Source::system, 100));  // 100-110 ms: its last half is the segment's
    sink.streamAudio(run(Source::system, 110));
    EXPECT_EQ(writer->frames, (std::vector<qint64>{105 * kMs, 122 * kMs}));
    EXPECT_EQ(began, std::vector<qint64>{105 * kMs}) << "told once, with the first frame's time";
    ASSERT_EQ(writer->runs.size(), 2u);
    EXPECT_EQ(writer->runs[0].timeNs, 105 * kMs);
    EXPECT_EQ(writer->runs[0].frames, 240);
    EXPECT_EQ(writer->runs[1].frames, 480);
}

}  // namespace
}  // namespace quillmar
