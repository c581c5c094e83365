#include "Features/Capture/Media/AV.h"
#include "Features/Capture/Media/GifPalette.h"
#include "Features/Capture/Media/MediaBackend.h"
#include "Features/Capture/Media/MediaFiles.h"
#include "Features/Capture/Media/MovieDecoder.h"
#include "Features/Capture/Media/VideoExport.h"

#include "Core/HUD.h"
#include "Core/Preferences.h"
#include "Features/Capture/CapturePasteboard.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

constexpr qint64 kLargestCopied = 64000000;
constexpr int kTransparent = 255;  // never a colour of a palette: unchanged pixels
// Converted pictures kept between the two passes (a 640 × 360 GIF of 400 frames fits).
constexpr qint64 kKeptBytes = qint64(288) << 20;

using SharedFrame = std::shared_ptr<const DecodedPicture>;

/// Picks, for each requested time (the middle of a GIF frame's interval), the source
/// frame nearest the GIF frame's start as a rate change rounds: the last one that starts
/// before that middle. A frame starting at the middle itself belongs to the next GIF frame,
/// so 30 fps made 15 fps takes frames 0, 2, 4, ... The pictures stay decoded frames,
/// converted only where they are used.
class FrameSampler {
public:
    /// `interval`: the GIF's frame interval in seconds.
    FrameSampler(MovieDecoder& decoder, double interval) : m_decoder(decoder), m_interval(interval) {}

    /// The picture for `t` (times must rise); null when the movie has none.
    SharedFrame at(double t) {
        if (!m_started) {
            m_started = true;
            // From before the first interval: a frame begun there may be the one it shows.
            m_decoder.seek(std::max(0.0, t - m_interval));
            advance();
        }
        // Times a container's rounding apart are the same time: a 90 kHz clock puts a
        // frame 11 µs early, a millisecond clock up to half a millisecond.
        constexpr double kSameTime = 1e-3;
        while (m_ahead && m_aheadTime < t - kSameTime) {
            m_current = std::move(m_ahead);
            advance();
        }
        if (!m_current && m_ahead) return m_ahead;  // the movie starts later: its first picture
        return m_current;
    }

private:
    void advance() {
        double time = 0;
        m_ahead = m_decoder.next(&time) ? m_decoder.shareFrame() : nullptr;
        m_aheadTime = time;
    }

    MovieDecoder& m_decoder;
    double m_interval;
    bool m_started = false;
    SharedFrame m_ahead;
    double m_aheadTime = 0;
    SharedFrame m_current;
};

/// A GIF file written with giflib: one screen, looping for ever, each frame
/// only the rectangle that changed, with unchanged pixels transparent.
class GifFile {
public:
    explicit GifFile(const QString& path) {
        int error = 0;
        m_file = EGifOpenFileName(QFile::encodeName(path).constData(), false, &error);
    }
    ~GifFile() {
        if (m_file) EGifCloseFile(m_file, nullptr);
    }
    bool isOpen() const { return m_file != nullptr; }

