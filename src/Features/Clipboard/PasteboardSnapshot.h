#pragma once

#include "Base/DecodeLimits.h"

#include <QByteArray>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmar {
namespace Platform {
class PasteboardReader;
}

/// What one read of the pasteboard yields: the copied text, files or image,
/// and whether the copy may enter the history at all.
struct PasteboardSnapshot {
    std::optional<QString> text;
    QStringList filePaths;
    /// Name of the PNG written for the image, inside the store folder.
    std::optional<QString> imageFile;
    QSizeF imageSize;
    std::optional<qint64> imageBytes;
    std::optional<QString> imageHash;
    /// The image, not the text, is what was copied.
    bool preferImage = false;
    /// Concealed or transient: never recorded.
    bool isPrivate = false;
    /// Declares a source application the user excluded.
    bool isExcluded = false;
    /// Arrived from another device.
    bool isRemote = false;
    /// Every type is a plain-text, link, rich-text or HTML type.
    bool isTextOnly = false;
    std::optional<QString> declaredSource;

    static const QSet<QString>& concealedTypes();
    static const QSet<QString>& transientTypes();
    static const QSet<QString>& textTypes();

    static constexpr int kMaxFiles = 100;
    /// Image data of this size or more is not decoded.
    static constexpr qint64 kMaxImageData = 64000000;
    /// PNG data of this size or more is not stored.
    static constexpr qint64 kMaxStoredPNG = 16000000;
    /// The most text read from one copy.
    static constexpr qint64 kMaxText = 32 * 1024 * 1024;
    /// The image decoder's allocation ceiling, in megabytes.
    static constexpr int kDecoderAllocationLimitMB = DecodeLimits::imageMegabytes;

    /// Reads through `reader` (on the read queue, never the main thread). Never
    /// fails: every problem leaves the affected part out. The image file is
    /// written into `folder` only when the image can become the clip.
    static PasteboardSnapshot read(Platform::PasteboardReader& reader, bool includeImages, bool skipTransient,
                                   const QSet<QString>& excluded, const QString& folder);
    /// Writes one image file into `folder` (0600); its name, or nullopt on failure.
    static std::optional<QString> save(const QByteArray& png, const QString& folder);
    /// Removes the image file in the background, when there is one.
    void discardImageFile(const QString& folder) const;
};

}  // namespace quillmar
