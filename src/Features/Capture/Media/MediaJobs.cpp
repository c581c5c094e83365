#include "Features/Capture/Media/MediaJobs.h"

#include "Base/MainThread.h"
#include "Core/Format.h"
#include "Core/HUD.h"
#include "Design/FileDialogs.h"
#include "Features/Capture/Annotate/AnnotationRenderer.h"
#include "Features/Capture/CaptureImaging.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/Media/Detached.h"
#include "Features/Capture/Media/MediaFiles.h"
#include "Features/Capture/Media/MovieDecoder.h"
#include "Features/TextGrab/TextGrab.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QPainter>
#include <QRegularExpression>

#include <cmath>
#include <thread>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

constexpr int kLargestSide = 20000;

struct ToolInfo {
    MediaTool tool;
    const char* raw;
    const char* title;
    const char* symbol;
    const char* summary;
};

const ToolInfo kTools[] = {
    {MediaTool::compress, "compress", "Compress video", "film.stack",
     "Make videos smaller for sharing, with the size before and after."},
    {MediaTool::convert, "convert", "Convert images", "photo.on.rectangle.angled",
     "Change format, resize and set quality for many images at once."},
    {MediaTool::watermark, "watermark", "Watermark images", "signature",
     "Put your name or logo on a batch of images."},
    {MediaTool::gif, "gif", "Video to GIF", "gif.square", "Turn a short clip into an animated GIF."},
    {MediaTool::text, "text", "Extract text", "doc.text.image",
     "Read the text in screenshots, photos and scans."},
};

const ToolInfo& info(MediaTool tool) {
    for (const ToolInfo& t : kTools)
        if (t.tool == tool) return t;
    return kTools[0];
}

QString bytesText(qint64 bytes) {
    return Format::bytes(uint64_t(std::max<qint64>(0, bytes)), Format::ByteStyle::file);
}

/// Writes `data` to a private staging file and gives it `output`'s name (or the
/// next free one) only when complete, as every media result is placed.
MediaResult<QString> writeInPlace(const QByteArray& data, const QString& output) {
    VideoExporter::ensureStagingFolder();
    const QString staged = VideoExporter::stagingURL(output);
    QFile file(staged);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size() ||
        !file.flush()) {
        const QString why = file.errorString();
        file.close();
        QFile::remove(staged);
        return {std::nullopt, MediaError::file(why)};
    }
    file.close();
    MediaResult<QString> placed = VideoExporter::place(staged, output);
    if (!placed) QFile::remove(staged);
    return placed;
}

}  // namespace

QString rawValue(MediaTool tool) { return QString::fromLatin1(info(tool).raw); }
std::optional<MediaTool> mediaToolFromRaw(const QString& raw) {
    for (const ToolInfo& t : kTools)
        if (raw == QLatin1String(t.raw)) return t.tool;
    return std::nullopt;
}

namespace MediaTools {

QString title(MediaTool tool) { return QString::fromUtf8(info(tool).title); }
QString symbol(MediaTool tool) { return QString::fromUtf8(info(tool).symbol); }
QString summary(MediaTool tool) { return QString::fromUtf8(info(tool).summary); }
bool acceptsVideo(MediaTool tool) { return tool == MediaTool::compress || tool == MediaTool::gif; }

QString actionTitle(MediaTool tool, int count) {
    if (tool == MediaTool::gif)
        return count <= 1 ? u"Make GIF"_s : u"Make "_s + QString::number(count) + u" GIFs"_s;
    const char* bare = tool == MediaTool::compress    ? "Compress"
                       : tool == MediaTool::convert   ? "Convert"
                       : tool == MediaTool::watermark ? "Watermark"
                                                      : "Read text";
    if (count < 1) return QString::fromLatin1(bare);
    const QString prefix = tool == MediaTool::text ? u"Read "_s : QString::fromLatin1(bare) + u' ';
    const QString noun = acceptsVideo(tool) ? (count == 1 ? u"video"_s : u"videos"_s)
                                            : (count == 1 ? u"image"_s : u"images"_s);
    return prefix + QString::number(count) + u' ' + noun;
}

bool canOpen(MediaTool tool, const QString& path) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (!type.isValid() || type.isDefault()) return false;
    auto conforms = [&type](const QString& prefix) {
        if (type.name().startsWith(prefix)) return true;
        for (const QString& parent : type.allAncestors())
            if (parent.startsWith(prefix)) return true;
        return false;
    };
    if (acceptsVideo(tool)) return conforms(u"video/"_s);
    if (type.inherits(u"application/pdf"_s)) return false;
    return conforms(u"image/"_s);
}

