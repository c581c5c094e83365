#include "Features/Capture/CapturePasteboard.h"

#include "Base/SerialQueue.h"
#include "Core/HUD.h"
#include "Features/Capture/CaptureImaging.h"
#include "Platform/Audio/Audio.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"

#include <QFileInfo>
#include <QUrl>

#include <map>

namespace quillmar {

namespace {
SerialQueue& pasteboardQueue() {
    static SerialQueue queue(QStringLiteral("com.quillmar.capture.pasteboard"));
    return queue;
}
QObject& pasteboardContext() {
    static QObject context;
    return context;
}
}  // namespace

void CapturePasteboard::copy(const QImage& image, double scale, bool announce) {
    using Item = std::optional<Platform::PasteboardItem>;
    pasteboardQueue().async<Item>(
        [image, scale]() -> Item {
            const auto png = ImageCodec::encode(image, ImageFormat::png, 0.85, scale);
            if (!png) return std::nullopt;
            Platform::PasteboardItem item{{Platform::Pasteboard::pngType, *png}};
            if (ImageCodec::canEncode(ImageFormat::tiff))
                if (const auto tiff = ImageCodec::encode(image, ImageFormat::tiff, 1, scale))
                    item.emplace_back(Platform::Pasteboard::tiffType, *tiff);
            return item;
        },
        &pasteboardContext(),
        [announce](Item item) {
            if (!item) return;
            Platform::Pasteboard& pasteboard = *Platform::services().pasteboard;
            pasteboard.clearContents();
            pasteboard.writeItems({*item});
            if (announce) HUD::show(QStringLiteral("Copied"), QStringLiteral("doc.on.doc"));
        });
}

void CapturePasteboard::copyFile(const QString& path) {
    Platform::Pasteboard& pasteboard = *Platform::services().pasteboard;
    pasteboard.clearContents();
    pasteboard.writeItems({{{Platform::Pasteboard::fileURLType,
                             QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toUtf8()}}});
    HUD::show(QStringLiteral("Copied"), QStringLiteral("doc.on.doc"), QFileInfo(path).fileName());
}

void CapturePasteboard::drain() { pasteboardQueue().drain(); }

bool CaptureSound::play(const QString& name, const QString& fallback) {
    // The system's sound names, as the desktop's sound theme calls them.
    static const std::map<QString, QString> themeNames{
        {QStringLiteral("Screen Capture.aif"), QStringLiteral("camera-shutter")},
        {QStringLiteral("begin_record.caf"), QStringLiteral("device-added")},
        {QStringLiteral("end_record.caf"), QStringLiteral("device-removed")},
        {QStringLiteral("Pop"), QStringLiteral("bell")},
        {QStringLiteral("Tink"), QStringLiteral("message")},
    };
    auto theme = [](const QString& n) {
        const auto it = themeNames.find(n);
        return it == themeNames.end() ? QString() : it->second;
    };
    Platform::Audio& audio = *Platform::services().audio;
    const QString first = theme(name);
    if (!first.isEmpty() && audio.playEventSound(first)) return true;
    const QString second = theme(fallback);
    return !second.isEmpty() && audio.playEventSound(second);
}

}  // namespace quillmar
