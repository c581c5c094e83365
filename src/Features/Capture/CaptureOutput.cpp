#include "Features/Capture/CaptureOutput.h"
#include "Features/Capture/CaptureOutputWorker.h"

#include "Base/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Base/SerialQueue.h"
#include "Core/FloatingPanel.h"
#include "Core/FrontmostApp.h"
#include "Core/HUD.h"
#include "Features/Capture/CaptureImaging.h"
#include "Features/Capture/CapturePasteboard.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/Media/MediaFiles.h"
#include "Features/Clipboard/URLCleaner.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>

using namespace Qt::StringLiterals;

namespace quillmar::CaptureOutput {

namespace {

struct WriteResult {
    std::optional<QString> path;
    QString error;
};

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

/// Writes `data` through a temporary file beside `target` and a rename over
/// it, so readers see the old file or the whole new one. `mode` is the file's
/// permission bits.
/// Writes `data`, synced, to a hidden temporary file beside `target`; its path, or none with
/// `error` said.
std::optional<QByteArray> writeBeside(const QString& target, const QByteArray& data, mode_t mode,
                                      QString* error) {
    const QFileInfo info(target);
    QByteArray pattern = QFile::encodeName(info.absolutePath() + u"/."_s + info.fileName() + u".XXXXXX"_s);
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = systemError(errno);
        return std::nullopt;
    }
    bool ok = ::fchmod(fd, mode) == 0;
    qint64 written = 0;
    while (ok && written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            written += n;
    }
    if (ok) ok = ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    if (ok) return pattern;
    *error = systemError(savedErrno);
    ::unlink(pattern.constData());
    return std::nullopt;
}

bool replaceAtomically(const QString& target, const QByteArray& data, mode_t mode, QString* error) {
    const auto temporary = writeBeside(target, data, mode, error);
    if (!temporary) return false;
    if (::rename(temporary->constData(), QFile::encodeName(target).constData()) == 0) return true;
    *error = systemError(errno);
    ::unlink(temporary->constData());
    return false;
}

/// Puts the finished file `temporary` at `path` only if nothing is there: 1 when it is there
/// now, 0 when the name is taken, -1 when this file system can do neither (errno says why).
int publishWithoutReplacing(const QByteArray& temporary, const QString& path) {
    const QByteArray target = QFile::encodeName(path);
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 1;
    if (errno == EEXIST) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the exclusive rename: a hard link is exclusive too.
    if (::link(temporary.constData(), target.constData()) == 0) {
        ::unlink(temporary.constData());
        return 1;
    }
    return errno == EEXIST ? 0 : -1;
}

/// Takes the first free name `base.ext`, `base 2.ext`, `base 3.ext`, … in `folder` for `data`,
/// never through a link and never over a file; two writers can never pick one name. The file is
/// written in full beside its name first, so nobody ever sees it empty or half written.
WriteResult writeNew(const QString& folder, const QString& base, const QString& ext, const QByteArray& data,
                     mode_t mode) {
    WriteResult result;
    if (!QDir().mkpath(folder)) {
        result.error = QCoreApplication::translate("Capture", "The folder %1 cannot be created").arg(folder);
        return result;
    }
    QString error;
    const auto temporary =
        writeBeside(folder + u'/' + MediaFiles::numberedName(base, 1, ext), data, mode, &error);
    if (!temporary) {
        result.error = error;
        return result;
    }
    bool claimFirst = false;  // a file system that cannot publish exclusively (no links either)
    for (int n = 1; n < 100000; ++n) {
        const QString path = folder + u'/' + MediaFiles::numberedName(base, n, ext);
        if (!claimFirst) {
            const int published = publishWithoutReplacing(*temporary, path);
            if (published == 1) {
                result.path = path;
                return result;
            }
            if (published == 0) continue;
            claimFirst = true;
        }
        // There the name is claimed with an empty file, then filled atomically.
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            result.error = systemError(errno);
            ::unlink(temporary->constData());
            return result;
        }
        ::close(fd);
        if (::rename(temporary->constData(), QFile::encodeName(path).constData()) != 0) {
            result.error = systemError(errno);
            ::unlink(QFile::encodeName(path).constData());
            ::unlink(temporary->constData());
            return result;
        }
        result.path = path;
        return result;
    }
    ::unlink(temporary->constData());
    result.error = QCoreApplication::translate("Capture", "No free file name is left");
    return result;
}

