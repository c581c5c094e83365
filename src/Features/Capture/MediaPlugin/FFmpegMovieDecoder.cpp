#include "Features/Capture/MediaPlugin/FFmpegMovieDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

#include <QTransform>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

std::unique_ptr<MovieDecoder> FFmpegMovieDecoder::open(const QString& path, QString* error) {
    std::unique_ptr<FFmpegMovieDecoder> d(new FFmpegMovieDecoder);
    d->m_input = AV::openInput(path, error);
    if (!d->m_input) return nullptr;
    const AVCodec* codec = nullptr;
    d->m_stream = av_find_best_stream(d->m_input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (d->m_stream < 0 || !codec) {
        if (error) *error = u"The file has no picture"_s;
        return nullptr;
    }
    AVStream* stream = d->m_input->streams[d->m_stream];
    d->m_codec.reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(d->m_codec.get(), stream->codecpar);
    d->m_codec->thread_count = 0;
    const int result = avcodec_open2(d->m_codec.get(), codec, nullptr);
    if (result < 0) {
        if (error) *error = AV::errorText(result);
        return nullptr;
    }
    d->m_frame = AV::makeFrame();
    d->m_packet = AV::makePacket();
    d->m_size = QSize(stream->codecpar->width, stream->codecpar->height);
    // A phone's movie says how it was held: pictures are turned upright.
    if (const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        const double angle = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        if (std::isfinite(angle)) d->m_rotation = int(std::lround(-angle / 90.0)) * 90 % 360;
        if (d->m_rotation % 180 != 0) d->m_size.transpose();
    }
    for (unsigned i = 0; i < d->m_input->nb_streams; ++i)
        if (d->m_input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++d->m_audioTracks;
    if (d->m_input->start_time != AV_NOPTS_VALUE)
        d->m_startTime = double(d->m_input->start_time) / AV_TIME_BASE;
    if (d->m_input->duration > 0) d->m_duration = double(d->m_input->duration) / AV_TIME_BASE;
    if (d->m_duration <= 0) d->m_duration = AV::probeDuration(path).value_or(0);
    if (!std::isfinite(d->m_duration) || d->m_duration < 0) d->m_duration = 0;
    return d;
}

FFmpegMovieDecoder::~FFmpegMovieDecoder() = default;

double FFmpegMovieDecoder::frameRate() const {
    const AVRational rate = m_input->streams[m_stream]->avg_frame_rate;
    return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
}

bool FFmpegMovieDecoder::seek(double seconds) {
    const AVStream* stream = m_input->streams[m_stream];
    const int64_t target =
        av_rescale_q(int64_t(std::llround((std::max(0.0, seconds) + m_startTime) * 1000000)),
                     AVRational{1, 1000000}, stream->time_base);
    if (av_seek_frame(m_input.get(), m_stream, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(m_input.get(), m_stream, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
        return false;
    avcodec_flush_buffers(m_codec.get());
    m_draining = false;
    return true;
}

bool FFmpegMovieDecoder::next(double* seconds) {
    while (true) {
        const int got = avcodec_receive_frame(m_codec.get(), m_frame.get());
        if (got == 0) {
            m_hasFrame = true;
            const int64_t pts = m_frame->best_effort_timestamp != AV_NOPTS_VALUE
                                    ? m_frame->best_effort_timestamp
                                    : m_frame->pts;
            if (seconds)
                *seconds = pts == AV_NOPTS_VALUE
                               ? 0
                               : pts * av_q2d(m_input->streams[m_stream]->time_base) - m_startTime;
            return true;
        }
        if (got == AVERROR_EOF) return false;
        if (m_draining) return false;
        // Feed the decoder the next packet of the picture's stream.
        while (true) {
            const int read = av_read_frame(m_input.get(), m_packet.get());
            if (read < 0) {
                m_draining = true;
                avcodec_send_packet(m_codec.get(), nullptr);
                break;
            }
            if (m_packet->stream_index == m_stream) {
                avcodec_send_packet(m_codec.get(), m_packet.get());
                av_packet_unref(m_packet.get());
                break;
            }
            av_packet_unref(m_packet.get());
        }
    }
}

FFmpegPicture::~FFmpegPicture() {
    if (owned) av_frame_free(&frame);
}

FFmpegPictureConverter::FFmpegPictureConverter(QImage::Format format, bool sharp)
    : m_format(format), m_sharp(sharp) {}

FFmpegPictureConverter::~FFmpegPictureConverter() = default;

QImage FFmpegPictureConverter::convert(const DecodedPicture& decoded, QSize bounds, int rotation) {
    const AVFrame& frame = *static_cast<const FFmpegPicture&>(decoded).frame;
    if (frame.width <= 0 || frame.height <= 0) return {};
    const QSize from(frame.width, frame.height);
    QSize to = from;
    const QSize fit = rotation % 180 != 0 ? bounds.transposed() : bounds;
    if (fit.isValid() && (from.width() > fit.width() || from.height() > fit.height()))
        to = from.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const bool packed = m_format == QImage::Format_RGB888;
    // BGRA of a movie's opaque picture is laid out as RGB32's 0xffRRGGBB.
    // The picture's own tags say how its YUV becomes RGB (a recording is BT.709).
    const int colour = int(frame.colorspace) * 4 + int(frame.color_range);
    if (!m_scaler || m_from != from || m_to != to || m_pixelFormat != frame.format || m_colour != colour) {
        m_scaler.reset(sws_getContext(from.width(), from.height(), AVPixelFormat(frame.format), to.width(),
                                      to.height(), packed ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_BGRA,
                                      (m_sharp ? SWS_LANCZOS : SWS_BICUBIC) | SWS_ACCURATE_RND, nullptr,
                                      nullptr, nullptr));
        m_from = from;
        m_to = to;
        m_pixelFormat = frame.format;
        m_colour = colour;
        AV::matchColour(m_scaler.get(), &frame, nullptr);
    }
    if (!m_scaler) return {};
    // The converter writes whole blocks of pixels: a line of a width that is no
    // multiple of its block runs on a little, so the buffer has rows to spare.
    QImage out(to.width(), to.height() + 2, packed ? QImage::Format_RGB888 : QImage::Format_RGB32);
    if (out.isNull()) return {};
    uint8_t* planes[1] = {out.bits()};
    const int strides[1] = {int(out.bytesPerLine())};
    if (sws_scale(m_scaler.get(), frame.data, frame.linesize, 0, from.height(), planes, strides) <= 0)
        return {};
    QImage picture = out.copy(0, 0, to.width(), to.height());
    if (rotation != 0) picture = picture.transformed(QTransform().rotate(rotation));
    return picture;
}

QImage FFmpegMovieDecoder::image(QSize bounds) const {
    if (!m_hasFrame) return {};
    if (!m_converter) m_converter = std::make_unique<FFmpegPictureConverter>();
    return m_converter->convert(FFmpegPicture(m_frame.get(), false), bounds, m_rotation);
}

std::shared_ptr<const DecodedPicture> FFmpegMovieDecoder::shareFrame() const {
    if (!m_hasFrame) return nullptr;
    AVFrame* copy = av_frame_clone(m_frame.get());
    if (!copy) return nullptr;
    return std::make_shared<FFmpegPicture>(copy, true);
}

QImage FFmpegMovieDecoder::frameAt(double seconds, QSize bounds) {
    if (!seek(seconds)) return {};
    QImage last;
    double at = 0;
    // A little before the moment counts: the frame that is on screen then.
    const double rate = frameRate() > 0 ? frameRate() : 30;
    const double tolerance = 0.5 / rate;
    while (next(&at)) {
        if (at > seconds + tolerance && !last.isNull()) break;
        last = image(bounds);
        if (at >= seconds - tolerance) break;
    }
    return last;
}

}  // namespace quillmar
