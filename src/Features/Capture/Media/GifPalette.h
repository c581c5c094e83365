#pragma once

#include <QImage>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace quillmar {

/// A GIF palette: up to 255 colours (0xRRGGBB) and index 255 left free for
/// transparency.
struct GifPalette {
    std::array<uint32_t, 256> colours{};
    int count = 0;
};

/// Collects the colours of a scene's pictures and cuts them into a palette by
/// median cut (boxes split at the weighted median of their longest side).
class PaletteBuilder {
public:
    PaletteBuilder();
    void add(const QImage& picture);
    bool isEmpty() const { return m_pixels == 0; }
    GifPalette build() const;

private:
    struct Bin {
        uint64_t r = 0, g = 0, b = 0;
        uint32_t count = 0;
    };
    std::vector<Bin> m_bins;  ///< 32 × 32 × 32 cells of 5 bits a channel
    uint64_t m_pixels = 0;
};

/// Tells when the picture changes so much that a new palette pays off.
class SceneDetector {
public:
    /// True for the first picture and for one far from the one before.
    bool isNewScene(const QImage& picture);

private:
    std::vector<int> m_last;
};

/// The palette colour nearest to each colour, by 6 bits a channel, filled in as colours
/// come up. Several threads may look up at once; each answer depends only on the colour.
class PaletteIndex {
public:
    explicit PaletteIndex(const GifPalette& palette);
    int nearest(int r, int g, int b) const;

private:
    const GifPalette& m_palette;
    mutable std::unique_ptr<std::atomic<int16_t>[]> m_slots;  ///< −1: not looked up yet
};

/// Maps a picture (RGB32 or RGB888) to a palette with error diffusion (two-row Sierra
/// "lite": half to the right, a quarter below-left and below), so gradients keep their look
/// with 255 colours. Flat areas of an exact palette colour stay flat. Runs on any thread.
std::vector<uint8_t> dither(const QImage& picture, const GifPalette& palette, const PaletteIndex& index);

}  // namespace quillmar