QString sizeComparison(std::optional<qint64> original, std::optional<qint64> now) {
    if (!now) return u"Done"_s;
    if (!original || *original < 1) return bytesText(*now);
    const double ratio = double(*now - *original) / double(*original);
    if (ratio < -0.005)
        return bytesText(*original) + u" → "_s + bytesText(*now) + u" · "_s +
               QString::number(std::lround(-ratio * 100)) + u"% smaller"_s;
    if (ratio > 0.005)
        return bytesText(*original) + u" → "_s + bytesText(*now) + u" · larger than the original"_s;
    return bytesText(*now) + u" · about the same size"_s;
}

}  // namespace MediaTools

// --- jobs ---

MediaJob::MediaJob(const QString& url, QObject* parent)
    : QObject(parent), m_url(url), m_originalSize(fileSize(url)) {}

void MediaJob::setStatus(Status status) {
    if (m_status == status) return;
    m_status = std::move(status);
    Q_EMIT changed();
}

void MediaJob::setText(std::optional<QString> text) {
    if (m_text == text) return;
    m_text = std::move(text);
    Q_EMIT changed();
}

void MediaJob::loadDetails(bool video) {
    struct Details {
        QImage thumbnail;
        QStringList parts;
    };
    const QString url = m_url;
    const std::optional<qint64> size = m_originalSize;
    runDetached<Details>(
        this,
        [url, video, size] {
            Details d;
            if (size) d.parts << bytesText(*size);
            if (video) {
                if (auto decoder = MovieDecoder::open(url)) {
                    const QSize s = decoder->size();
                    d.parts << QString::number(std::abs(s.width())) + u" × "_s +
                                   QString::number(std::abs(s.height()));
                    if (decoder->duration() > 0)
                        d.parts << Format::countdown(std::round(decoder->duration()));
                    d.thumbnail = decoder->frameAt(std::min(1.0, decoder->duration() / 2), QSize(176, 176));
                }
            } else {
                QImageReader reader(url);
                reader.setAutoTransform(true);
                const QSize s = reader.size();
                if (s.isValid())
                    d.parts << QString::number(s.width()) + u" × "_s + QString::number(s.height());
                if (s.isValid()) reader.setScaledSize(s.scaled(176, 176, Qt::KeepAspectRatio));
                d.thumbnail = reader.read();
            }
            return d;
        },
        [this](Details d) {
            m_thumbnail = d.thumbnail;
            m_info = d.parts.join(u" · "_s);
            Q_EMIT changed();
        });
}

// --- the model ---

