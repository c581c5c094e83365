#pragma once

#include "Features/Capture/Media/VideoExport.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace quillmar {

class MoviePlayer;

/// The model of one recording editor window: the movie's facts, its strip of
/// thumbnails, playback within the trim range, the trim rules, and the exports
/// and file actions. Main thread only; loading and exports run on workers.
class RecordingEditorModel : public QObject {
    Q_OBJECT
public:
    static constexpr double minimumTrim = 0.3;
    static constexpr double endStop = 0.02;
    static constexpr double replayThreshold = 0.05;
    static constexpr double trimmedThreshold = 0.01;
    static constexpr int thumbnails = 12;

    explicit RecordingEditorModel(const QString& url, QObject* parent = nullptr);
    ~RecordingEditorModel() override;

    const QString& url() const { return m_url; }
    MoviePlayer* player() const { return m_player.get(); }
    double duration() const { return m_duration; }
    double start() const { return m_start; }
    double end() const { return m_end; }
    double currentTime() const { return m_currentTime; }
    bool isPlaying() const { return m_isPlaying; }
    const std::vector<QImage>& filmstrip() const { return m_filmstrip; }
    std::optional<double> exportProgress() const { return m_exportProgress; }
    const QString& exportTitle() const { return m_exportTitle; }
    const std::optional<QString>& lastExport() const { return m_lastExport; }
    std::optional<qint64> fileSize() const { return m_fileSize; }
    QSize videoSize() const { return m_videoSize; }
    int audioTracks() const { return m_audioTracks; }
    bool isMissing() const { return m_isMissing; }
    bool isTrimmed() const;
    /// Whether an export runs now (the view's Cancel ends it through `cancelExport`).
    bool isExporting() const { return m_exportRunning; }

    void seek(double seconds);
    void togglePlay();
    void setStart(double seconds);
    void setEnd(double seconds);
    void resetTrim();
    /// Stops everything when the window closes.
    void tearDown();

    void exportMP4(VideoQuality quality);
    void exportGIF(int fps, int width);
    void cancelExport();
    void copyFile();
    void reveal();
    void moveToTrash(QWidget* window);

    /// The destination of an export: next to the recording, " (trimmed)" for a
    /// trimmed MP4, " 2", " 3" … when taken.
    static QString destination(const QString& recording, const QString& extension, bool trimmedSuffix);
    /// The times of the thumbnails: the middle of each twelfth.
    static std::vector<double> filmstripTimes(double duration);

    /// The player's time as the tick sees it (tests set it: the clock of a test is its own).
    void tick(double seconds, bool playerPlaying);

    /// Asks before moving to the Trash (the standard alert unless set).
    std::function<bool(const QString&, const QString&, const QString&)> confirm;

Q_SIGNALS:
    void changed();
    void filmstripChanged();
    void exportChanged();

private:
    void load();
    void run(const QString& title, const QString& destination,
             std::function<MediaResult<QString>(const Progress&, const std::atomic<bool>*)> work);

    QString m_url;
    std::unique_ptr<MoviePlayer> m_player;
    double m_duration = 0;
    double m_start = 0;
    double m_end = 0;
    double m_currentTime = 0;
    bool m_isPlaying = false;
    std::vector<QImage> m_filmstrip;
    std::optional<double> m_exportProgress;
    QString m_exportTitle;
    std::optional<QString> m_lastExport;
    std::optional<qint64> m_fileSize;
    QSize m_videoSize;
    int m_audioTracks = 0;
    bool m_isMissing = false;
    QTimer m_observer;
    bool m_exportRunning = false;
    std::shared_ptr<std::atomic<bool>> m_exportCancel;
    quint64 m_exportGeneration = 0;
};

}  // namespace quillmar
