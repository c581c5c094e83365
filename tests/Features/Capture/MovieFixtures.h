#pragma once

#include "Features/Capture/Media/AV.h"
#include "Features/Capture/Record/MovieWriter.h"

#include <QImage>
#include <QPainter>
#include <QSize>
#include <QString>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace quillmar::test {

/// What a peer tool would report of a movie file.
struct MovieFacts {
    QString container;
    int videoStreams = 0;
    int audioStreams = 0;
    QString videoCodec;
    QSize size;
    double duration = 0;
    int videoFrames = 0;      ///< counted packet by packet
    double videoSeconds = 0;  ///< from the first picture's start to the last one's end
};

inline MovieFacts movieFacts(const QString& path) {
    MovieFacts facts;
    AVFormatContext* opened = nullptr;
    const QByteArray url = "file:" + path.toUtf8();
    if (avformat_open_input(&opened, url.constData(), nullptr, nullptr) < 0) return facts;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> input(
        opened, [](AVFormatContext* c) { avformat_close_input(&c); });
    if (avformat_find_stream_info(input.get(), nullptr) < 0) return facts;
    facts.container = QString::fromLatin1(input->iformat->name);
    int video = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* p = input->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && video < 0) {
            video = int(i);
            ++facts.videoStreams;
            facts.videoCodec = QString::fromLatin1(avcodec_get_name(p->codec_id));
            facts.size = QSize(p->width, p->height);
        } else if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++facts.videoStreams;
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            ++facts.audioStreams;
        }
    }
    facts.duration = AV::duration(path).value_or(0);
    AVPacket* packet = av_packet_alloc();
    int64_t first = INT64_MAX, end = INT64_MIN;
    while (av_read_frame(input.get(), packet) >= 0) {
        if (packet->stream_index == video) {
            ++facts.videoFrames;
            first = std::min(first, packet->pts);
            end = std::max(end, packet->pts + packet->duration);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (facts.videoFrames > 0)
        facts.videoSeconds = double(end - first) * av_q2d(input->streams[video]->time_base);
    return facts;
}

/// Writes a clip of `seconds` at `fps`: each frame a flat colour that changes
/// every second (so scenes change), a counter bar, and a tone when `sound`. Every frame
/// after the first starts `earlyNs` before its time, as a coarse clock rounds it.
inline bool makeClip(const QString& path, double seconds, QSize size = {320, 240}, int fps = 30,
                     bool sound = true, bool hevc = false, qint64 earlyNs = 0) {
    MovieWriter::Settings settings;
    settings.hevc = hevc;
    settings.path = path;
    settings.width = size.width();
    settings.height = size.height();
    settings.framesPerSecond = fps;
    settings.systemAudio = sound;
    settings.queueDepth = 100000;  // nothing may be dropped in a fixture
    QString error;
    auto writer = MovieWriter::open(settings, &error);
    if (!writer) return false;
    const qint64 base = Platform::streamClockNs();
    const int frames = int(std::lround(seconds * fps));
    QImage frame(size, QImage::Format_RGB32);
    const QColor colours[] = {QColor(200, 40, 40), QColor(40, 160, 60), QColor(40, 60, 200),
                              QColor(230, 200, 40)};
    for (int i = 0; i < frames; ++i) {
        frame.fill(colours[(i / fps) % 4]);
        QPainter p(&frame);
        p.fillRect(QRect(i * 4 % size.width(), 0, 6, size.height()), Qt::white);
        p.end();
        writer->addFrame({frame.constBits(), int(frame.bytesPerLine()), frame.width(), frame.height(),
                          base + qint64(i) * 1000000000LL / fps - (i > 0 ? earlyNs : 0)});
    }
    if (sound) {
        const int rate = 48000, chunk = 4800;
        std::vector<float> samples(size_t(chunk) * 2);
        for (int start = 0; start < int(seconds * rate); start += chunk) {
            for (int i = 0; i < chunk; ++i)
                samples[size_t(2 * i)] = samples[size_t(2 * i + 1)] =
                    float(0.2 * std::sin(2 * M_PI * 440 * (start + i) / rate));
            writer->addAudio({Platform::StreamAudio::Source::system, samples.data(), chunk, 2, rate,
                              base + qint64(start) * 1000000000LL / rate});
        }
    }
    bool ok = false;
    bool finished = false;
    std::mutex lock;
    std::condition_variable done;
    writer->finish([&](std::optional<QString> problem) {
        std::lock_guard guard(lock);
        ok = !problem;
        finished = true;
        done.notify_one();
    });
    std::unique_lock guard(lock);
    done.wait(guard, [&] { return finished; });
    return ok;
}

}  // namespace quillmar::test
