#include "Features/Capture/CaptureSettings.h"

#include "Core/DefaultsRules.h"

#include "Features/Capture/FilenamePattern.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {
// The number the next capture's name counts from.
[[maybe_unused]] const bool s_counterDeclared = DefaultsStore::declare(
    CaptureSettings::kCounterKey, DefaultsRules::integer(0, std::numeric_limits<qint64>::max()));
}  // namespace

QString expandTilde(const QString& path) {
    if (path == u"~"_s) return QDir::homePath();
    if (path.startsWith(u"~/"_s)) return QDir::homePath() + path.mid(1);
    return path;
}

QString CaptureSettings::defaultSaveFolder() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Qt answers the home folder itself when the desktop has no folder of its own.
    if (desktop.isEmpty() || QDir(desktop) == QDir::home()) return QDir::homePath() + u"/Desktop"_s;
    return desktop;
}

CaptureSettings::CaptureSettings(DefaultsStore& store)
    : saveFolderPath(store, u"capture.saveFolder"_s, defaultSaveFolder()),
      formatRaw(store, u"capture.format"_s, u"png"_s),
      quality(store, u"capture.quality"_s, 0.85, {}, SettingRange::within(0.4, 1.0)),
      filenamePattern(store, u"capture.filenamePattern"_s, u"Screenshot {date} at {time}"_s),
      autoSave(store, u"capture.autoSave"_s, true),
      standardResolution(store, u"capture.standardResolution"_s, false),
      autoCopy(store, u"capture.autoCopy"_s, false),
      playSound(store, u"capture.playSound"_s, true),
      showThumbnail(store, u"capture.showThumbnail"_s, true),
      thumbnailCornerRaw(store, u"capture.thumbnailCorner"_s, u"bottomRight"_s),
      thumbnailSeconds(store, u"capture.thumbnailSeconds"_s, 6.0, {}, SettingRange::within(3.0, 15.0)),
      includeShadow(store, u"capture.includeShadow"_s, true),
      includeCursor(store, u"capture.includeCursor"_s, false),
      freezeScreen(store, u"capture.freezeScreen"_s, true),
      showLoupe(store, u"capture.showLoupe"_s, true),
      lastModeRaw(store, u"capture.lastMode"_s, u"area"_s),
      recordSystemAudio(store, u"capture.record.systemAudio"_s, true),
      recordMicrophone(store, u"capture.record.microphone"_s, false),
      microphoneID(store, u"capture.record.microphoneID"_s, QString()),
      recordShowCursor(store, u"capture.record.showCursor"_s, true),
      recordHighlightClicks(store, u"capture.record.highlightClicks"_s, true),
      recordCountdown(store, u"capture.record.countdown"_s, true),
      recordFPS(store, u"capture.record.fps"_s, 60, {}, SettingRange::oneOf<qint64>({30, 60})),
      recordHEVC(store, u"capture.record.hevc"_s, false),
      recordingPattern(store, u"capture.record.filenamePattern"_s, u"Screen Recording {date} at {time}"_s),
      openEditorAfterRecording(store, u"capture.record.openEditor"_s, true),
      gifFPS(store, u"capture.gif.fps"_s, 15, {}, SettingRange::within<qint64>(8, 24)),
      gifWidth(store, u"capture.gif.width"_s, 640, {}, SettingRange::within<qint64>(320, 1024)),
      mediaOutputPath(store, u"capture.media.outputFolder"_s, QString()),
      m_store(store) {}

CaptureSettings& CaptureSettings::shared() {
    static std::unique_ptr<CaptureSettings> s;
    // A guarded pointer: a new store at the address of a destroyed one is still new.
    static QPointer<DefaultsStore> over;
    if (!s || !over || over != &DefaultsStore::standard()) {
        over = &DefaultsStore::standard();
        s = std::make_unique<CaptureSettings>(*over);
    }
    return *s;
}

ImageFormat CaptureSettings::format() const {
    return imageFormatFromRaw(formatRaw.get()).value_or(ImageFormat::png);
}

ScreenCorner CaptureSettings::thumbnailCorner() const {
    return screenCornerFromRaw(thumbnailCornerRaw.get()).value_or(ScreenCorner::bottomRight);
}

std::optional<QString> CaptureSettings::mediaOutputFolder() const {
    if (mediaOutputPath.get().isEmpty()) return std::nullopt;
    return mediaOutputPath.get();
}

QString CaptureSettings::expandedSaveFolder() const { return expandTilde(saveFolderPath.get()); }

QString CaptureSettings::saveFolderName() const {
    const QString path = QDir::cleanPath(expandedSaveFolder());
    if (path == QDir::cleanPath(QDir::homePath())) return QDir::home().dirName();
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

qint64 CaptureSettings::counter() const { return m_store.integer(kCounterKey).value_or(0); }

void CaptureSettings::setCounter(qint64 value) { m_store.set(kCounterKey, QVariant(value)); }

QString CaptureSettings::nextName(bool recording, const std::optional<QString>& app, const QDateTime& date) {
    const qint64 current = counter();
    // The largest counter stays where it is rather than wrapping to a negative number.
    setCounter(current == std::numeric_limits<qint64>::max() ? current : current + 1);
    const QString& pattern = recording ? recordingPattern.get() : filenamePattern.get();
    const QString kind = recording ? u"Screen Recording"_s : u"Screenshot"_s;
    return FilenamePattern::render(pattern, date, app, kind, counter());
}

QString CaptureSettings::previewName(bool recording) const {
    const QString& pattern = recording ? recordingPattern.get() : filenamePattern.get();
    const QString kind = recording ? u"Screen Recording"_s : u"Screenshot"_s;
    const qint64 c = counter();
    return FilenamePattern::render(pattern, QDateTime::currentDateTime(), u"Firefox"_s, kind,
                                   c == std::numeric_limits<qint64>::max() ? c : c + 1);
}

}  // namespace quillmar
