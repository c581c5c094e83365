#pragma once

#include "Core/DefaultsStore.h"
#include "Core/Setting.h"
#include "Features/Capture/CaptureModels.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace quillmar {

/// The preferences of every capture feature: screenshots, the selector, screen
/// recording, GIF export and the media tools. Values are stored as given,
/// without clamping; the pages offer the valid ranges. Main thread only.
class CaptureSettings {
public:
    explicit CaptureSettings(DefaultsStore& store);
    /// The instance over the standard store (made again when the standard store is replaced).
    static CaptureSettings& shared();

    /// The user's Desktop folder (home + "/Desktop" when the system names none).
    static QString defaultSaveFolder();

    Setting<QString> saveFolderPath;  ///< may begin with "~"
    Setting<QString> formatRaw;
    Setting<double> quality;
    Setting<QString> filenamePattern;
    Setting<bool> autoSave;
    Setting<bool> standardResolution;
    Setting<bool> autoCopy;
    Setting<bool> playSound;
    Setting<bool> showThumbnail;
    Setting<QString> thumbnailCornerRaw;
    Setting<double> thumbnailSeconds;
    Setting<bool> includeShadow;
    Setting<bool> includeCursor;
    Setting<bool> freezeScreen;
    Setting<bool> showLoupe;
    Setting<QString> lastModeRaw;
    Setting<bool> recordSystemAudio;
    Setting<bool> recordMicrophone;
    Setting<QString> microphoneID;
    Setting<bool> recordShowCursor;
    Setting<bool> recordHighlightClicks;
    Setting<bool> recordCountdown;
    Setting<qint64> recordFPS;
    Setting<bool> recordHEVC;
    Setting<QString> recordingPattern;
    Setting<bool> openEditorAfterRecording;
    Setting<qint64> gifFPS;
    Setting<qint64> gifWidth;
    Setting<QString> mediaOutputPath;

    static inline const QString kCounterKey = QStringLiteral("capture.counter");

    /// `formatRaw` decoded; png for anything else.
    ImageFormat format() const;
    void setFormat(ImageFormat format) { formatRaw.set(rawValue(format)); }
    /// `thumbnailCornerRaw` decoded; bottomRight for anything else.
    ScreenCorner thumbnailCorner() const;
    void setThumbnailCorner(ScreenCorner corner) { thumbnailCornerRaw.set(rawValue(corner)); }
    void setLastMode(CaptureMode mode) { lastModeRaw.set(rawValue(mode)); }
    /// The media tools' folder as stored (a leading "~" kept); none when empty.
    std::optional<QString> mediaOutputFolder() const;
    /// The save folder's path with a leading "~" expanded to the home folder.
    QString expandedSaveFolder() const;
    /// The save folder's name as the file manager shows it.
    QString saveFolderName() const;

    /// The stored counter (0 while absent).
    qint64 counter() const;
    void setCounter(qint64 value);
    /// Advances the counter and renders the name of a new capture.
    QString nextName(bool recording, const std::optional<QString>& app, const QDateTime& date);
    /// The name the next capture of that kind would get; stores nothing.
    QString previewName(bool recording) const;

    DefaultsStore& store() { return m_store; }

private:
    DefaultsStore& m_store;
};

/// A path with a leading "~" (alone or before "/") expanded to the home folder.
QString expandTilde(const QString& path);

}  // namespace quillmar
