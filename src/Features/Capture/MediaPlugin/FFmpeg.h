#pragma once

#include "Features/Capture/Media/AV.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct AVCodec;

/// Small owners and helpers over FFmpeg's libraries, shared by the media
/// library's recorder, decoder and transcoder. Every function may run on any thread.
namespace quillmar::AV {

/// FFmpeg's text for an error code.
QString errorText(int code);

struct FormatInputDeleter {
    void operator()(AVFormatContext* context) const;
};
struct FormatOutputDeleter {
    void operator()(AVFormatContext* context) const;
};
struct CodecDeleter {
    void operator()(AVCodecContext* context) const;
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const;
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const;
};
struct ScalerDeleter {
    void operator()(SwsContext* context) const;
};
using InputPtr = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
/// An output whose file (when opened) is closed with it.
using OutputPtr = std::unique_ptr<AVFormatContext, FormatOutputDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerDeleter>;

FramePtr makeFrame();
PacketPtr makePacket();

/// Opens a media file for reading with its stream facts read. Only plain files
/// are opened (never a URL or a device), whatever the name looks like.
InputPtr openInput(const QString& path, QString* error = nullptr);

/// The file as FFmpeg's name for it: "file:" and the absolute path, so that no
/// name is taken for a protocol or an option.
QByteArray fileURL(const QString& path);

/// Opens `path` for writing as the output's file (the muxer knows it by name,
/// so that it can reopen it); FFmpeg's error code, negative on failure.
int openOutputFile(AVFormatContext* output, const QString& path);

/// Keeps FFmpeg's own messages to errors (once per process).
void quietLogs();

/// The length of a media file in seconds (the end of its longest stream); none
/// when it cannot be read or is not a finite number.
std::optional<double> probeDuration(const QString& path);

/// Tags an encoder's pictures with the screen's own colours: sRGB (BT.709 primaries and
/// the sRGB curve) as BT.709 YUV of the usual video range, which every player reads
/// (full range costs the conversion two thirds more time and the file a few per cent more).
void tagScreenColour(AVCodecContext* encoder);

/// Makes `scaler` read and write YUV by the tags of the pictures on either side:
/// `from` is the source picture, `to` the encoder that takes the result; either one
/// absent stands for full-range RGB.
void matchColour(SwsContext* scaler, const AVFrame* from, const AVCodecContext* to);

/// Lays `pieces` end to end in one QuickTime movie (see AV::join).
std::optional<QString> joinPieces(const std::vector<Piece>& pieces, const QString& destination);

}  // namespace quillmar::AV