const QString kEncodeFailed = QStringLiteral("The image could not be encoded");

void showSaveFailure(const QString& detail) {
    HUD::show(u"Couldn't save the screenshot"_s, u"exclamationmark.triangle"_s, detail);
}

std::map<CaptureItem*, std::vector<std::function<void(std::optional<QString>)>>>& pendingSaves() {
    static std::map<CaptureItem*, std::vector<std::function<void(std::optional<QString>)>>> pending;
    return pending;
}

}  // namespace

Hooks& hooks() {
    static Hooks h;
    return h;
}

SerialQueue& worker() {
    static SerialQueue queue(u"com.quillmar.capture.output"_s);
    return queue;
}

QObject& itemOwner() {
    static QObject owner;
    return owner;
}

void keep(CaptureItem* item) {
    static std::deque<QPointer<CaptureItem>> kept;
    item->setParent(&itemOwner());
    kept.push_back(item);
    while (kept.size() > 20) {
        QPointer<CaptureItem> old = kept.front();
        kept.pop_front();
        if (old && old->parent() == &itemOwner()) old->deleteLater();
    }
}

QString safeComponent(const QString& name, const QString& fallback) {
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        if (c == u'/')
            out += u'-';
        else if (c.category() == QChar::Other_Control || c == QChar(0))
            out += u' ';
        else
            out += c;
    }
    out = out.simplified();
    while (out.startsWith(u'.')) out.remove(0, 1);
    if (out.isEmpty() || out == u"."_s || out == u".."_s) return fallback;
    // Leave room for " 99999.heic" within the usual 255-byte limit of a name.
    while (QFile::encodeName(out).size() > 230) out.chop(1);
    return out;
}

QString saveFolder(QString* why) {
    const QString path = CaptureSettings::shared().expandedSaveFolder();
    const QFileInfo info(path);
    if (info.isDir()) return info.absoluteFilePath();
    if (!path.isEmpty() && !info.exists() && QDir().mkpath(path)) return QFileInfo(path).absoluteFilePath();
    const QString desktop = CaptureSettings::defaultSaveFolder();
    if (why && QFileInfo(desktop).absoluteFilePath() != info.absoluteFilePath())
        *why = path.isEmpty()  ? u"No save folder is set"_s
               : info.exists() ? u"%1 isn't a folder"_s.arg(path)
                               : u"The folder %1 can't be made"_s.arg(path);
    QDir().mkpath(desktop);
    return desktop;
}

void sayElsewhere(const QString& path, const QString& why, const std::optional<QString>& more) {
    const QFileInfo file(path);
    QString detail = why + u": "_s + file.fileName() + u" is in "_s + file.absolutePath();
    if (more) detail += u" · "_s + *more;
    HUD::show(u"Saved to "_s + QFileInfo(file.absolutePath()).fileName() + u" instead"_s, u"arrow.down.doc"_s,
              detail, HUD::Stay::failure);
}

QString temporaryFolder() {
    const QString folder = AppPaths::temporary() + u"/Quillmar Captures"_s;
    AtomicFile::makePrivateDirectory(folder);
    return folder;
}

QPixmap poster(const QImage& image, double scale) {
    const int longest = std::max(image.width(), image.height());
    QImage small = image;
    if (longest > 720) small = ImageEffects::scaled(image, 720.0 / longest).value_or(image);
    const double ratio = std::max(1.0, double(image.width()) / std::max(1, small.width()));
    QPixmap pixmap = QPixmap::fromImage(small);
    // The device pixel ratio gives the poster the full capture's point size.
    pixmap.setDevicePixelRatio(std::max(scale, 1e-6) / ratio);
    return pixmap;
}

QPixmap halfSizePixmap(const QImage& image) {
    QPixmap pixmap = QPixmap::fromImage(image);
    const int pointWidth = std::max(image.width() / 2, 1);
    pixmap.setDevicePixelRatio(double(std::max(image.width(), 1)) / pointWidth);
    return pixmap;
}

