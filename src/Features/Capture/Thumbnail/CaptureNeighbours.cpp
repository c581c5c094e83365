#include "Features/Capture/Thumbnail/CaptureNeighbours.h"

#include "Features/Capture/Annotate/AnnotationEditor.h"
#include "Features/Capture/CaptureItem.h"
#include "Features/Capture/CaptureOutput.h"
#include "Features/Capture/Pin/PinWindows.h"
#include "Features/Capture/Recents/RecentCaptures.h"
#include "Features/Capture/Recents/RecentCapturesPalette.h"
#include "Features/Capture/Record/RecordingEditor.h"
#include "Features/Capture/Scroll/ScrollingCapture.h"
#include "Features/Capture/Thumbnail/CaptureThumbnails.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QUrl>

namespace quillmar::CaptureNeighbours {

void install() {
    CaptureOutput::Hooks& hooks = CaptureOutput::hooks();
    hooks.addRecent = [](CaptureItem* item) { RecentCaptures::shared().add(item); };
    hooks.removeRecent = [](CaptureItem* item) {
        if (const std::optional<QUuid> id = RecentCaptures::shared().unlink(item))
            RecentCaptures::shared().remove(*id);
    };
    hooks.showThumbnail = [](CaptureItem* item) { CaptureThumbnails::shared().show(item); };
    auto openFile = [](CaptureItem* item) {
        if (!item) return;
        if (const std::optional<QString> path = CaptureOutput::file(item))
            Platform::services().workspace->openURL(QUrl::fromLocalFile(*path));
    };
    if (!hooks.openEditor) hooks.openEditor = [](CaptureItem* item) { AnnotationEditor::open(item); };
    hooks.openRecordingEditor = [openFile](CaptureItem* item) {
        if (item && item->content().isVideo())
            RecordingEditor::open(item->content().videoPath);
        else
            openFile(item);
    };
}

void screenshotSwitched(bool on) {
    if (on) return;
    ScrollingCapture::shared().cancel();
    CaptureThumbnails::shared().dismissAll();
    PinWindows::shared().closeAll();
    RecentCapturesPalette::shared().close();
    AnnotationEditor::closeAll();
}

void shutdown() {
    ScrollingCapture::shared().cancel();
    // The last captures' files and index are written before the process goes.
    RecentCaptures::shared().drain();
}

}  // namespace quillmar::CaptureNeighbours
