#pragma once

#include <QString>

#include <optional>
#include <vector>

/// Facts of media files and joining them, through the media library (loaded on
/// first use). Every function may run on any thread.
namespace quillmar::AV {

/// The length of a media file in seconds (the end of its longest stream); none
/// when it cannot be read, is not a finite number or the media library is missing.
std::optional<double> duration(const QString& path);

/// What `join` needs to know of one piece.
struct Piece {
    QString path;
    double duration = 0;
};

/// Lays `pieces` end to end in one QuickTime movie at `destination` without
/// decoding anything: packets are copied with their times moved by the length
/// of what came before. All pieces must carry the same streams. Empty on
/// success, else the reason.
std::optional<QString> join(const std::vector<Piece>& pieces, const QString& destination);

}  // namespace quillmar::AV
