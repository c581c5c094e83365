#pragma once

namespace quillmar::CaptureNeighbours {

/// Connects the recents, the thumbnails, the pins and the annotation editor to
/// capture delivery: new captures are recorded and shown, deleted ones leave
/// the recents, images open in the editor. Until the recording editor
/// registers itself, opening a recording opens its file in the desktop's
/// default application. Safe to call more than once.
void install();

/// The screenshot feature switched: off dismisses every thumbnail at once,
/// closes every pin, annotation editor and the recents palette, and cancels a
/// scrolling capture.
void screenshotSwitched(bool on);

/// The application quits: a running scrolling capture ends without a result,
/// and the recents finish writing.
void shutdown();

}  // namespace quillmar::CaptureNeighbours