void save(CaptureItem* item, bool announce, std::function<void(std::optional<QString>)> done) {
    auto finish = [&done](std::optional<QString> path) {
        if (done) done(std::move(path));
    };
    if (!item) return finish(std::nullopt);
    if (item->savedURL()) return finish(item->savedURL());
    if (item->content().isVideo()) return finish(std::nullopt);
    auto& pending = pendingSaves();
    if (auto it = pending.find(item); it != pending.end()) {
        // A save of this item is under way: answer with its outcome, write once.
        if (done) it->second.push_back(std::move(done));
        return;
    }
    const CaptureSettings& settings = CaptureSettings::shared();
    const ImageFormat format = settings.format();
    QString reason;
    if (!ImageCodec::canEncode(format, &reason)) {
        showSaveFailure(reason);
        return finish(std::nullopt);
    }
    pending[item] = {};
    if (done) pending[item].push_back(std::move(done));
    QString elsewhere;  // why the capture doesn't go to the chosen folder
    const QString folder = saveFolder(&elsewhere);
    const QString base = safeComponent(item->name(), u"Screenshot"_s);
    const QImage image = item->content().image;
    const double scale = item->content().scale;
    const double quality = settings.quality.get();
    QPointer<CaptureItem> guard(item);
    worker().async<WriteResult>(
        [=]() -> WriteResult {
            const auto data = ImageCodec::encode(image, format, quality, scale);
            if (!data) return {std::nullopt, kEncodeFailed};
            return writeNew(folder, base, fileExtension(format), *data, mode_t(MediaFiles::documentMode()));
        },
        &itemOwner(),
        [guard, item, announce, folder, elsewhere](WriteResult result) {
            auto callbacks = std::move(pendingSaves()[item]);
            pendingSaves().erase(item);
            if (!result.path) {
                showSaveFailure(result.error);
            } else {
                if (guard) guard->setSavedURL(result.path);
                if (!elsewhere.isEmpty())
                    sayElsewhere(*result.path, elsewhere);
                else if (announce)
                    HUD::show(u"Saved to "_s + QFileInfo(folder).fileName(), u"arrow.down.doc"_s,
                              QFileInfo(*result.path).fileName());
            }
            for (auto& callback : callbacks) callback(result.path);
        });
}

std::optional<QString> file(CaptureItem* item) {
    if (!item) return std::nullopt;
    if (item->savedURL() && QFileInfo::exists(*item->savedURL())) return item->savedURL();
    if (item->temporaryURL() && QFileInfo::exists(*item->temporaryURL())) return item->temporaryURL();
    if (item->content().isVideo()) return std::nullopt;
    const auto data =
        ImageCodec::encode(item->content().image, ImageFormat::png, 0.85, item->content().scale);
    if (!data) return std::nullopt;
    const WriteResult result = writeNew(temporaryFolder(), safeComponent(item->name(), u"Screenshot"_s),
                                        u"png"_s, *data, mode_t(MediaFiles::documentMode()));
    if (!result.path) return std::nullopt;
    item->setTemporaryURL(result.path);
    return result.path;
}

void prepareFile(CaptureItem* item) {
    if (!item || item->savedURL() || item->temporaryURL() || item->content().isVideo()) return;
    const QImage image = item->content().image;
    const double scale = item->content().scale;
    const QString folder = temporaryFolder();
    const QString base = safeComponent(item->name(), u"Screenshot"_s);
    worker().async<WriteResult>(
        [=]() -> WriteResult {
            const auto data = ImageCodec::encode(image, ImageFormat::png, 0.85, scale);
            if (!data) return {std::nullopt, kEncodeFailed};
            // A document like any capture once it leaves our private folder (dragged, copied).
            return writeNew(folder, base, u"png"_s, *data, mode_t(MediaFiles::documentMode()));
        },
        item,
        [item](WriteResult result) {
            if (!result.path) return;
            if (item->savedURL() || item->temporaryURL()) {
                // Another file came first; this copy is not needed.
                QFile::remove(*result.path);
                return;
            }
            item->setTemporaryURL(result.path);
        });
}

