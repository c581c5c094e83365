#include "Features/Mixer/TapRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillmar {
namespace {

constexpr int kTapScratchFloats = TapRenderer::kChunkFrames * PeakLimiter::maxChannels;
constexpr float kTapDefaultRelease = 0.9998698f;  // 48 kHz

int tapFramesIn(const AudioBufferRef& b, int channels) {
    const uint32_t frameBytes = 4u * uint32_t(channels);
    return channels > 0 && b.byteSize >= frameBytes ? int(b.byteSize / frameBytes) : 0;
}

}  // namespace

// ---- limiter

PeakLimiter::PeakLimiter() : m_delay(new float[lookahead * maxChannels]()) {}

float PeakLimiter::releaseFor(double sampleRate) {
    if (!(sampleRate > 1000) || !std::isfinite(sampleRate)) return kTapDefaultRelease;
    return float(std::exp(-1000.0 / (160.0 * sampleRate)));
}

void PeakLimiter::reset() {
    std::fill(m_delay.get(), m_delay.get() + lookahead * maxChannels, 0.0f);
    m_position = 0;
    m_gain = 1;
    m_floor = 1;
    m_step = 0;
    m_hold = 0;
}

void PeakLimiter::process(float* buffer, int frames, int channels) {
    const int ch = std::min(channels, maxChannels);
    if (ch <= 0 || frames <= 0) return;
    for (int f = 0; f < frames; ++f) {
        float* frame = buffer + size_t(f) * size_t(channels);
        float peak = 0;
        for (int j = 0; j < ch; ++j) peak = std::max(peak, std::fabs(frame[j]));
        if (peak > ceiling) {
            const float target = ceiling / peak;
            m_floor = std::min(m_floor, target);
            m_step = std::max(m_step, (m_gain - target) / float(lookahead));
            m_hold = 2 * lookahead;
        } else if (m_hold > 0 && --m_hold == 0) {
            m_floor = 1;
            m_step = 0;
        }
        if (m_gain > m_floor) {
            m_gain = std::max(m_gain - m_step, m_floor);
            if (m_gain == m_floor) m_step = 0;
        } else if (m_gain < m_floor) {
            m_gain = m_floor - (m_floor - m_gain) * m_releaseCoefficient;
            if (m_floor - m_gain < 0.00001f) m_gain = m_floor;
        }
        float* slot = m_delay.get() + size_t(m_position) * maxChannels;
        for (int j = 0; j < ch; ++j) {
            const float delayed = slot[j];
            slot[j] = frame[j];
            frame[j] = std::clamp(delayed * m_gain, -ceiling, ceiling);
        }
        m_position = (m_position + 1) % lookahead;
    }
}

// ---- output mapping

void ChannelMapper::write(const float* source, int S, int F, int O,
                          const std::vector<AudioBufferRef>& output) {
    if (S < 1 || F < 1) return;
    int total = 0;
    for (const AudioBufferRef& b : output) total += b.channels;
    int index = 0;
    for (const AudioBufferRef& b : output) {
        const int n = b.channels;
        if (n == 0 || !b.data) {
            index += n;
            continue;
        }
        const int available = tapFramesIn(b, n) - O;
        if (available <= 0) {
            index += n;
            continue;
        }
        const int m = std::min(available, F);
        float* out = b.data + size_t(O) * size_t(n);
        if (S == n && n == total) {
            std::memcpy(out, source, size_t(m) * size_t(n) * sizeof(float));
        } else {
            for (int i = 0; i < n; ++i) {
                const int ch = index + i;
                for (int f = 0; f < m; ++f) {
                    const float* frame = source + size_t(f) * size_t(S);
                    float v = 0;
                    if (total == 1) {
                        for (int s = 0; s < S; ++s) v += frame[s];
                        v *= 1.0f / float(S);
                    } else if (ch < S) {
                        v = frame[ch];
                    } else if (S == 1 && ch == 1) {
                        v = frame[0];
                    }
                    out[size_t(f) * size_t(n) + size_t(i)] = v;
                }
            }
        }
        index += n;
    }
}

void ChannelMapper::silence(const std::vector<AudioBufferRef>& output, int from) {
    for (const AudioBufferRef& b : output) {
        if (!b.data) continue;
        const size_t start = size_t(std::max(b.channels, 1)) * size_t(std::max(from, 0)) * 4;
        if (start < b.byteSize) std::memset(reinterpret_cast<char*>(b.data) + start, 0, b.byteSize - start);
    }
}

// ---- renderer

