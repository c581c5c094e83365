#pragma once

#include "Features/Capture/Annotate/AnnotationDocument.h"
#include "Features/Capture/CaptureModels.h"
#include "Features/Capture/Media/VideoExport.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace quillmar {

/// The media tools, in the order the window lists them.
enum class MediaTool { compress, convert, watermark, gif, text };

constexpr std::array<MediaTool, 5> allMediaTools = {MediaTool::compress, MediaTool::convert,
                                                    MediaTool::watermark, MediaTool::gif, MediaTool::text};
QString rawValue(MediaTool tool);
std::optional<MediaTool> mediaToolFromRaw(const QString& raw);

namespace MediaTools {
/// "Compress video", "Convert images" …
QString title(MediaTool tool);
QString symbol(MediaTool tool);
QString summary(MediaTool tool);
/// Whether the tool takes videos (the others take images).
bool acceptsVideo(MediaTool tool);
/// The run button's title for `count` files ("Compress 3 videos", "Make GIF" …).
QString actionTitle(MediaTool tool, int count);
/// Whether the tool can take the file (by its content, else its extension).
bool canOpen(MediaTool tool, const QString& path);
/// "Done", "10 MB → 4 MB · 60% smaller" …
QString sizeComparison(std::optional<qint64> original, std::optional<qint64> now);
}  // namespace MediaTools

/// One file in one tool's list. Main thread only.
class MediaJob : public QObject {
    Q_OBJECT
public:
    struct Working {
        double progress = 0;
        bool operator==(const Working&) const = default;
    };
    struct Done {
        std::optional<QString> output;
        QString result;
        bool operator==(const Done&) const = default;
    };
    struct Failed {
        QString message;
        bool operator==(const Failed&) const = default;
    };
    struct Ready {
        bool operator==(const Ready&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };
    using Status = std::variant<Working, Done, Failed, Ready, Cancelled>;

    explicit MediaJob(const QString& url, QObject* parent = nullptr);

    const QUuid& id() const { return m_id; }
    const QString& url() const { return m_url; }
    const QImage& thumbnail() const { return m_thumbnail; }
    const QString& info() const { return m_info; }
    const Status& status() const { return m_status; }
    void setStatus(Status status);
    const std::optional<QString>& text() const { return m_text; }
    void setText(std::optional<QString> text);
    std::optional<qint64> originalSize() const { return m_originalSize; }
    bool isPending() const {
        return std::holds_alternative<Ready>(m_status) || std::holds_alternative<Cancelled>(m_status);
    }

    /// Reads the thumbnail and the details line in the background.
    void loadDetails(bool video);

Q_SIGNALS:
    void changed();

private:
    QUuid m_id = QUuid::createUuid();
    QString m_url;
    QImage m_thumbnail;
    QString m_info;
    Status m_status = Ready{};
    std::optional<QString> m_text;
    std::optional<qint64> m_originalSize;
};

/// The state of the media tools window: a list of jobs per tool, the options of
/// every tool, and the batch that runs. Main thread only.
class MediaToolsModel : public QObject {
    Q_OBJECT
public:
    MediaToolsModel();
    ~MediaToolsModel() override;

    MediaTool tool() const { return m_tool; }
    void setTool(MediaTool tool);
    /// The selected tool's list, and the jobs of it the next run takes.
    std::vector<MediaJob*> current() const;
    std::vector<MediaJob*> pending() const;
    std::vector<MediaJob*> jobs(MediaTool tool) const;
    std::optional<MediaTool> runningTool() const { return m_runningTool; }

    VideoQuality videoQuality = VideoQuality::hevc1080;
    ImageFormat imageFormat = ImageFormat::jpeg;
    int imageMaxPixels = 0;
    double imageQuality = 0.82;
    bool keepMetadata = false;
    int gifFPS;
    int gifWidth;
    bool saveTextFiles = false;
    void setOption(std::function<void()> change);

