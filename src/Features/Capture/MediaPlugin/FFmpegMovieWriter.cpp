#include "Features/Capture/MediaPlugin/FFmpegMovieWriter.h"

#include "Features/Capture/MediaPlugin/FFmpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <QImage>

#include <pthread.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace writing {

/// Encoder settings shared with the benchmark's peer command line: a fast
/// preset at a visually clean quality, a key frame every two seconds, no
/// B-frames (a recording is written as it happens).
constexpr const char* kX264Preset = "veryfast";
constexpr const char* kX264Quality = "23";
constexpr const char* kX265Preset = "ultrafast";
constexpr const char* kX265Quality = "28";
constexpr qint64 kMicro = 1000;  // nanoseconds per microsecond

const AVCodec* videoEncoder(bool hevc) {
    // The software encoder by name: a hardware one would need frames of its own.
    if (const AVCodec* codec = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264")) return codec;
    return avcodec_find_encoder(hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
}

struct AudioTrack {
    AV::CodecPtr codec;
    AVStream* stream = nullptr;
    std::vector<std::vector<float>> fifo;  ///< one buffer per channel
    int64_t fifoStart = 0;                 ///< the sample number of fifo's first sample
    int64_t inputEnd = -1;                 ///< the sample number after the last one taken in
};

struct VideoItem {
    AV::FramePtr frame;
    qint64 slot = -1;  ///< the stream's number for its frame time
};
struct AudioItem {
    int track = 0;
    int64_t at = 0;  ///< sample number of the first sample
    std::vector<float> samples;
    int channels = 2;
};
struct FinishItem {
    std::function<void(std::optional<QString>)> done;
};
using Item = std::variant<VideoItem, AudioItem, FinishItem>;
/// A picture as the stream took it, waiting for its conversion.
struct RawFrame {
    std::shared_ptr<const void> owner;  ///< keeps `bits` valid
    const uchar* bits = nullptr;
    int bytesPerLine = 0;
    qint64 timeNs = 0;
    qint64 slot = -1;
};
using RawItem = std::variant<RawFrame, FinishItem>;
using MuxItem = std::variant<AV::PacketPtr, FinishItem>;

/// The most frame times in a row that the picture before them stands in for (ten seconds
/// at 30 a second): past that (a clock that jumped) the last picture just lasts longer.
constexpr qint64 kMostRepeats = 300;

/// Threads for the colour conversion: one up to a 1440p screen (screenToYuv420, about 3 ms
/// a 1080p frame; more threads would only add their hand-offs), up to four of the scaler's
/// for larger ones.
int conversionThreads(int width, int height) { return std::clamp(width * height / 2000000, 1, 4); }

/// The screen's pixels (B, G, R, unused: full-range sRGB) as the encoder's planes: BT.709
/// in TV range, each colour sample the mean of its 2 x 2 pixels, the way the scaler makes
/// them but in one pass and about twice as fast (plain loops the compiler vectorises).
/// Fixed point with 15 fraction bits: Y = 16 + 219/255 (Kr R + Kg G + Kb B), Cb and Cr of
/// 224/255 of the colour differences.
void screenToYuv420(const uint8_t* pixels, int stride, int width, int height, uint8_t* const planes[3],
                    const int linesizes[3]) {
    constexpr int kR = 5983, kG = 20127, kB = 2032;     // 219/255 × (0.2126, 0.7152, 0.0722) × 2^15
    constexpr int uR = -3298, uG = -11094, uB = 14392;  // each row sums to 0: grey stays grey
    constexpr int vR = 14392, vG = -13072, vB = -1320;
    constexpr int yOffset = (16 << 15) + (1 << 14);   // and rounding
    constexpr int cOffset = (128 << 17) + (1 << 16);  // four pixels' sums: two more bits
    for (int y = 0; y + 1 < height; y += 2) {
        const uint8_t* a = pixels + qint64(y) * stride;
        const uint8_t* b = a + stride;
        uint8_t* y0 = planes[0] + qint64(y) * linesizes[0];
        uint8_t* y1 = y0 + linesizes[0];
        uint8_t* u = planes[1] + qint64(y / 2) * linesizes[1];
        uint8_t* v = planes[2] + qint64(y / 2) * linesizes[2];
        for (int x = 0; x < width; ++x) {
            y0[x] = uint8_t((kR * a[4 * x + 2] + kG * a[4 * x + 1] + kB * a[4 * x] + yOffset) >> 15);
            y1[x] = uint8_t((kR * b[4 * x + 2] + kG * b[4 * x + 1] + kB * b[4 * x] + yOffset) >> 15);
        }
        for (int x = 0; x + 1 < width; x += 2) {
            const int r = a[4 * x + 2] + a[4 * x + 6] + b[4 * x + 2] + b[4 * x + 6];
            const int g = a[4 * x + 1] + a[4 * x + 5] + b[4 * x + 1] + b[4 * x + 5];
            const int bl = a[4 * x] + a[4 * x + 4] + b[4 * x] + b[4 * x + 4];
            u[x / 2] = uint8_t((uR * r + uG * g + uB * bl + cOffset) >> 17);
            v[x / 2] = uint8_t((vR * r + vG * g + vB * bl + cOffset) >> 17);
        }
    }
}

/// Converted pictures whose memory is used again once the encoder is done with them (a new
/// one each frame costs the kernel a fresh 3 MB at 1080p, zeroed, and then taken back).
/// Frames past these (the encoder's queue filling up) get memory of their own.
constexpr size_t kReusedPictures = 8;

/// Converted frames that may wait for the encoder: a second of them, at most 96 MB,
/// so a moment in which the encoder falls behind (a busy processor) costs no frame.
int encoderQueueDepth(int width, int height, int framesPerSecond, int atLeast) {
    const qint64 bytes = qint64(width) * height * 3 / 2;
    return int(std::clamp<qint64>((96LL << 20) / std::max<qint64>(1, bytes), std::max(1, atLeast),
                                  std::max(std::max(1, atLeast), framesPerSecond)));
}

}  // namespace writing

using namespace writing;

struct FFmpegMovieWriter::Impl {
    Settings settings;
    qint64 originNs = 0;
    /// The time of the first picture taken in; the origin's until then.
    std::atomic<qint64> firstPictureNs{0};
    AV::OutputPtr output;
    AV::CodecPtr video;
    AVStream* videoStream = nullptr;
    AudioTrack tracks[2];  ///< system sound, microphone
    AV::ScalerPtr scaler;
    std::vector<AV::FramePtr> reusedPictures;  ///< the conversion's own, see kReusedPictures
    int64_t lastVideoPts = -1;
    /// The least gap between two pictures' times (in the encoder's microseconds) that stays a
    /// gap in the file's coarser clock: closer ones would share a time there, which the file
    /// refuses.
    int64_t leastStep = 1;
    AV::FramePtr lastVideo;  ///< the picture last encoded, for frame times the stream passed over
    qint64 lastSlot = -1;

    // Three stages, each on its own thread with a bounded queue before it: the
    // colour conversion, the encoders, and the file. A picture waits for the
    // conversion in the stream's own buffer; one that finds the conversion's queue
    // full is dropped and counted, and no stage waits for a later one except the
    // conversion for room before the encoder (which holds the stream's buffers and
    // so drops at the grab, where it is counted too).
    std::mutex lock;
    std::condition_variable rawWake, wake, room, muxWake;
    std::deque<RawItem> rawQueue;
    int rawFrames = 0;  ///< waiting for or in the conversion
    std::deque<Item> queue;
    int queuedFrames = 0;
    int encoderDepth = 1;
    std::deque<MuxItem> muxQueue;
    bool closed = false;  ///< finish was asked: nothing more is taken
    std::atomic<qint64> written{0};
    std::atomic<qint64> muxed{0};  ///< packets handed to the file
    std::atomic<qint64> repeated{0};
    std::atomic<qint64> dropped{0};
    std::thread convertThread, thread, muxThread;
    std::atomic<bool> failed{false};
    std::atomic<bool> finishing{false};
    QString failure;  ///< guarded by `lock`
    std::function<void(const QString&)> onFail;

    std::optional<QString> openFile() {
        AV::quietLogs();
        AVFormatContext* raw = nullptr;
        int result = avformat_alloc_output_context2(&raw, nullptr, "mov", nullptr);
        if (result < 0 || !raw) return AV::errorText(result);
        output.reset(raw);
        const AVCodec* codec = videoEncoder(settings.hevc);
        if (!codec)
            return settings.hevc ? u"No HEVC encoder is installed"_s : u"No H.264 encoder is installed"_s;
        video.reset(avcodec_alloc_context3(codec));
        video->width = settings.width;
        video->height = settings.height;
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        video->time_base = AVRational{1, 1000000};
        video->framerate = AVRational{std::max(1, settings.framesPerSecond), 1};
        video->gop_size = 2 * std::max(1, settings.framesPerSecond);
        video->max_b_frames = 0;
        // As many encoder threads as the processor has (libavcodec's default is one, which
        // cannot keep up with a large screen and leaves frames out).
        video->thread_count = 0;
        AV::tagScreenColour(video.get());
        if (output->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        const bool x265 = std::strcmp(codec->name, "libx265") == 0;
        av_dict_set(&options, "preset", x265 ? kX265Preset : kX264Preset, 0);
        av_dict_set(&options, "crf", x265 ? kX265Quality : kX264Quality, 0);
        if (x265) av_dict_set(&options, "x265-params", "log-level=error", 0);
        result = avcodec_open2(video.get(), codec, &options);
        av_dict_free(&options);
        if (result < 0) return AV::errorText(result);
        videoStream = avformat_new_stream(output.get(), nullptr);
        avcodec_parameters_from_context(videoStream->codecpar, video.get());
        videoStream->time_base = AVRational{1, 90000};
        if (x265)
            videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');  // plays in more players than hev1

        const bool wanted[2] = {settings.systemAudio, settings.microphone};
        const char* titles[2] = {"System sound", "Microphone"};
        for (int t = 0; t < 2; ++t) {
            if (!wanted[t]) continue;
            const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
            if (!aac) return u"No AAC encoder is installed"_s;
            AudioTrack& track = tracks[t];
            track.codec.reset(avcodec_alloc_context3(aac));
            track.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
            track.codec->sample_rate = settings.sampleRate;
            av_channel_layout_default(&track.codec->ch_layout, settings.channels);
            track.codec->bit_rate = 160000;
            track.codec->time_base = AVRational{1, settings.sampleRate};
            if (output->oformat->flags & AVFMT_GLOBALHEADER)
                track.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            result = avcodec_open2(track.codec.get(), aac, nullptr);
            if (result < 0) return AV::errorText(result);
            track.stream = avformat_new_stream(output.get(), nullptr);
            avcodec_parameters_from_context(track.stream->codecpar, track.codec.get());
            track.stream->time_base = AVRational{1, settings.sampleRate};
            av_dict_set(&track.stream->metadata, "title", titles[t], 0);
            av_dict_set(&track.stream->metadata, "handler_name", titles[t], 0);
            track.fifo.assign(size_t(settings.channels), {});
        }
        result = AV::openOutputFile(output.get(), settings.path);
        if (result < 0) return AV::errorText(result);
        options = nullptr;
        // Fragments of at most a second: a file cut short keeps all but the last one.
        av_dict_set(&options, "movflags", "+frag_keyframe+empty_moov+default_base_moof", 0);
        av_dict_set(&options, "frag_duration", "1000000", 0);
        // Each fragment goes to the disk as it is made, not when a buffer fills.
        av_dict_set(&options, "flush_packets", "1", 0);
        result = avformat_write_header(output.get(), &options);
        av_dict_free(&options);
        if (result < 0) return AV::errorText(result);
        // Taken once the header is written: the container may choose its own clock then.
        leastStep =
            std::max<int64_t>(1, av_rescale_q_rnd(1, videoStream->time_base, video->time_base, AV_ROUND_UP));
        scaler.reset(sws_alloc_context());
        if (scaler) {
            SwsContext* c = scaler.get();
            av_opt_set_int(c, "srcw", settings.width, 0);
            av_opt_set_int(c, "srch", settings.height, 0);
            av_opt_set_int(c, "src_format", AV_PIX_FMT_BGR0, 0);
            av_opt_set_int(c, "dstw", settings.width, 0);
            av_opt_set_int(c, "dsth", settings.height, 0);
            av_opt_set_int(c, "dst_format", AV_PIX_FMT_YUV420P, 0);
            av_opt_set_int(c, "sws_flags", SWS_BILINEAR, 0);
            av_opt_set_int(c, "threads", conversionThreads(settings.width, settings.height), 0);
            if (sws_init_context(c, nullptr, nullptr) < 0) scaler.reset();
        }
        if (!scaler) return u"The pictures can't be converted for the encoder"_s;
        AV::matchColour(scaler.get(), nullptr, video.get());  // the screen's full-range RGB in
        return std::nullopt;
    }

    void fail(const QString& why) {
        if (failed.exchange(true)) return;
        std::function<void(const QString&)> handler;
        {
            std::lock_guard guard(lock);
            failure = why;
            handler = onFail;
        }
        if (handler && !finishing) handler(why);
    }

    void drain(AVCodecContext* codec, AVStream* stream) {
        AV::PacketPtr packet = AV::makePacket();
        while (!failed && avcodec_receive_packet(codec, packet.get()) == 0) {
            // A frame lasts until the next is due: each fragment then knows its length.
            if (packet->duration <= 0 && codec == video.get())
                packet->duration =
                    av_rescale_q(1, AVRational{1, std::max(1, settings.framesPerSecond)}, codec->time_base);
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            AV::PacketPtr out = AV::makePacket();
            av_packet_move_ref(out.get(), packet.get());
            std::lock_guard guard(lock);
            muxQueue.push_back(std::move(out));
            muxWake.notify_one();
        }
    }

    /// A frame for a converted picture: one of the reused ones no one holds any more, else
    /// a new one. Null when there is no memory.
    AV::FramePtr pictureFrame() {
        for (const AV::FramePtr& reused : reusedPictures)
            if (av_frame_is_writable(reused.get())) {
                AV::FramePtr out = AV::makeFrame();
                if (!out || av_frame_ref(out.get(), reused.get()) < 0) return nullptr;
                return out;
            }
        AV::FramePtr out = AV::makeFrame();
        if (!out) return nullptr;
        out->format = AV_PIX_FMT_YUV420P;
        out->width = settings.width;
        out->height = settings.height;
        if (av_frame_get_buffer(out.get(), 0) < 0) return nullptr;
        if (reusedPictures.size() < kReusedPictures) {
            AV::FramePtr kept = AV::makeFrame();
            if (kept && av_frame_ref(kept.get(), out.get()) == 0) reusedPictures.push_back(std::move(kept));
        }
        return out;
    }

    /// Whether two pictures of the stream show the same pixels (the screen did not change
    /// between them).
    bool samePixels(const RawFrame& a, const RawFrame& b) const {
        if (!a.bits || !b.bits) return false;
        const size_t row = size_t(settings.width) * 4;
        for (int y = 0; y < settings.height; ++y)
            if (std::memcmp(a.bits + qint64(y) * a.bytesPerLine, b.bits + qint64(y) * b.bytesPerLine, row) !=
                0)
                return false;
        return true;
    }

    /// The stream's picture as the encoder takes it; none when it can't be converted.
    AV::FramePtr convert(const RawFrame& raw) {
        AV::FramePtr in = AV::makeFrame(), out = pictureFrame();
        if (!in || !out) return nullptr;
        in->format = AV_PIX_FMT_BGR0;
        in->width = settings.width;
        in->height = settings.height;
        in->data[0] = const_cast<uint8_t*>(raw.bits);
        in->linesize[0] = raw.bytesPerLine;
        // The stream's own buffer, lent: the conversion reads it where it is.
        in->buf[0] = av_buffer_create(
            in->data[0], size_t(raw.bytesPerLine) * size_t(settings.height), [](void*, uint8_t*) {}, nullptr,
            AV_BUFFER_FLAG_READONLY);
        if (!in->buf[0]) return nullptr;
        if (conversionThreads(settings.width, settings.height) == 1) {
            // Sizes are even (see open): every pixel is in one 2 x 2 block.
            screenToYuv420(raw.bits, raw.bytesPerLine, settings.width, settings.height, out->data,
                           out->linesize);
        } else if (sws_scale_frame(scaler.get(), out.get(), in.get()) < 0) {
            return nullptr;
        }
        out->pts = std::max<qint64>(0, (raw.timeNs - originNs) / kMicro);
        return out;
    }

    void convertLoop() {
        // The picture before and what it became: a picture with the same pixels (a screen
        // that did not change, the usual case) takes its conversion instead of a new one.
        RawFrame previous;
        AV::FramePtr previousOut;
        while (true) {
            RawItem item;
            {
                std::unique_lock guard(lock);
                rawWake.wait(guard, [this] { return !rawQueue.empty(); });
                item = std::move(rawQueue.front());
                rawQueue.pop_front();
            }
            if (auto* f = std::get_if<FinishItem>(&item)) {
                std::lock_guard guard(lock);
                queue.push_back(std::move(*f));
                wake.notify_one();
                return;
            }
            auto& raw = std::get<RawFrame>(item);
            const qint64 slot = raw.slot;
            AV::FramePtr frame;
            if (!failed && previousOut && samePixels(previous, raw)) {
                frame.reset(av_frame_clone(previousOut.get()));
                if (frame) frame->pts = std::max<qint64>(0, (raw.timeNs - originNs) / kMicro);
            } else if (!failed) {
                frame = convert(raw);
            }
            // The stream may take its next picture into the buffer before this one's.
            previousOut.reset(frame ? av_frame_clone(frame.get()) : nullptr);
            previous = previousOut ? std::move(raw) : RawFrame{};
            std::unique_lock guard(lock);
            --rawFrames;
            if (!frame) {
                if (!failed) ++dropped;  // no memory for the picture: a gap, counted like any other
                continue;
            }
            room.wait(guard, [this] { return queuedFrames < encoderDepth; });
            queue.push_back(VideoItem{std::move(frame), slot});
            ++queuedFrames;
            wake.notify_one();
        }
    }

    void muxLoop() {
        while (true) {
            MuxItem item;
            {
                std::unique_lock guard(lock);
                muxWake.wait(guard, [this] { return !muxQueue.empty(); });
                item = std::move(muxQueue.front());
                muxQueue.pop_front();
            }
            if (auto* packet = std::get_if<AV::PacketPtr>(&item)) {
                if (failed) continue;
                const int result = av_interleaved_write_frame(output.get(), packet->get());
                if (result < 0) fail(AV::errorText(result));
                ++muxed;
                continue;
            }
            auto& f = std::get<FinishItem>(item);
            int result = 0;
            if (!failed) result = av_write_trailer(output.get());
            if (result < 0) fail(AV::errorText(result));
            if (output->pb) {
                result = avio_closep(&output->pb);
                if (result < 0) fail(AV::errorText(result));
            }
            std::optional<QString> error;
            if (failed) {
                std::lock_guard guard(lock);
                error = failure;
            }
            if (f.done) f.done(error);
            return;
        }
    }

    void encodeVideo(AVFrame* frame, qint64 slot = -1) {
        if (failed) return;
        if (frame) {
            repeatPassedOver(slot, frame->pts);
            if (lastVideoPts >= 0 && frame->pts < lastVideoPts + leastStep)
                frame->pts = lastVideoPts + leastStep;
            lastVideoPts = frame->pts;
            lastVideo.reset(av_frame_clone(frame));
            lastSlot = slot;
        }
        send(frame);
    }

    /// The frame times between the last picture and one for `slot` at `pts` that have no
    /// picture of their own (the stream passed over them, or this writer left them out)
    /// show the last picture again, spread evenly between the two: the movie keeps a frame
    /// for every frame time, as players and editors count them.
    void repeatPassedOver(qint64 slot, int64_t pts) {
        if (slot < 0 || lastSlot < 0 || !lastVideo || slot <= lastSlot + 1) return;
        const qint64 missing = std::min(slot - lastSlot - 1, kMostRepeats);
        const int64_t from = lastVideoPts;
        for (qint64 i = 1; i <= missing && !failed; ++i) {
            // Squeezed between two close pictures, a repeat still keeps its frame time, a
            // step after the one before; the picture after it then follows it likewise.
            const int64_t at =
                std::max<int64_t>(from + (pts - from) * i / (missing + 1), lastVideoPts + leastStep);
            AV::FramePtr again(av_frame_clone(lastVideo.get()));
            if (!again) return;
            again->pts = at;
            lastVideoPts = at;
            send(again.get());
            ++repeated;
        }
    }

    void send(AVFrame* frame) {
        const int result = avcodec_send_frame(video.get(), frame);
        if (result < 0 && result != AVERROR_EOF) return fail(AV::errorText(result));
        drain(video.get(), videoStream);
        if (frame) ++written;
    }

    void encodeAudio(AudioTrack& track, bool flush) {
        const int size = track.codec->frame_size > 0 ? track.codec->frame_size : 1024;
        while (!failed && !track.fifo.empty() &&
               (int(track.fifo[0].size()) >= size || (flush && !track.fifo[0].empty()))) {
            AV::FramePtr frame = AV::makeFrame();
            frame->nb_samples = size;
            frame->format = AV_SAMPLE_FMT_FLTP;
            frame->sample_rate = settings.sampleRate;
            av_channel_layout_copy(&frame->ch_layout, &track.codec->ch_layout);
            if (av_frame_get_buffer(frame.get(), 0) < 0) return fail(u"Out of memory"_s);
            const int have = std::min<int>(size, int(track.fifo[0].size()));
            for (size_t c = 0; c < track.fifo.size(); ++c) {
                auto* out = reinterpret_cast<float*>(frame->data[c]);
                std::memcpy(out, track.fifo[c].data(), size_t(have) * sizeof(float));
                std::fill(out + have, out + size, 0.0f);  // the very last frame is padded with silence
                track.fifo[c].erase(track.fifo[c].begin(), track.fifo[c].begin() + have);
            }
            frame->pts = track.fifoStart;
            track.fifoStart += size;
            const int result = avcodec_send_frame(track.codec.get(), frame.get());
            if (result < 0) return fail(AV::errorText(result));
            drain(track.codec.get(), track.stream);
        }
        if (flush && !failed) {
            avcodec_send_frame(track.codec.get(), nullptr);
            drain(track.codec.get(), track.stream);
        }
    }

    void takeAudio(AudioItem& item) {
        AudioTrack& track = tracks[item.track];
        if (!track.codec) return;
        const int channels = int(track.fifo.size());
        int64_t at = item.at;
        int64_t frames = int64_t(item.samples.size()) / std::max(1, item.channels);
        int64_t skip = 0;
        if (track.inputEnd < 0) {
            // The first sound: the track starts with the first picture, silent until its sound
            // comes. The file's fragments start every track at nought whatever its first time
            // (no edit list can follow an empty header), so a track that began later than
            // the picture would play that much early.
            const int64_t start =
                std::max<int64_t>(0, (firstPictureNs.load() - originNs) * settings.sampleRate / 1000000000LL);
            if (at < start) skip = std::min<int64_t>(start - at, frames), at = start;
            track.fifoStart = start;
            track.inputEnd = start;
        }
        const int64_t gap = at - track.inputEnd;
        // The source's dates run on sample by sample and move only by more than their own
        // jitter: a few milliseconds later is a move to keep, not noise to close up.
        const int64_t tolerance = settings.sampleRate / 200;
        if (gap > tolerance) {
            // The source passed over a stretch it could not hand over, or its clock found the
            // sound later than it was dated: silence keeps the sound after it in step with the
            // picture. Sound dated early is kept where it falls in line: a recording's sound is
            // never left out.
            for (auto& channel : track.fifo) channel.insert(channel.end(), size_t(gap), 0.0f);
            track.inputEnd += gap;
        }
        for (int64_t i = skip; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                track.fifo[size_t(c)].push_back(
                    item.samples[size_t(i * item.channels + std::min(c, item.channels - 1))]);
        track.inputEnd += std::max<int64_t>(0, frames - skip);
        encodeAudio(track, false);
    }

    void run() {
        while (true) {
            Item item;
            {
                std::unique_lock guard(lock);
                wake.wait(guard, [this] { return !queue.empty(); });
                item = std::move(queue.front());
                queue.pop_front();
                if (std::holds_alternative<VideoItem>(item)) {
                    --queuedFrames;
                    room.notify_one();
                }
            }
            if (auto* v = std::get_if<VideoItem>(&item)) {
                encodeVideo(v->frame.get(), v->slot);
            } else if (auto* a = std::get_if<AudioItem>(&item)) {
                if (!failed) takeAudio(*a);
            } else if (auto* f = std::get_if<FinishItem>(&item)) {
                finishing = true;
                encodeVideo(nullptr);
                for (AudioTrack& track : tracks)
                    if (track.codec) encodeAudio(track, true);
                std::lock_guard guard(lock);
                muxQueue.push_back(std::move(*f));
                muxWake.notify_one();
                return;
            }
        }
    }
};

FFmpegMovieWriter::FFmpegMovieWriter() : d(std::make_unique<Impl>()) {}

QString FFmpegMovieWriter::encoderName(bool hevc) {
    const AVCodec* codec = videoEncoder(hevc);
    return codec ? QString::fromUtf8(codec->name) : QString();
}

std::unique_ptr<MovieWriter> FFmpegMovieWriter::open(const Settings& settings, qint64 (*clockNs)(),
                                                     QString* error) {
    std::unique_ptr<FFmpegMovieWriter> writer(new FFmpegMovieWriter);
    writer->d->settings = settings;
    writer->d->settings.width = std::max(2, settings.width & ~1);
    writer->d->settings.height = std::max(2, settings.height & ~1);
    writer->d->settings.channels = std::clamp(settings.channels, 1, 2);
    if (auto why = writer->d->openFile()) {
        if (error) *error = *why;
        return nullptr;
    }
    writer->d->encoderDepth =
        encoderQueueDepth(writer->d->settings.width, writer->d->settings.height,
                          writer->d->settings.framesPerSecond, writer->d->settings.queueDepth);
    writer->d->originNs = clockNs();
    writer->d->firstPictureNs = writer->d->originNs;
    Impl* impl = writer->d.get();
    impl->convertThread = std::thread([impl] { impl->convertLoop(); });
    impl->thread = std::thread([impl] { impl->run(); });
    impl->muxThread = std::thread([impl] { impl->muxLoop(); });
    // Named, so that a profile of a recording tells the stages apart.
    pthread_setname_np(impl->convertThread.native_handle(), "movie.convert");
    pthread_setname_np(impl->thread.native_handle(), "movie.encode");
    pthread_setname_np(impl->muxThread.native_handle(), "movie.file");
    return writer;
}

FFmpegMovieWriter::~FFmpegMovieWriter() {
    {
        std::lock_guard guard(d->lock);
        if (!d->closed) {
            d->closed = true;
            d->rawQueue.push_back(FinishItem{});
            d->rawWake.notify_one();
        }
    }
    for (std::thread* t : {&d->convertThread, &d->thread, &d->muxThread})
        if (t->joinable()) t->join();
}

void FFmpegMovieWriter::addFrame(const Platform::StreamFrame& source) {
    // A frame of another size (never from a well-made stream) is cut to ours.
    if (!source.bits || source.width < d->settings.width || source.height < d->settings.height) return;
    {
        std::lock_guard guard(d->lock);
        if (d->closed) return;
        if (d->rawFrames >= std::max(1, d->settings.queueDepth)) {
            ++d->dropped;  // the conversion is behind: this frame is left out
            return;
        }
        ++d->rawFrames;
    }
    if (d->firstPictureNs.load() == d->originNs) d->firstPictureNs = source.timeNs;
    RawFrame raw{source.owner, source.bits, source.bytesPerLine, source.timeNs, source.slot};
    if (!raw.owner) {
        // Pixels lent only for this call: a copy of our own goes down the line.
        auto copy = std::make_shared<QImage>(QImage(source.bits, d->settings.width, d->settings.height,
                                                    source.bytesPerLine, QImage::Format_RGB32)
                                                 .copy());
        raw = {copy, copy->constBits(), int(copy->bytesPerLine()), source.timeNs, source.slot};
    }
    std::lock_guard guard(d->lock);
    if (d->closed) {
        --d->rawFrames;
        return;
    }
    d->rawQueue.push_back(std::move(raw));
    d->rawWake.notify_one();
}

void FFmpegMovieWriter::addAudio(const Platform::StreamAudio& audio) {
    const int track = audio.source == Platform::StreamAudio::Source::system ? 0 : 1;
    if (!d->tracks[track].codec || audio.frames <= 0 || !audio.samples) return;
    AudioItem item;
    item.track = track;
    item.channels = std::max(1, audio.channels);
    item.at = (audio.timeNs - d->originNs) * d->settings.sampleRate / 1000000000LL;
    item.samples.assign(audio.samples, audio.samples + size_t(audio.frames) * size_t(item.channels));
    std::lock_guard guard(d->lock);
    if (d->closed) return;
    d->queue.push_back(std::move(item));
    d->wake.notify_one();
}

void FFmpegMovieWriter::finish(std::function<void(std::optional<QString>)> done) {
    std::lock_guard guard(d->lock);
    if (d->closed) return;
    d->closed = true;
    d->rawQueue.push_back(FinishItem{std::move(done)});
    d->rawWake.notify_one();
}

void FFmpegMovieWriter::setFailureHandler(std::function<void(const QString&)> handler) {
    std::lock_guard guard(d->lock);
    d->onFail = std::move(handler);
}

qint64 FFmpegMovieWriter::framesWritten() const { return d->written.load(); }
qint64 FFmpegMovieWriter::progress() const { return d->written.load() + d->muxed.load(); }
qint64 FFmpegMovieWriter::framesRepeated() const { return d->repeated.load(); }
qint64 FFmpegMovieWriter::droppedFrames() const { return d->dropped.load(); }

}  // namespace quillmar