    bool begin(QSize size, const GifPalette& global) {
        EGifSetGifVersion(m_file, true);
        ColorMapObject* map = colorMap(global);
        const bool ok = EGifPutScreenDesc(m_file, size.width(), size.height(), 8, 0, map) == GIF_OK;
        GifFreeMapObject(map);
        if (!ok) return false;
        // NETSCAPE2.0 with a loop count of 0: loop for ever.
        const unsigned char app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        const unsigned char loop[] = {1, 0, 0};
        if (EGifPutExtensionLeader(m_file, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
            EGifPutExtensionBlock(m_file, sizeof app, app) != GIF_OK ||
            EGifPutExtensionBlock(m_file, sizeof loop, loop) != GIF_OK ||
            EGifPutExtensionTrailer(m_file) != GIF_OK)
            return false;
        m_global = global;
        m_size = size;
        m_shown.assign(size_t(size.width()) * size_t(size.height()), 0);
        return true;
    }

    /// One frame of palette indices (row by row, the screen's size) and its delay.
    bool add(const std::vector<uint8_t>& indices, const GifPalette& palette, int delay) {
        const int w = m_size.width(), h = m_size.height();
        // What the viewer shows now, as colours, against what this frame shows.
        std::vector<uint32_t> colours(indices.size());
        for (size_t i = 0; i < indices.size(); ++i) colours[i] = palette.colours[indices[i]];
        QRect changed;
        if (!m_first) {
            int top = h, bottom = -1, left = w, right = -1;
            for (int y = 0; y < h; ++y) {
                const uint32_t* now = colours.data() + size_t(y) * size_t(w);
                const uint32_t* before = m_shown.data() + size_t(y) * size_t(w);
                for (int x = 0; x < w; ++x) {
                    if (now[x] == before[x]) continue;
                    top = std::min(top, y), bottom = std::max(bottom, y);
                    left = std::min(left, x), right = std::max(right, x);
                }
            }
            // Nothing moved: one pixel keeps the frame (and its delay) in the file.
            changed = bottom < 0 ? QRect(0, 0, 1, 1) : QRect(QPoint(left, top), QPoint(right, bottom));
        } else {
            changed = QRect(0, 0, w, h);
        }
        const bool useTransparency = !m_first;
        // Graphic control: keep the frame (disposal 1), the delay, the transparent index.
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.DelayTime = delay;
        control.TransparentColor = useTransparency ? kTransparent : NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(m_file, GRAPHICS_EXT_FUNC_CODE, int(length), extension) != GIF_OK) return false;
        const bool local = palette.colours != m_global.colours;
        ColorMapObject* map = local ? colorMap(palette) : nullptr;
        const bool described = EGifPutImageDesc(m_file, changed.x(), changed.y(), changed.width(),
                                                changed.height(), false, map) == GIF_OK;
        if (map) GifFreeMapObject(map);
        if (!described) return false;
        std::vector<GifPixelType> line(size_t(changed.width()));
        for (int y = changed.top(); y <= changed.bottom(); ++y) {
            for (int x = changed.left(); x <= changed.right(); ++x) {
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                line[size_t(x - changed.left())] =
                    useTransparency && colours[i] == m_shown[i] ? GifPixelType(kTransparent) : indices[i];
            }
            if (EGifPutLine(m_file, line.data(), changed.width()) != GIF_OK) return false;
        }
        for (int y = changed.top(); y <= changed.bottom(); ++y)
            std::memcpy(m_shown.data() + size_t(y) * size_t(w) + size_t(changed.left()),
                        colours.data() + size_t(y) * size_t(w) + size_t(changed.left()),
                        size_t(changed.width()) * sizeof(uint32_t));
        m_first = false;
        ++m_frames;
        return true;
    }

    /// Writes the trailer and closes the file; false when anything failed.
    bool close() {
        int error = 0;
        const bool ok = EGifCloseFile(m_file, &error) == GIF_OK;
        m_file = nullptr;
        return ok;
    }
    int frames() const { return m_frames; }

private:
    static ColorMapObject* colorMap(const GifPalette& palette) {
        GifColorType colours[256];
        for (int i = 0; i < 256; ++i) {
            const uint32_t c = palette.colours[size_t(i)];
            colours[i] = {GifByteType((c >> 16) & 0xff), GifByteType((c >> 8) & 0xff), GifByteType(c & 0xff)};
        }
        return GifMakeMapObject(256, colours);
    }

    GifFileType* m_file = nullptr;
    GifPalette m_global;
    QSize m_size;
    std::vector<uint32_t> m_shown;
    bool m_first = true;
    int m_frames = 0;
};

bool cancelledNow(const std::atomic<bool>* flag) { return flag && flag->load(); }

}  // namespace

std::vector<double> GIFEncoder::sampleTimes(double start, double duration, double fps) {
    const double rate = std::max(1.0, fps);
    const double n = std::floor(duration * rate);
    const int count = std::max(1, std::isfinite(n) ? int(std::min(n, 1e7)) : 1);
    std::vector<double> times;
    times.reserve(size_t(count));
    for (int i = 0; i < count; ++i) times.push_back(start + (i + 0.5) / rate);
    return times;
}

std::vector<int> GIFEncoder::delays(int frameCount, double fps) {
    std::vector<int> out;
    if (frameCount <= 0 || fps <= 0) return out;
    out.reserve(size_t(frameCount));
    long previous = 0;
    for (int i = 1; i <= frameCount; ++i) {
        const long c = std::lround(i * 100.0 / fps);
        out.push_back(int(std::max(1L, c - previous)));
        previous = c;
    }
    return out;
}