MediaToolsModel::MediaToolsModel() {
    // The tool's own starting stamp, not the annotation editor's saved one.
    m_watermark.enabled = true;
    m_watermark.text = u"\u00A9 Your name"_s;
    m_watermark.anchor = WatermarkAnchor::bottomRight;
    m_watermark.opacity = 0.7;
    m_watermark.size = 0.35;
    m_watermark.color = RGBA{1, 1, 1, 1};
    CaptureSettings& settings = CaptureSettings::shared();
    gifFPS = int(settings.gifFPS.get());
    gifWidth = int(settings.gifWidth.get());
    chooseFilesDialog = [](MediaTool tool) {
        const QString filter =
            MediaTools::acceptsVideo(tool)
                ? u"Videos (*.mov *.mp4 *.m4v *.mkv *.webm *.avi)"_s
                : u"Images (*.png *.jpg *.jpeg *.heic *.heif *.tif *.tiff *.gif *.bmp *.webp)"_s;
        FilesDialog dialog(nullptr, QString(), FileDialogs::startFolder(), filter);
        dialog.setLabelText(QFileDialog::Accept, u"Add"_s);
        if (dialog.exec() != QDialog::Accepted) return QStringList();
        if (!dialog.chosenFiles().isEmpty()) FileDialogs::remember(dialog.chosenFiles().first());
        return dialog.chosenFiles();
    };
    chooseLogoDialog = []() -> std::optional<QString> {
        const QString logo = FileDialogs::openFile(
            nullptr, u"Choose a logo for the watermark"_s,
            u"Images (*.png *.jpg *.jpeg *.heic *.heif *.tif *.tiff *.gif *.bmp *.webp *.svg)"_s);
        if (logo.isEmpty()) return std::nullopt;
        return logo;
    };
}

MediaToolsModel::~MediaToolsModel() { cancel(); }

void MediaToolsModel::setTool(MediaTool tool) {
    if (m_tool == tool) return;
    m_tool = tool;
    Q_EMIT changed();
}

void MediaToolsModel::setOption(std::function<void()> change) {
    change();
    Q_EMIT changed();
}

void MediaToolsModel::updateWatermark(const std::function<void(Watermark&)>& change) {
    Watermark next = m_watermark;
    change(next);
    if (next == m_watermark) return;
    m_watermark = std::move(next);
    Q_EMIT watermarkChanged();
}

void MediaToolsModel::chooseLogo() {
    if (!chooseLogoDialog) return;
    if (const auto path = chooseLogoDialog()) loadLogo(*path);
}

void MediaToolsModel::loadLogo(const QString& path) {
    const quint64 load = ++m_logoLoad;
    if (!m_logoProblem.isEmpty()) {
        m_logoProblem.clear();
        Q_EMIT watermarkChanged();
    }
    runDetached<QImage>(
        this, [path] { return ImageCodec::upright(path).value_or(QImage()); },
        [this, load, name = QFileInfo(path).fileName()](QImage image) {
            if (load != m_logoLoad) return;
            // A file that cannot be decoded takes nothing away: the logo and the mode there
            // were stay, and the page says why this one was not taken.
            if (image.isNull()) {
                m_logoProblem = u"“%1” can't be read as an image."_s.arg(name);
            } else {
                m_logo = std::move(image);
                m_logoName = name;
                m_watermark.useImage = true;
            }
            Q_EMIT watermarkChanged();
        });
}

bool MediaToolsModel::watermarkReady() const {
    if (m_watermark.useImage) return !m_logo.isNull();
    return !m_watermark.text.trimmed().isEmpty();
}

std::vector<MediaJob*> MediaToolsModel::jobs(MediaTool tool) const {
    std::vector<MediaJob*> out;
    const auto it = m_jobs.find(tool);
    if (it != m_jobs.end())
        for (const auto& job : it->second) out.push_back(job.get());
    return out;
}

std::vector<MediaJob*> MediaToolsModel::current() const { return jobs(m_tool); }

std::vector<MediaJob*> MediaToolsModel::pending() const {
    std::vector<MediaJob*> out;
    for (MediaJob* job : current())
        if (job->isPending()) out.push_back(job);
    return out;
}

int MediaToolsModel::add(const QStringList& paths) {
    auto& list = m_jobs[m_tool];
    int skipped = 0;
    for (const QString& path : paths) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        if (!MediaTools::canOpen(m_tool, absolute)) {
            ++skipped;
            continue;
        }
        if (std::any_of(list.begin(), list.end(), [&](const auto& job) { return job->url() == absolute; }))
            continue;
        auto job = std::make_unique<MediaJob>(absolute);
        job->loadDetails(MediaTools::acceptsVideo(m_tool));
        list.push_back(std::move(job));
    }
    if (skipped > 0)
        HUD::show(
            u"Skipped "_s + QString::number(skipped) + (skipped == 1 ? u" file"_s : u" files"_s),
            u"doc.badge.ellipsis"_s,
            MediaTools::acceptsVideo(m_tool) ? u"This tool takes videos"_s : u"This tool takes images"_s);
    Q_EMIT changed();
    return skipped;
}

