#include "Features/Mixer/TapRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace quillmar;

namespace {

/// Sample buffers with their buffer-list view.
struct Buffers {
    std::vector<std::vector<float>> data;
    std::vector<AudioBufferRef> refs;
    Buffers(const std::vector<int>& channels, int frames) {
        for (int n : channels) data.emplace_back(size_t(n) * size_t(frames), 7.0f);  // junk until written
        for (size_t i = 0; i < data.size(); ++i)
            refs.push_back({channels[i], uint32_t(data[i].size() * 4), data[i].data()});
    }
};

/// Interleaved input of `frames` frames whose channel `j` of frame `i` is `value(i, j)`.
template <typename Fn>
Buffers input(int channels, int frames, Fn value) {
    Buffers b({channels}, frames);
    for (int i = 0; i < frames; ++i)
        for (int j = 0; j < channels; ++j) b.data[0][size_t(i) * size_t(channels) + size_t(j)] = value(i, j);
    return b;
}

constexpr int kDelay = PeakLimiter::lookahead;

}  // namespace

TEST(TapRendererTest, OutputLayoutsGetTheSourceTheirWay) {
    const int frames = 1024;
    auto left = [](int i, int j) { return j == 0 ? 0.1f + 1e-4f * float(i % 100) : -0.2f; };
    auto in = input(2, frames, left);
    struct Case {
        std::vector<int> layout;
        std::vector<std::vector<float>> expected;  ///< per buffer, per channel, for one frame
    };
    const int i = 300;  // an input frame, heard `kDelay` frames later
    const float l = left(i, 0), r = left(i, 1);
    const Case cases[] = {
        {{2}, {{l, r}}},
        {{2, 2}, {{l, r}, {0, 0}}},
        {{4}, {{l, r, 0, 0}}},
        {{1}, {{(l + r) / 2}}},
    };
    for (const Case& c : cases) {
        TapRenderer renderer(2, true, 48000, 1.0f);
        Buffers out(c.layout, frames);
        renderer.render(in.refs, out.refs);
        for (size_t b = 0; b < c.expected.size(); ++b) {
            const int n = c.layout[b];
            for (int j = 0; j < n; ++j)
                EXPECT_FLOAT_EQ(out.data[b][size_t(i + kDelay) * size_t(n) + size_t(j)],
                                c.expected[b][size_t(j)])
                    << "buffer " << b << " channel " << j;
            EXPECT_EQ(out.data[b][0], 0.0f) << "the delay line starts silent";
        }
        EXPECT_EQ(renderer.renders(), 1u);
    }

    // A mono tap fills both channels of a stereo pair.
    TapRenderer mono(1, true, 48000, 1.0f);
    auto monoIn = input(1, frames, [](int, int) { return 0.3f; });
    Buffers stereo({2}, frames);
    mono.render(monoIn.refs, stereo.refs);
    EXPECT_FLOAT_EQ(stereo.data[0][size_t(kDelay + 5) * 2], 0.3f);
    EXPECT_FLOAT_EQ(stereo.data[0][size_t(kDelay + 5) * 2 + 1], 0.3f);

    // Input it cannot understand gives silence and is not counted.
    TapRenderer renderer(2, true, 48000, 1.0f);
    Buffers out({2}, frames);
    renderer.render({}, out.refs);
    EXPECT_EQ(out.data[0][10], 0.0f);
    EXPECT_EQ(renderer.renders(), 0u);
}

TEST(TapRendererTest, AGainChangeRampsOverOneChunkAndTheCorrectionOverTime) {
    TapRenderer renderer(1, true, 48000, 1.0f);
    renderer.setGain(0.5f);
    const int frames = 4096;
    auto in = input(1, frames, [](int, int) { return 0.5f; });
    Buffers out({1}, frames);
    renderer.render(in.refs, out.refs);
    // Input frame i of the first chunk is scaled by 1 - 0.5 (i + 1) / 2048; the second chunk by 0.5.
    const int i = 1791;
    EXPECT_NEAR(out.data[0][size_t(i + kDelay)], 0.5f * (1 - 0.5f * float(i + 1) / 2048), 1e-6);
    for (int f = 2048 + kDelay; f < frames; f += 97) EXPECT_FLOAT_EQ(out.data[0][size_t(f)], 0.25f);

    // 10 ms chunks: a rising correction closes a third of the gap per chunk, a falling one at once.
    auto chunk = input(1, 480, [](int, int) { return 0.1f; });
    Buffers small({1}, 480);
    renderer.setCorrection(2.0f);
    for (float expected : {1.3333333f, 1.5555556f, 1.7037037f}) {
        renderer.render(chunk.refs, small.refs);
        EXPECT_NEAR(renderer.appliedCorrection(), expected, 1e-5);
    }
    for (int k = 0; k < 40; ++k) renderer.render(chunk.refs, small.refs);
    renderer.setCorrection(1.0f);
    renderer.render(chunk.refs, small.refs);
    EXPECT_FLOAT_EQ(renderer.appliedCorrection(), 1.0f);

    renderer.setGain(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(renderer.gain(), 1.0f);
    renderer.setGain(-0.5f);
    EXPECT_EQ(renderer.gain(), 0.0f);
}

TEST(TapRendererTest, TheLimiterHoldsLoudAudioUnderTheCeiling) {
    TapRenderer renderer(2, true, 48000, 1.0f);
    const int frames = 2048;
    auto square = input(2, frames, [](int i, int) { return (i / 16) % 2 ? 2.0f : -2.0f; });
    Buffers out({2}, frames);
    float loudest = 0;
    for (int cycle = 0; cycle < 3; ++cycle) {
        renderer.render(square.refs, out.refs);
        for (float v : out.data[0]) loudest = std::max(loudest, std::fabs(v));
        if (cycle == 0) {
            EXPECT_NEAR(std::fabs(out.data[0][size_t(kDelay) * 2]), PeakLimiter::ceiling, 1e-4)
                << "the first loud sample leaves the delay line at the ceiling";
        }
    }
    EXPECT_LE(loudest, PeakLimiter::ceiling);
    EXPECT_NEAR(renderer.limiter().gain(), 0.472f, 1e-4);

    // Suspended: silence, uncounted; resumed: the delay line starts empty again.
    const uint64_t counted = renderer.renders();
    renderer.suspend();
    renderer.render(square.refs, out.refs);
    EXPECT_EQ(renderer.renders(), counted);
    for (float v : out.data[0]) ASSERT_EQ(v, 0.0f);
    renderer.resume(44100);
    auto quiet = input(2, frames, [](int, int) { return 0.25f; });
    renderer.render(quiet.refs, out.refs);
    EXPECT_EQ(out.data[0][10], 0.0f);
    EXPECT_FLOAT_EQ(out.data[0][size_t(kDelay + 10) * 2], 0.25f);
    EXPECT_EQ(renderer.renders(), counted + 1);
}