    /// The watermark tool's stamp (always drawn, whatever `enabled` says), and the
    /// loaded logo with its file's name.
    const Watermark& watermark() const { return m_watermark; }
    void updateWatermark(const std::function<void(Watermark&)>& change);
    const QImage& logo() const { return m_logo; }
    const std::optional<QString>& logoName() const { return m_logoName; }
    /// Why the file last chosen as the logo was not taken (it cannot be read as an
    /// image); empty when it was, until the next choice.
    const QString& logoProblem() const { return m_logoProblem; }
    /// Asks for a logo image and loads it; a file that cannot be read keeps the logo
    /// and the mode there were, and says why in `logoProblem()`.
    void chooseLogo();
    /// Loads `path` as the logo (what `chooseLogo` does with the chosen file).
    void loadLogo(const QString& path);
    /// Whether the watermark has something to draw: a loaded logo in logo mode,
    /// else a text that is not blank.
    bool watermarkReady() const;

    /// Adds files to the selected tool; answers how many it could not take.
    int add(const QStringList& paths);
    void remove(MediaJob* job);
    void clear();
    void chooseFiles();
    /// Where a result goes: the media output folder or the source's folder,
    /// the source's name and `suffix`, a free number when taken.
    QString outputURL(const QString& source, const QString& suffix, const QString& extension) const;

    /// Runs the selected tool's pending jobs, one after another.
    void run();
    /// Stops the batch after the job that runs now.
    void cancel();
    void copyAllText();

    /// The file chooser (a dialog unless replaced).
    std::function<QStringList(MediaTool)> chooseFilesDialog;
    /// The logo chooser (a dialog unless replaced).
    std::function<std::optional<QString>()> chooseLogoDialog;

Q_SIGNALS:
    void changed();
    /// The watermark, the logo or its name changed.
    void watermarkChanged();

private:
    /// A running batch: its tool, its jobs as they were when it started, the next one.
    struct Batch {
        MediaTool tool = MediaTool::compress;
        std::vector<QPointer<MediaJob>> jobs;
        size_t next = 0;
    };
    void runNext(std::shared_ptr<Batch> batch);
    void process(MediaJob* job, MediaTool tool, std::function<void()> next);
    void finishBatch(std::vector<QPointer<MediaJob>> snapshot);

    MediaTool m_tool = MediaTool::compress;
    std::map<MediaTool, std::vector<std::unique_ptr<MediaJob>>> m_jobs;
    std::optional<MediaTool> m_runningTool;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    Watermark m_watermark;
    QImage m_logo;
    std::optional<QString> m_logoName;
    QString m_logoProblem;
    quint64 m_logoLoad = 0;  ///< the latest choice: an earlier one still loading is dropped
};

/// The image work of the convert and watermark tools, on any thread.
namespace ImageTools {
/// `image` with `watermark` drawn over it at its own pixel size (drawn even when
/// the watermark is switched off); none when no bitmap of that size can be made.
std::optional<QImage> render(const QImage& image, const Watermark& watermark, const QImage& logo);
/// The format a watermarked copy of `source` is written in: its own for PNG,
/// JPEG, HEIC and TIFF, PNG for any other.
ImageFormat watermarkFormat(const QString& source);
/// Writes `source` upright with the watermark drawn on it, as `watermarkFormat`
/// at `quality` (lossy formats), with the source's resolution and no other
/// metadata. Placed at `output` (or the next free name).
MediaResult<QString> watermark(const QString& source, const Watermark& watermark, const QImage& logo,
                               double quality, const QString& output);
/// Writes `source` as `format`, its longest side at most `maxPixels` (none at 0
/// or less; never more than 20,000), upright, over white for JPEG when it has
/// transparency; with `keepMetadata` the camera details and location go along
/// (JPEG and PNG). Placed at `output` (or the next free name).
MediaResult<QString> convert(const QString& source, ImageFormat format, int maxPixels, double quality,
                             bool keepMetadata, const QString& output);
/// The Exif block of a JPEG file's bytes (its APP1 segment's payload), if any.
std::optional<QByteArray> jpegExif(const QByteArray& jpeg);
/// The Exif block with its orientation set to upright (the pixels already are).
QByteArray uprightExif(QByteArray exif);
/// `encoded` (JPEG, or PNG as an eXIf chunk) with the Exif block put in.
QByteArray withExif(const QByteArray& encoded, const QByteArray& exif, ImageFormat format);
}  // namespace ImageTools

}  // namespace quillmar