void MediaToolsModel::remove(MediaJob* job) {
    auto& list = m_jobs[m_tool];
    std::erase_if(list, [job](const auto& j) { return j.get() == job || (job && j->id() == job->id()); });
    Q_EMIT changed();
}

void MediaToolsModel::clear() {
    if (m_runningTool == m_tool) return;
    m_jobs[m_tool].clear();
    Q_EMIT changed();
}

void MediaToolsModel::chooseFiles() {
    if (!chooseFilesDialog) return;
    const QStringList files = chooseFilesDialog(m_tool);
    if (!files.isEmpty()) add(files);
}

QString MediaToolsModel::outputURL(const QString& source, const QString& suffix,
                                   const QString& extension) const {
    const auto folder = CaptureSettings::shared().mediaOutputFolder();
    return MediaFiles::freePath(folder ? expandTilde(*folder) : QFileInfo(source).absolutePath(),
                                QFileInfo(source).completeBaseName() + suffix, extension);
}

void MediaToolsModel::run() {
    if (m_runningTool) return;  // one batch at a time
    const std::vector<MediaJob*> now = pending();
    if (now.empty()) return;
    std::vector<QPointer<MediaJob>> snapshot(now.begin(), now.end());
    m_runningTool = m_tool;
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    Q_EMIT changed();
    auto batch = std::make_shared<Batch>();
    batch->tool = m_tool;
    batch->jobs = std::move(snapshot);
    runNext(batch);
}

void MediaToolsModel::runNext(std::shared_ptr<Batch> batch) {
    // The loop looks at the stop before each job; the one running finishes.
    if (m_cancel->load() || batch->next >= batch->jobs.size()) return finishBatch(batch->jobs);
    MediaJob* job = batch->jobs[batch->next++];
    if (!job) return runNext(batch);
    QPointer<MediaToolsModel> self = this;
    process(job, batch->tool, [self, batch] {
        if (self) self->runNext(batch);
    });
}

void MediaToolsModel::cancel() {
    if (m_cancel) m_cancel->store(true);
}

void MediaToolsModel::finishBatch(std::vector<QPointer<MediaJob>> snapshot) {
    int done = 0;
    for (const auto& job : snapshot) {
        if (!job) continue;
        if (std::holds_alternative<MediaJob::Ready>(job->status()) ||
            std::holds_alternative<MediaJob::Working>(job->status()))
            job->setStatus(MediaJob::Cancelled{});
        if (std::holds_alternative<MediaJob::Done>(job->status())) ++done;
    }
    m_runningTool.reset();
    m_cancel.reset();
    Q_EMIT changed();
    if (done > 0)
        HUD::show(u"Finished "_s + QString::number(done) + u" of "_s + QString::number(snapshot.size()),
                  u"checkmark.circle"_s);
}

