#include "Features/Capture/MediaPlugin/FFmpeg.h"

#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar::AV {

QString errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

void FormatInputDeleter::operator()(AVFormatContext* context) const { avformat_close_input(&context); }
void FormatOutputDeleter::operator()(AVFormatContext* context) const {
    if (!context) return;
    if (context->pb && !(context->oformat->flags & AVFMT_NOFILE)) avio_closep(&context->pb);
    avformat_free_context(context);
}
void CodecDeleter::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
void FrameDeleter::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void PacketDeleter::operator()(AVPacket* packet) const { av_packet_free(&packet); }
void ScalerDeleter::operator()(SwsContext* context) const { sws_freeContext(context); }

FramePtr makeFrame() { return FramePtr(av_frame_alloc()); }
PacketPtr makePacket() { return PacketPtr(av_packet_alloc()); }

void tagScreenColour(AVCodecContext* encoder) {
    encoder->color_range = AVCOL_RANGE_MPEG;
    encoder->colorspace = AVCOL_SPC_BT709;
    encoder->color_primaries = AVCOL_PRI_BT709;
    encoder->color_trc = AVCOL_TRC_IEC61966_2_1;
}

namespace {
/// The scaler's table for a picture's YUV matrix; untagged pictures are read as BT.601,
/// as players do.
const int* coefficientsFor(AVColorSpace space) {
    switch (space) {
        case AVCOL_SPC_BT709: return sws_getCoefficients(SWS_CS_ITU709);
        case AVCOL_SPC_FCC: return sws_getCoefficients(SWS_CS_FCC);
        case AVCOL_SPC_SMPTE240M: return sws_getCoefficients(SWS_CS_SMPTE240M);
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return sws_getCoefficients(SWS_CS_BT2020);
        default: return sws_getCoefficients(SWS_CS_ITU601);
    }
}
}  // namespace

void matchColour(SwsContext* scaler, const AVFrame* from, const AVCodecContext* to) {
    if (!scaler) return;
    const int* source = coefficientsFor(from ? from->colorspace : AVCOL_SPC_BT709);
    const int* target = coefficientsFor(to ? to->colorspace : AVCOL_SPC_BT709);
    const int sourceFull = !from || from->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    const int targetFull = !to || to->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(scaler, source, sourceFull, target, targetFull, 0, 1 << 16, 1 << 16);
}

QByteArray fileURL(const QString& path) { return "file:" + QFileInfo(path).absoluteFilePath().toUtf8(); }

int openOutputFile(AVFormatContext* output, const QString& path) {
    const QByteArray url = fileURL(path);
    // The muxer opens the file again by this name to move the index to the front.
    av_freep(&output->url);
    output->url = av_strdup(url.constData());
    return avio_open(&output->pb, url.constData(), AVIO_FLAG_WRITE);
}

void quietLogs() {
    // Encoders report every file's statistics; only errors are worth a line in the log.
    static const bool once = [] {
        av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    Q_UNUSED(once);
}

InputPtr openInput(const QString& path, QString* error) {
    quietLogs();
    if (!QFileInfo(path).isFile()) {
        if (error) *error = u"The file is missing"_s;
        return nullptr;
    }
    AVFormatContext* context = nullptr;
    AVDictionary* options = nullptr;
    // Only the plain file itself: no playlists or references that reach other files.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int result = avformat_open_input(&context, fileURL(path).constData(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        if (error) *error = errorText(result);
        return nullptr;
    }
    InputPtr input(context);
    result = avformat_find_stream_info(context, nullptr);
    if (result < 0) {
        if (error) *error = errorText(result);
        return nullptr;
    }
    return input;
}

namespace {

/// The end of the longest stream, in seconds, read from the streams' packets
/// when the container does not say (a recording cut short has no index).
double measuredDuration(AVFormatContext* input) {
    double longest = 0;
    if (input->duration > 0 && input->duration != AV_NOPTS_VALUE)
        longest = double(input->duration) / AV_TIME_BASE;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE) {
            const double start =
                stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time * av_q2d(stream->time_base);
            longest = std::max(longest, start + stream->duration * av_q2d(stream->time_base));
        }
    }
    return longest;
}

}  // namespace