TapRenderer::TapRenderer(int tapChannels, bool interleaved, double sampleRate, float gain)
    : m_tapChannels(tapChannels),
      m_interleaved(interleaved),
      m_gain(gain),
      m_sampleRate(sampleRate),
      m_scratch(new float[kTapScratchFloats]()),
      m_envelope{gain, 1.0f, tapChannels} {
    m_limiter.setReleaseCoefficient(PeakLimiter::releaseFor(sampleRate));
}

void TapRenderer::setGain(float gain) {
    if (!std::isfinite(gain))
        gain = 1;
    else if (gain < 0)
        gain = 0;
    m_gain.store(gain);
}

float TapRenderer::gain() const { return m_gain.load(); }

void TapRenderer::resume(double sampleRate) {
    m_sampleRate.store(sampleRate);
    m_needsReset.store(true);
    m_suspended.store(false);
}

void TapRenderer::suspend() {
    m_needsReset.store(true);
    m_suspended.store(true);
}

void TapRenderer::render(const std::vector<AudioBufferRef>& input,
                         const std::vector<AudioBufferRef>& output) {
    if (m_suspended.load()) return ChannelMapper::silence(output, 0);
    const double rate = m_sampleRate.load();
    if (m_needsReset.exchange(false)) {
        m_limiter.reset();
        m_limiter.setReleaseCoefficient(PeakLimiter::releaseFor(rate));
    }

    // The tapped audio: one interleaved buffer, or one or two mono buffers at the list's end.
    const float* first = nullptr;
    const float* second = nullptr;
    int n = 0, frames = 0;
    if (m_interleaved) {
        for (auto it = input.rbegin(); it != input.rend(); ++it) {
            if (it->channels == m_tapChannels && it->data) {
                first = it->data;
                n = m_tapChannels;
                frames = tapFramesIn(*it, n);
                break;
            }
        }
        if (!first && input.size() == 1 && input[0].data && input[0].channels != 0) {
            first = input[0].data;
            n = input[0].channels;
            frames = tapFramesIn(input[0], n);
        }
    } else if ((m_tapChannels == 1 || m_tapChannels == 2) && input.size() >= size_t(m_tapChannels)) {
        const size_t at = input.size() - size_t(m_tapChannels);
        const AudioBufferRef& a = input[at];
        if (a.channels == 1 && a.data) {
            first = a.data;
            n = 1;
            frames = int(a.byteSize / 4);
            if (m_tapChannels == 2 && input[at + 1].channels == 1 && input[at + 1].data) {
                second = input[at + 1].data;
                n = 2;
                frames = std::min(frames, int(input[at + 1].byteSize / 4));
            }
        }
    }
    if (!first || frames <= 0 || n > PeakLimiter::maxChannels || n < 1)
        return ChannelMapper::silence(output, 0);

    if (m_envelope.channels != n) {
        m_envelope.channels = n;
        m_limiter.reset();
    }
    const float g = m_gain.load();
    const float c = m_correction.load();
    float* scratch = m_scratch.get();
    for (int s = 0; s < frames; s += kChunkFrames) {
        const int k = std::min(kChunkFrames, frames - s);
        if (m_interleaved) {
            std::memcpy(scratch, first + size_t(s) * size_t(n), size_t(k) * size_t(n) * sizeof(float));
        } else {
            for (int f = 0; f < k; ++f) {
                scratch[size_t(f) * size_t(n)] = first[s + f];
                if (second) scratch[size_t(f) * 2 + 1] = second[s + f];
            }
        }
        float t;
        if (m_envelope.correction == c) {
            t = g * c;
        } else {
            const double r = rate > 1000 ? rate : 1000;
            const double span = c > m_envelope.correction ? 0.030 : 0.005;
            const double fraction = std::min(1.0, (double(k) / r) / span);
            m_envelope.correction = float(m_envelope.correction + (c - m_envelope.correction) * fraction);
            t = m_envelope.correction * g;
        }
        const float p = m_envelope.gain;
        if (t != p) {
            for (int f = 0; f < k; ++f) {
                const float m = p + (t - p) * float(f + 1) / float(k);
                for (int j = 0; j < n; ++j) scratch[size_t(f) * size_t(n) + size_t(j)] *= m;
            }
        } else if (p != 1) {
            for (int i = 0; i < k * n; ++i) scratch[i] *= p;
        }
        m_envelope.gain = t;
        m_limiter.process(scratch, k, n);
        ChannelMapper::write(scratch, n, k, s, output);
    }
    ChannelMapper::silence(output, frames);
    m_renders.fetch_add(1);
}

}  // namespace quillmar