void MediaToolsModel::process(MediaJob* job, MediaTool tool, std::function<void()> next) {
    job->setStatus(MediaJob::Working{0});
    QPointer<MediaJob> guard(job);
    const QString source = job->url();
    const std::optional<qint64> original = job->originalSize();
    const Progress progress = [guard](double value) {
        MainThread::post(guard.data(), [guard, value] {
            // A late value after the job ended changes nothing.
            if (guard && std::holds_alternative<MediaJob::Working>(guard->status()))
                guard->setStatus(MediaJob::Working{value});
        });
    };
    auto cancel = m_cancel;
    auto finish = [this, guard, cancel, next](MediaResult<QString> result, QString text) {
        if (guard) {
            if (result.value)
                guard->setStatus(MediaJob::Done{result.value, text});
            else if (result.error.kind == MediaError::Kind::cancelled || (cancel && cancel->load()))
                guard->setStatus(MediaJob::Cancelled{});
            else
                guard->setStatus(MediaJob::Failed{result.error.description()});
        }
        next();
    };
    using Result = MediaResult<QString>;
    switch (tool) {
        case MediaTool::compress: {
            const QString output = outputURL(source, u" (compressed)"_s, u"mp4"_s);
            const VideoQuality quality = videoQuality;
            runDetached<Result>(
                this,
                [=] { return VideoExporter::exportMovie(source, std::nullopt, quality, output, progress); },
                [finish, original](Result r) {
                    finish(r, r.value ? MediaTools::sizeComparison(original, fileSize(*r.value)) : QString());
                });
            return;
        }
        case MediaTool::convert: {
            const ImageFormat format = imageFormat;
            const QString extension = fileExtension(format);
            const bool same = QFileInfo(source).suffix().toLower() == extension;
            const QString output = outputURL(source, same ? u" (converted)"_s : QString(), extension);
            const int maxPixels = imageMaxPixels;
            const double quality = imageQuality;
            const bool metadata = keepMetadata;
            runDetached<Result>(
                this,
                [=] { return ImageTools::convert(source, format, maxPixels, quality, metadata, output); },
                [finish, original](Result r) {
                    finish(r, r.value ? MediaTools::sizeComparison(original, fileSize(*r.value)) : QString());
                });
            return;
        }
        case MediaTool::gif: {
            const QString output = outputURL(source, QString(), u"gif"_s);
            const int fps = gifFPS, width = gifWidth;
            runDetached<Result>(
                this, [=] { return GIFEncoder::make(source, std::nullopt, fps, width, output, progress); },
                [finish, original](Result r) {
                    finish(r, r.value ? MediaTools::sizeComparison(original, fileSize(*r.value)) : QString());
                });
            return;
        }
        case MediaTool::text: {
            struct Read {
                std::optional<QString> text;
                MediaError error;
            };
            runDetached<Read>(
                this,
                [source] {
                    const auto image = ImageCodec::upright(source);
                    if (!image) return Read{std::nullopt, MediaError::unsupported(u"image"_s)};
                    const auto text = TextGrab::readText(*image);
                    if (!text) {
                        const QString why = TextGrab::unavailableReason();
                        return Read{std::nullopt,
                                    MediaError::file(why.isEmpty() ? u"The text couldn't be read."_s : why)};
                    }
                    return Read{text->trimmed(), {}};
                },
                [this, guard, source, finish, next](Read read) {
                    if (!read.text) return finish({std::nullopt, read.error}, QString());
                    if (guard) guard->setText(*read.text);
                    std::optional<QString> written;
                    if (saveTextFiles && !read.text->isEmpty()) {
                        const auto saved =
                            writeInPlace(read.text->toUtf8(), outputURL(source, QString(), u"txt"_s));
                        if (!saved) return finish(saved, QString());
                        written = saved.value;
                    }
                    const int words =
                        int(read.text->split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts).size());
                    const QString text = read.text->isEmpty() ? u"No text found"_s
                                                              : QString::number(words) +
                                                                    (words == 1 ? u" word"_s : u" words"_s);
                    if (guard) guard->setStatus(MediaJob::Done{written, text});
                    next();
                });
            return;
        }
        case MediaTool::watermark: {
            const QString output =
                outputURL(source, u" (watermarked)"_s, fileExtension(ImageTools::watermarkFormat(source)));
            const Watermark stamp = m_watermark;
            const QImage logo = stamp.useImage ? m_logo : QImage();
            const double quality = imageQuality;
            runDetached<Result>(
                this, [=] { return ImageTools::watermark(source, stamp, logo, quality, output); },
                [finish](Result r) {
                    const auto size = r.value ? fileSize(*r.value) : std::nullopt;
                    finish(r, size ? bytesText(*size) : QString());
                });
            return;
        }
    }
}