std::optional<double> probeDuration(const QString& path) {
    InputPtr input = openInput(path);
    if (!input) return std::nullopt;
    double seconds = measuredDuration(input.get());
    if (seconds <= 0) {
        // Read the packets: the last one's end is the length.
        PacketPtr packet = makePacket();
        while (av_read_frame(input.get(), packet.get()) >= 0) {
            const AVStream* stream = input->streams[packet->stream_index];
            if (packet->pts != AV_NOPTS_VALUE)
                seconds = std::max(seconds, (packet->pts + std::max<int64_t>(packet->duration, 0)) *
                                                av_q2d(stream->time_base));
            av_packet_unref(packet.get());
        }
    }
    if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
    return seconds;
}

std::optional<QString> joinPieces(const std::vector<Piece>& pieces, const QString& destination) {
    if (pieces.empty()) return u"Nothing was recorded."_s;
    QString error;
    InputPtr first = openInput(pieces.front().path, &error);
    if (!first) return error;
    AVFormatContext* raw = nullptr;
    int result = avformat_alloc_output_context2(&raw, nullptr, "mov", nullptr);
    if (result < 0 || !raw) return errorText(result);
    OutputPtr output(raw);
    for (unsigned i = 0; i < first->nb_streams; ++i) {
        AVStream* stream = avformat_new_stream(output.get(), nullptr);
        if (!stream) return u"Out of memory"_s;
        avcodec_parameters_copy(stream->codecpar, first->streams[i]->codecpar);
        // HEVC keeps the tag its pieces carry (hvc1, which more players take than the muxer's
        // hev1); every other stream takes the muxer's own.
        stream->codecpar->codec_tag =
            stream->codecpar->codec_id == AV_CODEC_ID_HEVC ? MKTAG('h', 'v', 'c', '1') : 0;
        stream->time_base = first->streams[i]->time_base;
        av_dict_copy(&stream->metadata, first->streams[i]->metadata, 0);
    }
    first.reset();
    result = openOutputFile(output.get(), destination);
    if (result < 0) return errorText(result);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    result = avformat_write_header(output.get(), &options);
    av_dict_free(&options);
    if (result < 0) return errorText(result);
    double offset = 0;  // seconds of the pieces before this one
    PacketPtr packet = makePacket();
    std::vector<int64_t> lastDts(output->nb_streams, AV_NOPTS_VALUE);
    for (const Piece& piece : pieces) {
        InputPtr input = openInput(piece.path, &error);
        if (!input) return error;
        if (input->nb_streams != output->nb_streams) return u"The recording's parts don't match"_s;
        // Each piece starts where the one before ended, measured from its own
        // earliest time, so the streams keep their places within the piece.
        const double start =
            input->start_time == AV_NOPTS_VALUE ? 0 : double(input->start_time) / AV_TIME_BASE;
        while (true) {
            result = av_read_frame(input.get(), packet.get());
            if (result == AVERROR_EOF) break;
            if (result < 0) break;  // a piece cut short (a crash) ends where it is readable
            const int index = packet->stream_index;
            AVStream* in = input->streams[index];
            AVStream* out = output->streams[index];
            const int64_t shift = av_rescale_q(int64_t(std::llround((offset - start) * 1000000)),
                                               AVRational{1, 1000000}, in->time_base);
            if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
            av_packet_rescale_ts(packet.get(), in->time_base, out->time_base);
            // Times only ever move forward within a stream.
            int64_t& last = lastDts[size_t(index)];
            if (packet->dts != AV_NOPTS_VALUE && last != AV_NOPTS_VALUE && packet->dts <= last) {
                const int64_t bump = last + 1 - packet->dts;
                packet->dts += bump;
                if (packet->pts != AV_NOPTS_VALUE) packet->pts = std::max(packet->pts + bump, packet->dts);
            }
            if (packet->dts != AV_NOPTS_VALUE) last = packet->dts;
            packet->pos = -1;
            result = av_interleaved_write_frame(output.get(), packet.get());
            av_packet_unref(packet.get());
            if (result < 0) return errorText(result);
        }
        offset += piece.duration;
    }
    result = av_write_trailer(output.get());
    if (result < 0) return errorText(result);
    result = avio_closep(&output->pb);
    if (result < 0) return errorText(result);
    return std::nullopt;
}

}  // namespace quillmar::AV
