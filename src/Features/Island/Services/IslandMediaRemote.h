#pragma once

#include "Platform/Media/Media.h"

namespace quillmar::IslandMediaRemote {

using Command = Media::Command;

/// Sends a transport command to whichever application owns the system's
/// now-playing session. Returns at once; the effect shows in the next reading.
void send(Media& media, Command command);

/// Moves the session's current item to `seconds` (0 or more). Returns at once.
void seek(Media& media, double seconds);

}  // namespace quillmar::IslandMediaRemote