void MediaToolsModel::copyAllText() {
    QStringList texts;
    for (MediaJob* job : current())
        if (job->text() && !job->text()->isEmpty()) texts << *job->text();
    const QString all = texts.join(u"\n\n"_s);
    if (all.isEmpty()) return;
    Platform::Pasteboard& pasteboard = *Platform::services().pasteboard;
    pasteboard.clearContents();
    pasteboard.writeItems({{{Platform::Pasteboard::stringType, all.toUtf8()}}});
    HUD::show(u"Copied all text"_s, u"doc.on.doc"_s);
}

// --- watermarking images ---

std::optional<QImage> ImageTools::render(const QImage& image, const Watermark& watermark,
                                         const QImage& logo) {
    if (image.isNull()) return std::nullopt;
    QImage canvas(image.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull()) return std::nullopt;
    canvas.setColorSpace(image.colorSpace().isValid() ? image.colorSpace() : QColorSpace(QColorSpace::SRgb));
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.drawImage(QPointF(0, 0), image);
    Watermark always = watermark;
    always.enabled = true;
    AnnotationRenderer::drawWatermark(always, QRectF(canvas.rect()), painter, logo);
    painter.end();
    return canvas;
}

ImageFormat ImageTools::watermarkFormat(const QString& source) {
    const QString extension = QFileInfo(source).suffix().toLower();
    if (extension == u"jpg"_s || extension == u"jpeg"_s) return ImageFormat::jpeg;
    if (extension == u"heic"_s) return ImageFormat::heic;
    if (extension == u"tiff"_s) return ImageFormat::tiff;
    return ImageFormat::png;
}

MediaResult<QString> ImageTools::watermark(const QString& source, const Watermark& watermark,
                                           const QImage& logo, double quality, const QString& output) {
    const auto image = ImageCodec::upright(source);
    if (!image) return {std::nullopt, MediaError::unsupported(u"image"_s)};
    const auto stamped = render(*image, watermark, logo);
    if (!stamped) return {std::nullopt, MediaError::failed()};
    const ImageFormat format = watermarkFormat(source);
    if (!ImageCodec::canEncode(format)) return {std::nullopt, MediaError::unsupported(u"image"_s)};
    // Only the resolution goes along: the copy is made to be shared.
    const auto data = ImageCodec::encode(*stamped, format, quality, ImageCodec::scale(source));
    if (!data) return {std::nullopt, MediaError::failed()};
    return writeInPlace(*data, output);
}

// --- converting images ---

MediaResult<QString> ImageTools::convert(const QString& source, ImageFormat format, int maxPixels,
                                         double quality, bool keepMetadata, const QString& output) {
    QImageReader reader(source);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid()) return {std::nullopt, MediaError::unsupported(u"image"_s)};
    const int longest = std::max(size.width(), size.height());
    int limit = maxPixels >= 1 && maxPixels <= longest ? maxPixels : longest;
    limit = std::min(limit, kLargestSide);
    if (limit < longest) reader.setScaledSize(size.scaled(limit, limit, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) return {std::nullopt, MediaError::unsupported(u"image"_s)};
    if (format == ImageFormat::jpeg && image.hasAlphaChannel()) {
        // JPEG has no transparency: what was clear becomes white.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.setDotsPerMeterX(image.dotsPerMeterX());
        flat.setDotsPerMeterY(image.dotsPerMeterY());
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, ImageCodec::writerFormat(format));
    if (isLossy(format)) writer.setQuality(int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    if (!writer.canWrite() || !writer.write(image) || data.isEmpty())
        return {std::nullopt,
                ImageCodec::canEncode(format) ? MediaError::failed() : MediaError::unsupported(u"image"_s)};
    if (keepMetadata && (format == ImageFormat::jpeg || format == ImageFormat::png)) {
        QFile file(source);
        if (file.open(QIODevice::ReadOnly))
            if (const auto exif = ImageTools::jpegExif(file.read(qint64(16) << 20)))
                data = ImageTools::withExif(data, ImageTools::uprightExif(*exif), format);
    }
    return writeInPlace(data, output);
}

}  // namespace quillmar
