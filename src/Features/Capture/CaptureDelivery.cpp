#include "Base/SerialQueue.h"
#include "Core/HUD.h"
#include "Features/Capture/CaptureImaging.h"
#include "Features/Capture/CaptureOutput.h"
#include "Features/Capture/CaptureOutputWorker.h"
#include "Features/Capture/CapturePasteboard.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/VideoFile.h"
#include "Platform/Platform.h"
#include "Platform/TextRecognition/TextRecognition.h"

#include <QFileInfo>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace quillmar::CaptureOutput {

namespace {

void detectCode(CaptureItem* item) {
    if (item->content().isVideo()) return;
    const QImage image = item->content().image;
    auto reader = hooks().detectCode;
    std::shared_ptr<Platform::TextRecognition> recognition = Platform::services().textRecognition;
    worker().async<std::optional<QString>>(
        [image, reader, recognition]() -> std::optional<QString> {
            if (reader) return reader(image);
            const auto codes = recognition ? recognition->detectCodes(image) : std::nullopt;
            if (!codes || codes->isEmpty()) return std::nullopt;
            return codes->first();
        },
        item,
        [item](std::optional<QString> code) {
            if (code && !code->isEmpty()) item->setCode(code);
        });
}

void finishDelivery(const QImage& image, double scale, CaptureMode kind, const std::optional<QString>& app,
                    const std::function<void(CaptureItem*)>& delivered) {
    CaptureSettings& settings = CaptureSettings::shared();
    const QString name = settings.nextName(false, app, QDateTime::currentDateTime());
    auto* item = new CaptureItem(CaptureItem::Content::fromImage(image, scale), kind, app, name);
    keep(item);
    item->setCounter(settings.counter());
    item->setPoster(poster(image, scale));
    if (hooks().addRecent) hooks().addRecent(item);
    const bool thumbnail = settings.showThumbnail.get();
    const bool autoCopy = settings.autoCopy.get();
    if (autoCopy) CapturePasteboard::copy(image, scale, !thumbnail);
    QPointer<CaptureItem> guard(item);
    auto show = [guard, thumbnail, delivered](bool saving, bool copying) {
        if (!guard) return;
        if (thumbnail) {
            if (hooks().showThumbnail) hooks().showThumbnail(guard);
        } else if (!saving && !copying) {
            if (hooks().openEditor) hooks().openEditor(guard);
        }
        detectCode(guard);
        if (delivered) delivered(guard);
    };
    if (settings.autoSave.get()) {
        // The thumbnail comes once the file exists; a failed save has said so itself.
        save(item, !thumbnail && !autoCopy,
             [show, autoCopy](std::optional<QString>) { show(true, autoCopy); });
    } else {
        show(false, autoCopy);
    }
}

}  // namespace

void deliver(const QImage& image, double scale, CaptureMode kind, const std::optional<QString>& app,
             std::function<void(CaptureItem*)> delivered) {
    CaptureSettings& settings = CaptureSettings::shared();
    if (settings.playSound.get()) CaptureSound::play(u"Screen Capture.aif"_s, u"Pop"_s);
    if (settings.standardResolution.get() && scale > 1) {
        struct Scaled {
            QImage image;
        };
        worker().async<Scaled>(
            [image, scale]() { return Scaled{ImageEffects::scaled(image, 1.0 / scale).value_or(image)}; },
            &itemOwner(),
            [kind, app, delivered](Scaled scaled) { finishDelivery(scaled.image, 1, kind, app, delivered); });
        return;
    }
    finishDelivery(image, scale, kind, app, delivered);
}

CaptureItem* deliverRecording(const QString& path, const std::optional<QString>& app,
                              const std::optional<QString>& shortfall,
                              const std::optional<QString>& elsewhere) {
    const QFileInfo info(path);
    auto* item = new CaptureItem(CaptureItem::Content::fromVideo(path), CaptureMode::record, app,
                                 info.completeBaseName());
    keep(item);
    item->setSavedURL(path);
    struct Media {
        std::optional<double> duration;
        QImage frame;
    };
    // Length and first frame come from the file; either may stay unknown.
    worker().async<Media>(
        [path] {
            return Media{VideoFile::duration(path), VideoFile::firstFrame(path, 720)};
        },
        item,
        [item, path, fileName = info.fileName(), shortfall, elsewhere](Media media) {
            item->setDuration(media.duration);
            if (!media.frame.isNull()) item->setPoster(halfSizePixmap(media.frame));
            if (hooks().addRecent) hooks().addRecent(item);
            CaptureSettings& settings = CaptureSettings::shared();
            if (settings.openEditorAfterRecording.get() && hooks().openRecordingEditor) {
                hooks().openRecordingEditor(item);
            } else if (settings.showThumbnail.get() && hooks().showThumbnail) {
                hooks().showThumbnail(item);
            } else if (!shortfall && !elsewhere) {
                HUD::show(u"Recording saved"_s, u"record.circle"_s, fileName);
            }
            // Whichever way the recording is shown, another folder and what the movie lacks are
            // said with it.
            if (elsewhere)
                sayElsewhere(path, *elsewhere, shortfall);
            else if (shortfall)
                // Saved, with a warning: not the triangle of a save that failed.
                HUD::show(u"Recording saved"_s, u"exclamationmark.circle"_s, fileName + u" · "_s + *shortfall,
                          HUD::Stay::result);
        });
    return item;
}

}  // namespace quillmar::CaptureOutput
