#pragma once

#include "Features/Capture/Media/VideoExport.h"

namespace quillmar {

/// Writes `source` (or `range` of it) as an MPEG-4 movie with `preset` to the
/// staged file `staged`; the error that stopped it, if any (the staged file
/// may then hold a partial movie).
std::optional<MediaError> transcode(const QString& source, const std::optional<TimeRange>& range,
                                    ExportPreset preset, const QString& staged, const Progress& progress,
                                    const std::atomic<bool>* cancelled);

}  // namespace quillmar