void overwrite(CaptureItem* item, std::function<void(bool)> done) {
    if (!item || !item->savedURL() || item->content().isVideo()) {
        if (done) done(false);
        return;
    }
    const QString target = *item->savedURL();
    const QString ext = QFileInfo(target).suffix().toLower();
    std::optional<ImageFormat> format;
    if (ext == u"png"_s)
        format = ImageFormat::png;
    else if (ext == u"jpg"_s)
        format = ImageFormat::jpeg;
    else if (ext == u"heic"_s)
        format = ImageFormat::heic;
    else if (ext == u"tiff"_s)
        format = ImageFormat::tiff;
    const ImageFormat chosen = format.value_or(CaptureSettings::shared().format());
    const QImage image = item->content().image;
    const double scale = item->content().scale;
    const double quality = CaptureSettings::shared().quality.get();
    worker().async<QString>(
        [=]() -> QString {
            QString reason;
            if (!ImageCodec::canEncode(chosen, &reason)) return reason;
            const auto data = ImageCodec::encode(image, chosen, quality, scale);
            if (!data) return kEncodeFailed;
            QString error;
            return writeFile(target, *data, &error) ? QString() : error;
        },
        &itemOwner(),
        [done](QString error) {
            // The earlier file stays intact when the rewrite fails; the user hears of it.
            if (!error.isEmpty()) showSaveFailure(error);
            if (done) done(error.isEmpty());
        });
}

bool writeFile(const QString& path, const QByteArray& data, QString* error) {
    QString reason;
    struct stat st {};
    const mode_t mode = ::stat(QFile::encodeName(path).constData(), &st) == 0
                            ? (st.st_mode & 07777)
                            : mode_t(MediaFiles::documentMode());
    const bool ok = replaceAtomically(path, data, mode, &reason);
    if (!ok && error) *error = reason;
    return ok;
}

void revealInFinder(CaptureItem* item) {
    if (!item || !item->savedURL()) return;
    Platform::services().workspace->revealFile(*item->savedURL());
}

void copy(CaptureItem* item) {
    if (!item) return;
    if (item->content().isVideo()) return CapturePasteboard::copyFile(item->content().videoPath);
    CapturePasteboard::copy(item->content().image, item->content().scale, true);
}

bool deleteItem(CaptureItem* item) {
    if (!item || !item->savedURL()) return true;
    const QString path = *item->savedURL();
    if (!QFileInfo::exists(path)) return true;
    const bool video = item->content().isVideo();
    const QString title =
        video ? u"Move this recording to the Trash?"_s : u"Move this screenshot to the Trash?"_s;
    auto& confirm = hooks().confirm;
    const bool agreed = confirm ? confirm(title, QFileInfo(path).fileName(), u"Move to Trash"_s)
                                : confirmDestructive(title, QFileInfo(path).fileName(), u"Move to Trash"_s);
    if (!agreed) return false;
    QString error;
    if (!Platform::services().workspace->recycle(path, &error)) {
        // Nothing changes: the file, the item and the recents stay as they were.
        HUD::show(u"Couldn't move to the Trash"_s, u"exclamationmark.triangle"_s,
                  error.isEmpty() ? std::nullopt : std::optional<QString>(error));
        return false;
    }
    CaptureSettings& settings = CaptureSettings::shared();
    if (item->counter() && *item->counter() == settings.counter()) settings.setCounter(*item->counter() - 1);
    HUD::show(u"Moved to the Trash"_s, u"trash"_s);
    item->setSavedURL(std::nullopt);
    if (hooks().removeRecent) hooks().removeRecent(item);
    const Platform::AppRef last = FrontmostApp::shared().last();
    if (last && !last->isTerminated()) Platform::services().workspace->activate(last);
    return true;
}

void openCode(const QString& code) {
    const QUrl url(code.trimmed(), QUrl::StrictMode);
    if (URLCleaner::isSingleLink(code) && url.isValid() &&
        Platform::services().workspace->openOutsideURL(url))
        return;
    Platform::Pasteboard& pasteboard = *Platform::services().pasteboard;
    pasteboard.clearContents();
    pasteboard.writeItems({{{Platform::Pasteboard::stringType, code.toUtf8()}}});
    HUD::show(u"Copied code"_s, u"qrcode"_s, code);
}

void drain() {
    worker().drain();
    CapturePasteboard::drain();
}

}  // namespace quillmar::CaptureOutput