MediaResult<QString> GIFEncoder::make(const QString& source, const std::optional<TimeRange>& range, int fps,
                                      int maxWidth, const QString& destination, const Progress& progress,
                                      const std::atomic<bool>* cancelled) {
    auto fail = [](MediaError e) { return MediaResult<QString>{std::nullopt, std::move(e)}; };
    // Without the media library no movie can be read: its reason, not the file's.
    if (!MediaBackend::shared()) return fail(MediaError::file(MediaBackend::unavailableReason()));
    const std::optional<double> total =
        range ? std::optional<double>(range->start + range->duration) : AV::duration(source);
    if (!total) return fail(MediaError::unsupported(u"file"_s));
    const double start = range ? range->start : 0;
    const double length = range ? range->duration : *total;
    if (!std::isfinite(start) || !std::isfinite(length) || length < 0) return fail(MediaError::failed());
    const int rate = std::max(1, fps);
    const std::vector<double> times = sampleTimes(start, length, rate);
    if (int(times.size()) > maxFrames) return fail(MediaError::tooLong(maxFrames / rate));

    QString why;
    std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(source, &why);
    if (!decoder) return fail(MediaError::unsupported(u"file"_s));
    const QSize bounds = maxWidth > 0 ? QSize(maxWidth, 4 * maxWidth) : QSize();
    const double interval = 1.0 / rate;
    const size_t count = times.size();
    // The frames are converted and dithered on threads of their own, several at once; the
    // decoding and the file stay in order on this one.
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    const size_t inFlight = size_t(pool.maxThreadCount()) + 2;
    const int rotation = decoder->rotation();
    const auto convert = [bounds, rotation](const SharedFrame& frame) {
        thread_local std::unique_ptr<PictureConverter> converter =
            PictureConverter::make(QImage::Format_RGB888, true);
        return converter ? converter->convert(*frame, bounds, rotation) : QImage();
    };

    // First pass: every picture decoded once; where the scenes change, and each scene's
    // palette from all its pictures. The pictures are kept for the second pass while they
    // fit in kKeptBytes; the rest is decoded again.
    std::vector<QImage> kept(count);
    std::vector<int> sceneOf(count, -1);  // −1: no picture, the one before repeats
    std::vector<GifPalette> palettes;
    QSize size;
    {
        PaletteBuilder builder;
        SceneDetector scenes;
        qint64 keptBytes = 0;
        struct Pending {
            size_t index;
            QFuture<QImage> picture;
            bool same;  ///< the picture of the frame before, again
        };
        std::deque<Pending> pending;
        QImage last;
        auto settle = [&] {
            Pending p = std::move(pending.front());
            pending.pop_front();
            QImage picture = p.same ? last : p.picture.result();
            if (picture.isNull()) return;
            if (!size.isValid()) size = picture.size();
            if (picture.size() != size)
                picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (!p.same) {
                if (scenes.isNewScene(picture) && !builder.isEmpty()) {
                    palettes.push_back(builder.build());
                    builder = PaletteBuilder();
                }
                builder.add(picture);
            }
            sceneOf[p.index] = int(palettes.size());
            if (keptBytes + picture.sizeInBytes() <= kKeptBytes) {
                if (!p.same) keptBytes += picture.sizeInBytes();
                kept[p.index] = picture;
            }
            last = std::move(picture);
            if (progress) progress(double(p.index + 1) / double(count) * 0.3);
        };
        FrameSampler sampler(*decoder, interval);
        SharedFrame previous;
        for (size_t i = 0; i < count; ++i) {
            if (cancelledNow(cancelled)) {
                pool.waitForDone();
                return fail(MediaError::cancelled());
            }
            SharedFrame frame = sampler.at(times[i]);
            if (frame && frame == previous)
                pending.push_back({i, {}, true});
            else if (frame)
                pending.push_back({i, QtConcurrent::run(&pool, convert, frame), false});
            previous = frame;
            while (pending.size() > inFlight) settle();
        }
        while (!pending.empty()) settle();
        if (builder.isEmpty()) return fail(MediaError::failed());
        palettes.push_back(builder.build());
    }
    decoder.reset();

    // Second pass: each picture dithered to its scene's palette, written in order.
    std::unique_ptr<MovieDecoder> again;
    std::optional<FrameSampler> resampler;
    for (size_t i = 0; i < count && !again; ++i)
        if (sceneOf[i] >= 0 && kept[i].isNull()) {
            again = MovieDecoder::open(source, &why);
            if (!again) return fail(MediaError::unsupported(u"file"_s));
            resampler.emplace(*again, interval);
        }
    std::vector<std::unique_ptr<PaletteIndex>> indexes;
    for (const GifPalette& palette : palettes) indexes.push_back(std::make_unique<PaletteIndex>(palette));
    VideoExporter::ensureStagingFolder();
    const QString staged = VideoExporter::stagingURL(destination);
    const std::vector<int> frameDelays = delays(int(count), rate);
    bool written = false;
    {
        GifFile gif(staged);
        if (!gif.isOpen() || !gif.begin(size, palettes.front())) {
            gif.close();
            QFile::remove(staged);
            return fail(MediaError::failed());
        }
        struct Pending {
            int scene;  ///< −1: the frame before repeats
            QFuture<std::vector<uint8_t>> indices;
        };
        std::deque<Pending> pending;
        std::vector<uint8_t> shown;
        int shownScene = -1;
        bool ok = true;
        auto settle = [&] {
            Pending p = std::move(pending.front());
            pending.pop_front();
            if (p.scene >= 0) {
                std::vector<uint8_t> indices = p.indices.result();
                // A picture that cannot be made shows the one before for its time.
                if (!indices.empty()) shown = std::move(indices), shownScene = p.scene;
            }
            if (shownScene < 0 || !ok) return;  // nothing to show yet: the first frames are left out
            ok = gif.add(shown, palettes[size_t(shownScene)],
                         frameDelays[std::min(size_t(gif.frames()), frameDelays.size() - 1)]);
            if (progress) progress(0.3 + double(gif.frames()) / double(count) * 0.65);
        };
        for (size_t i = 0; i < count && ok; ++i) {
            if (cancelledNow(cancelled)) {
                pool.waitForDone();
                gif.close();
                QFile::remove(staged);
                return fail(MediaError::cancelled());
            }
            const int scene = sceneOf[i];
            if (scene < 0) {
                pending.push_back({-1, {}});
            } else {
                QImage picture = std::move(kept[i]);
                SharedFrame frame = picture.isNull() ? resampler->at(times[i]) : nullptr;
                const GifPalette* palette = &palettes[size_t(scene)];
                const PaletteIndex* index = indexes[size_t(scene)].get();
                pending.push_back({scene, QtConcurrent::run(&pool, [&, picture, frame, palette, index] {
                                       QImage image = picture.isNull() && frame ? convert(frame) : picture;
                                       if (image.isNull()) return std::vector<uint8_t>();
                                       if (image.size() != size)
                                           image = image.scaled(size, Qt::IgnoreAspectRatio,
                                                                Qt::SmoothTransformation);
                                       return dither(image, *palette, *index);
                                   })});
            }
            while (pending.size() > inFlight) settle();
        }
        while (!pending.empty()) settle();
        written = ok && gif.frames() > 0 && gif.close();
    }
    if (!written) {
        QFile::remove(staged);
        return fail(MediaError::failed());
    }
    MediaResult<QString> placed = VideoExporter::place(staged, destination);
    if (!placed) {
        QFile::remove(staged);
        return placed;
    }
    if (progress) progress(1.0);
    return placed;
}

void GIFEncoder::copy(const QString& path) {
    QFile file(path);
    QByteArray data;
    if (file.open(QIODevice::ReadOnly)) data = file.readAll();
    const bool gif = data.startsWith("GIF87a") || data.startsWith("GIF89a");
    if (data.isEmpty() || qint64(data.size()) >= kLargestCopied || !gif) {
        CapturePasteboard::copyFile(path);
        return;
    }
    Platform::Pasteboard& pasteboard = *Platform::services().pasteboard;
    pasteboard.clearContents();
    pasteboard.writeItems(
        {{{u"image/gif"_s, data},
          {Platform::Pasteboard::fileURLType,
           QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded).toUtf8()}}});
    HUD::show(u"Copied GIF"_s, u"doc.on.doc"_s, QFileInfo(path).fileName());
}

}  // namespace quillmar
