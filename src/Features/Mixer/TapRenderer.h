#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace quillmar {

/// One buffer of an audio buffer list: its channel count, its size in bytes and
/// its samples (32-bit floats); `data` null means the buffer carries none.
struct AudioBufferRef {
    int channels = 0;
    uint32_t byteSize = 0;
    float* data = nullptr;
};

/// A look-ahead peak limiter: every output sample stays within ±`ceiling`; the
/// output is `lookahead` frames late. A peak starts a linear descent that reaches
/// ceiling / peak as the peak leaves the delay line; after twice the look-ahead
/// without another the gain recovers with a 160 ms time constant.
class PeakLimiter {
public:
    static constexpr int maxChannels = 8;
    static constexpr int lookahead = 256;
    static constexpr float ceiling = 0.944f;

    PeakLimiter();
    void reset();
    /// Limits `frames` interleaved frames of `channels` in place.
    void process(float* buffer, int frames, int channels);
    void setReleaseCoefficient(float c) { m_releaseCoefficient = c; }
    float gain() const { return m_gain; }
    /// The recovery factor per frame for `sampleRate`: a 160 ms time constant.
    static float releaseFor(double sampleRate);

private:
    std::unique_ptr<float[]> m_delay;
    int m_position = 0;
    float m_gain = 1, m_floor = 1, m_step = 0;
    int m_hold = 0;
    float m_releaseCoefficient = 0.9998698f;
};

/// Maps interleaved frames onto whatever buffer layout an output device has.
namespace ChannelMapper {
void write(const float* source, int sourceChannels, int frames, int frameOffset,
           const std::vector<AudioBufferRef>& output);
/// Zeroes every output buffer from frame `from` onwards.
void silence(const std::vector<AudioBufferRef>& output, int from);
}  // namespace ChannelMapper

/// The real-time half of a per-app tap: finds the app's audio in the input,
/// applies its gain times the level correction (ramping every change), limits
/// it and writes it to the output's layout. Other threads reach it only through
/// atomics; `render` neither allocates nor locks.
class TapRenderer {
public:
    static constexpr int kChunkFrames = 2048;

    TapRenderer(int tapChannels, bool interleaved, double sampleRate, float gain);

    /// One IO cycle. `output` is written whole (silence where there is no source).
    void render(const std::vector<AudioBufferRef>& input, const std::vector<AudioBufferRef>& output);

    /// A non-finite gain stores 1, a negative one 0.
    void setGain(float gain);
    float gain() const;
    void setCorrection(float correction) { m_correction.store(correction); }
    /// The correction the next chunks move towards.
    float correction() const { return m_correction.load(); }
    /// Stores the rate, asks for a limiter reset, then ends a suspension.
    void resume(double sampleRate);
    /// The limiter starts afresh with the next cycle (after a gap in the IO cycles).
    void requestReset() { m_needsReset.store(true); }
    /// Silence from the next cycle until `resume` (the format changed).
    void suspend();
    bool isSuspended() const { return m_suspended.load(); }
    /// IO cycles fully processed.
    uint64_t renders() const { return m_renders.load(); }
    /// The correction applied at the end of the last chunk (checks).
    float appliedCorrection() const { return m_envelope.correction; }
    const PeakLimiter& limiter() const { return m_limiter; }

private:
    struct Envelope {
        float gain;
        float correction;
        int channels;
    };

    const int m_tapChannels;
    const bool m_interleaved;
    std::atomic<float> m_gain;
    std::atomic<float> m_correction{1.0f};
    std::atomic<double> m_sampleRate;
    std::atomic<bool> m_suspended{false};
    std::atomic<bool> m_needsReset{false};
    std::atomic<uint64_t> m_renders{0};
    std::unique_ptr<float[]> m_scratch;
    PeakLimiter m_limiter;
    Envelope m_envelope;
};

}  // namespace quillmar
