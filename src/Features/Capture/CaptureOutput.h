#pragma once

#include "Features/Capture/CaptureItem.h"
#include "Features/Capture/CaptureModels.h"

#include <QImage>
#include <QPixmap>
#include <QString>

#include <functional>
#include <optional>

namespace quillmar {

/// What happens to captures: saving, files for dragging, rewriting after an
/// edit, the file manager, the clipboard, the Trash, codes, and the delivery of
/// new captures and recordings. Main thread only; encoding and writing run on
/// a worker and report back on the main thread.
namespace CaptureOutput {

/// The neighbours that delivery hands items to. Each is optional: an unset
/// hook is skipped. The recents, thumbnails and editors set theirs at start-up.
struct Hooks {
    std::function<void(CaptureItem*)> addRecent;     ///< a new item for the recent captures
    std::function<void(CaptureItem*)> removeRecent;  ///< the item's file went to the Trash
    std::function<void(CaptureItem*)> showThumbnail;
    std::function<void(CaptureItem*)> openEditor;           ///< the annotation editor
    std::function<void(CaptureItem*)> openRecordingEditor;  ///< a finished recording
    /// Reads a 2-D code in an image (off the main thread); none when there is none.
    std::function<std::optional<QString>(const QImage&)> detectCode;
    /// Asks before a destructive step (the standard alert unless set).
    std::function<bool(const QString& title, const QString& message, const QString& action)> confirm;
};
Hooks& hooks();

/// The screenshot save folder ("~" expanded), created when missing; the
/// Desktop when it cannot be, and then `why` (when given) says what was wrong with it.
QString saveFolder(QString* why = nullptr);
/// Tells that the file at `path` went to a folder other than the one chosen, and why
/// (what `saveFolder` said), with `more` to say beside it. A file that went somewhere
/// other than where it was asked to go always says so, announced or not, and the
/// message stays as failures do.
void sayElsewhere(const QString& path, const QString& why, const std::optional<QString>& more = std::nullopt);
/// The private folder (0700, ours) of temporary capture files, created when missing.
QString temporaryFolder();

/// Writes an image item into the save folder under a free name (" 2", " 3", …
/// before the extension; the name is reserved atomically, so two saves never
/// pick one file), sets `savedURL`, and hands the path (or none) to `done`.
/// An already saved item answers its file at once; a video answers none.
void save(CaptureItem* item, bool announce, std::function<void(std::optional<QString>)> done = {});
/// A file that holds the capture, written now (as PNG in the temporary folder)
/// when there is none yet.
std::optional<QString> file(CaptureItem* item);
/// Writes the temporary PNG in the background when the item has no file yet.
void prepareFile(CaptureItem* item);
/// A preview of at most 720 pixels on its longest side, with the point size of
/// the full capture (its device pixel ratio).
QPixmap poster(const QImage& image, double scale);
/// A pixmap of `image` whose point size is half its pixel size (each side an
/// integer division, at least 1): how posters made from files are shown.
QPixmap halfSizePixmap(const QImage& image);
/// Rewrites the saved file with the item's current image; a failure is reported
/// like a failed save. `done` receives whether it worked.
void overwrite(CaptureItem* item, std::function<void(bool)> done = {});
/// Writes `data` as the file `path` through a temporary file beside it and a
/// rename, so the old file stays whole until the new one is complete; an
/// existing file keeps its permissions, a new one gets 0644. Any thread.
/// False with the system's reason in `error` when it fails.
bool writeFile(const QString& path, const QByteArray& data, QString* error = nullptr);
/// Shows the saved file in the file manager; nothing without one.
void revealInFinder(CaptureItem* item);
/// Puts the capture on the clipboard (an image as PNG, a video as its file).
void copy(CaptureItem* item);
/// After confirmation, moves the saved file to the Trash. The item and the
/// recents change only when the move worked; a failed move says
/// "Couldn't move to the Trash". True when the capture is gone.
bool deleteItem(CaptureItem* item);
/// Opens a code that is a single web link; copies any other text.
void openCode(const QString& code);

/// A new image capture: sound, standard resolution, name, item, recents,
/// copy, save, thumbnail or editor, code. Returns at once; `delivered`, when
/// given, receives the item once its steps have run. Items belong to delivery
/// (the latest few are kept) unless a neighbour takes them with `setParent`.
void deliver(const QImage& image, double scale, CaptureMode kind, const std::optional<QString>& app,
             std::function<void(CaptureItem*)> delivered = {});
/// A finished recording in its final place. Returns the new item at once; its
/// length and poster are read from the file before it goes to the recents and
/// the thumbnail, the recording editor or the HUD. `shortfall` tells what the
/// recording lacks (a sound source that could not be recorded, frames shown again), shown with it;
/// `elsewhere` why it is not in the folder chosen (`saveFolder`'s answer), told too.
CaptureItem* deliverRecording(const QString& path, const std::optional<QString>& app,
                              const std::optional<QString>& shortfall = std::nullopt,
                              const std::optional<QString>& elsewhere = std::nullopt);

/// A file name (one component, no control characters, no "/" or NUL, not "."
/// or "..") made from `name`; `fallback` when nothing is left.
QString safeComponent(const QString& name, const QString& fallback);

/// Blocks until queued writes have finished (tests and shutdown).
void drain();

}  // namespace CaptureOutput

}  // namespace quillmar
