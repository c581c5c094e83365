#pragma once

#include "Features/Capture/Media/MediaBackend.h"

namespace quillmar {

/// The first sound track of the file at `path`, decoded by FFmpeg and played through the sound server.
std::unique_ptr<SoundTrack> makeSoundTrack(const QString& path);

}  // namespace quillmar
