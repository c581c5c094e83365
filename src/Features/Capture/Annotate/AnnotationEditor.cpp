#include "Features/Capture/Annotate/AnnotationEditor.h"

#include "Base/SerialQueue.h"
#include "Core/FrontmostApp.h"
#include "Core/HUD.h"
#include "Design/ConfirmationDialog.h"
#include "Features/Capture/Annotate/AnnotationEditorView.h"
#include "Features/Capture/CaptureImaging.h"
#include "Features/Capture/CaptureItem.h"
#include "Features/Capture/CaptureOutput.h"
#include "Features/Capture/CaptureOutputWorker.h"
#include "Features/Capture/CapturePasteboard.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/CaptureWindows.h"
#include "Features/Capture/Media/MediaFiles.h"
#include "Features/Capture/Pin/PinWindows.h"
#include "Features/Capture/Recents/RecentCaptures.h"
#include "Features/Capture/Thumbnail/CaptureThumbnails.h"
#include "Features/TextGrab/TextGrab.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

std::vector<AnnotationEditor*>& registry() {
    static std::vector<AnnotationEditor*> list;
    return list;
}

std::optional<QString> defaultChooseImage(QWidget* parent) {
    QFileDialog dialog(parent, u"Choose an image to mark up"_s);
    dialog.setObjectName(u"annotateOpenDialog"_s);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(ImageCodec::openFilter());
    dialog.setLabelText(QFileDialog::Accept, u"Annotate"_s);
    dialog.setDirectory(QDir::homePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

void defaultChooseSaveFile(QWidget* window, const QString& suggested,
                           std::function<void(std::optional<QString>)> done) {
    auto* dialog = new QFileDialog(window, u"Save As"_s);
    dialog->setObjectName(u"annotateSaveDialog"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilters(
        {u"PNG image (*.png)"_s, u"JPEG image (*.jpg *.jpeg)"_s, u"HEIC image (*.heic)"_s});
    dialog->setDefaultSuffix(u"png"_s);
    dialog->selectFile(suggested);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList files = dialog->selectedFiles();
        done(result == QDialog::Accepted && !files.isEmpty() ? std::optional<QString>(files.front())
                                                             : std::nullopt);
    });
    dialog->open();
}

void defaultAskToSave(QWidget* window, const QString& name,
                      std::function<void(AnnotationEditor::CloseAnswer)> done) {
    using Role = ConfirmationDialog::Role;
    auto* box = new ConfirmationDialog(
        ConfirmationDialog::Symbol::warning, u"Save your changes to “"_s + name + u"”?"_s,
        u"Your marks are lost if you don't save them."_s,
        {{u"Save"_s, Role::primary}, {u"Cancel"_s, Role::cancel}, {u"Don't Save"_s, Role::destructive}},
        window);
    box->setObjectName(u"annotateSaveQuestion"_s);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QObject::connect(box, &ConfirmationDialog::answered, box,
                     [box, done = std::move(done)](QAbstractButton*) {
                         const int chosen = box->clickedIndex();
                         done(chosen == 0   ? AnnotationEditor::CloseAnswer::save
                              : chosen == 2 ? AnnotationEditor::CloseAnswer::discard
                                            : AnnotationEditor::CloseAnswer::cancel);
                     });
    box->open();
}

void defaultShare(const QString& path, QWidget* anchor) {
    CaptureThumbnails& thumbnails = CaptureThumbnails::shared();
    if (thumbnails.showShareMenu) thumbnails.showShareMenu(path, anchor, {});
}

}  // namespace

AnnotationEditor::Prompts& AnnotationEditor::prompts() {
    static Prompts p{defaultChooseImage, defaultChooseSaveFile, defaultAskToSave, defaultShare};
    return p;
}

const std::vector<AnnotationEditor*>& AnnotationEditor::editors() { return registry(); }

AnnotationEditor::AnnotationEditor(AnnotationEditorModel* model) : m_model(model) {
    model->setParent(this);
    // While open, the editor keeps its capture alive; it gives it back when it closes.
    if (CaptureItem* item = model->origin().capture) item->setParent(this);
}

AnnotationEditor::~AnnotationEditor() = default;

// Entry points.

void AnnotationEditor::open(CaptureItem* item) {
    if (!item || item->content().isVideo()) return;
    for (AnnotationEditor* editor : registry())
        if (editor->m_model->origin().capture == item) {
            if (editor->m_window) CaptureWindows::shared().present(editor->m_window, false);
            return;
        }
    auto* model = new AnnotationEditorModel(item->content().image, item->content().scale,
                                            AnnotationEditorModel::Origin::fromCapture(item), item->name());
    auto* editor = new AnnotationEditor(model);
    editor->show();
}

void AnnotationEditor::openFile(const QString& path) {
    struct Loaded {
        QImage image;
        double scale = 1;
    };
    AnnotationEditorModel::worker().async<Loaded>(
        [path] {
            const std::optional<QImage> image = ImageCodec::upright(path);
            return Loaded{image.value_or(QImage()), ImageCodec::scale(path)};
        },
        &CaptureWindows::shared(),
        [path](Loaded loaded) {
            if (loaded.image.isNull()) {
                HUD::show(u"Couldn't open that image"_s, u"exclamationmark.triangle"_s,
                          QFileInfo(path).fileName());
                return;
            }
            const QFileInfo info(path);
            auto* model = new AnnotationEditorModel(
                std::move(loaded.image), loaded.scale,
                AnnotationEditorModel::Origin::fromFile(info.absoluteFilePath()), info.completeBaseName());
            auto* editor = new AnnotationEditor(model);
            editor->show();
        });
}

void AnnotationEditor::chooseAndOpen() {
    const std::optional<QString> path = prompts().chooseImage ? prompts().chooseImage(nullptr) : std::nullopt;
    if (path) return openFile(*path);
    // Cancelled: the focus goes back to where the user was.
    const Platform::AppRef last = FrontmostApp::shared().last();
    if (last && !last->isTerminated()) Platform::services().workspace->activate(last);
}

void AnnotationEditor::openClipboardImage() {
    const Platform::Pasteboard& pasteboard = *Platform::services().pasteboard;
    for (const QUrl& url : pasteboard.fileURLs())
        if (url.isLocalFile() && ImageCodec::isImageFile(url.toLocalFile()))
            return openFile(url.toLocalFile());
    QImage image;
    QStringList types{Platform::Pasteboard::pngType, Platform::Pasteboard::tiffType};
    for (const QString& type : pasteboard.types())
        if (type.startsWith(u"image/"_s) && !types.contains(type)) types.append(type);
    for (const QString& type : types) {
        if (const std::optional<QByteArray> data = pasteboard.data(type)) image = QImage::fromData(*data);
        if (!image.isNull()) break;
    }
    if (image.isNull()) {
        HUD::show(u"No image on the clipboard"_s, u"photo.badge.exclamationmark"_s);
        return;
    }
    const double scale = ImageCodec::scale(image);
    const QString name =
        CaptureSettings::shared().nextName(false, std::nullopt, QDateTime::currentDateTime());
    // The item lives only in this editor: it is not one of the recent captures.
    auto* item =
        new CaptureItem(CaptureItem::Content::fromImage(image, scale), CaptureMode::area, std::nullopt, name);
    item->setPoster(CaptureOutput::poster(image, scale));
    open(item);
}

void AnnotationEditor::closeAll() {
    const std::vector<AnnotationEditor*> open = registry();
    for (AnnotationEditor* editor : open) {
        editor->m_forceClose = true;
        if (editor->m_window) editor->m_window->close();
    }
    registry().clear();
}

// The window.

QSizeF AnnotationEditor::contentSize(QSize pixels, double scale, const QSizeF& visible) {
    const double s = std::max(scale, 1.0);
    const double width = std::min(std::max(pixels.width() / s + 120, 900.0), 0.85 * visible.width());
    const double height = std::min(std::max(pixels.height() / s + 160, 560.0), 0.85 * visible.height());
    return QSizeF(width, height);
}

AnnotationEditorWindow::AnnotationEditorWindow(AnnotationEditor* editor)
    : QWidget(nullptr, Qt::Window), m_editor(editor) {
    setObjectName(u"annotationEditorWindow"_s);
}

void AnnotationEditorWindow::closeEvent(QCloseEvent* event) {
    if (m_editor && !m_editor->shouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_editor) m_editor->windowClosed();
}

void AnnotationEditor::show() {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSizeF visible = screen ? QSizeF(screen->availableGeometry().size()) : QSizeF(1440, 875);
    const QSize size = contentSize(m_model->base().size(), m_model->scale(), visible).toSize();
    m_window = new AnnotationEditorWindow(this);
    auto* column = new QVBoxLayout(m_window);
    column->setContentsMargins(0, 0, 0, 0);
    m_view = new AnnotationEditorView(m_model, this, m_window);
    column->addWidget(m_view);
    m_window->setWindowTitle(m_model->name());
    m_window->setMinimumSize(820, 480);
    m_window->resize(size);
    connect(m_window, &QObject::destroyed, this, &AnnotationEditor::finishIfDone, Qt::QueuedConnection);
    QPointer<AnnotationEditor> self(this);
    m_model->perform = [self](EditorCommand command) {
        if (self) self->run(command);
    };
    registry().push_back(this);
    CaptureWindows::shared().present(m_window, true);
}

bool AnnotationEditor::shouldClose() {
    if (m_forceClose || !m_model->isDirty()) return true;
    if (m_asking || !prompts().askToSave) return false;
    m_asking = true;
    QPointer<AnnotationEditor> self(this);
    prompts().askToSave(m_window, m_model->name(), [self](CloseAnswer answer) {
        if (!self) return;
        self->m_asking = false;
        const auto closeNow = [self] {
            // After the question's own event has finished: a close cannot start inside another.
            QMetaObject::invokeMethod(
                self,
                [self] {
                    self->m_forceClose = true;
                    if (self->m_window) self->m_window->close();
                },
                Qt::QueuedConnection);
        };
        switch (answer) {
            case CloseAnswer::save:
                // The window closes only once its marks are on disk; a failed save keeps it open.
                self->save([self, closeNow](bool written) {
                    if (self && written) closeNow();
                });
                break;
            case CloseAnswer::discard: closeNow(); break;
            case CloseAnswer::cancel: break;
        }
    });
    return false;
}

void AnnotationEditor::windowClosed() {
    if (m_closed) return;
    m_closed = true;
    m_model->perform = nullptr;
    auto& list = registry();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    finishIfDone();
}

void AnnotationEditor::hold() { ++m_holds; }

void AnnotationEditor::release() {
    if (m_holds > 0) --m_holds;
    finishIfDone();
}

void AnnotationEditor::finishIfDone() {
    // The model outlives the window's views, and every action started from the editor.
    if (m_holds > 0 || !m_closed || m_window) return;
    // The capture goes back to the capture features' keeping.
    CaptureItem* item = m_model->origin().capture;
    if (item && item->parent() == this) CaptureOutput::keep(item);
    deleteLater();
}

void AnnotationEditor::run(EditorCommand command) {
    switch (command) {
        case EditorCommand::copy: copyImage(); break;
        case EditorCommand::save: save(); break;
        case EditorCommand::saveAs: saveAs(); break;
        case EditorCommand::share: share(nullptr); break;
        case EditorCommand::pin: pin(); break;
        case EditorCommand::close:
            if (m_window) m_window->close();
            break;
    }
}

// Output actions.

ImageFormat AnnotationEditor::saveFormat(const QString& extension) {
    // The copy is written in the format its own extension names.
    return saveAsFormat(copyExtension(extension));
}

QString AnnotationEditor::copyExtension(const QString& extension) {
    const QString ext = extension.toLower();
    if (ext == u"jpg"_s || ext == u"heic"_s || ext == u"tiff"_s) return ext;
    return u"png"_s;
}

ImageFormat AnnotationEditor::saveAsFormat(const QString& extension) {
    const QString ext = extension.toLower();
    if (ext == u"jpg"_s || ext == u"jpeg"_s) return ImageFormat::jpeg;
    if (ext == u"heic"_s) return ImageFormat::heic;
    if (ext == u"tiff"_s) return ImageFormat::tiff;
    return ImageFormat::png;
}

QString AnnotationEditor::annotatedCopyPath(const QString& folder, const QString& name,
                                            const QString& extension) {
    return MediaFiles::freePath(folder, CaptureOutput::safeComponent(name, u"Image"_s) + u" (annotated)"_s,
                                extension);
}

void AnnotationEditor::write(const QImage& image, const QString& path, ImageFormat format,
                             std::function<void(bool)> done) {
    const double scale = m_model->scale();
    const double quality = CaptureSettings::shared().quality.get();
    AnnotationEditorModel::worker().async<QString>(
        [=]() -> QString {
            QString reason;
            if (!ImageCodec::canEncode(format, &reason)) return reason;
            const std::optional<QByteArray> data = ImageCodec::encode(image, format, quality, scale);
            if (!data) return u"The image could not be encoded"_s;
            const QString folder = QFileInfo(path).absolutePath();
            if (!QDir().mkpath(folder)) return u"The folder %1 cannot be created"_s.arg(folder);
            QString error;
            return CaptureOutput::writeFile(path, *data, &error) ? QString() : error;
        },
        this,
        [path, done = std::move(done)](QString error) {
            if (error.isEmpty())
                HUD::show(u"Saved"_s, u"checkmark.circle"_s, QFileInfo(path).fileName());
            else
                HUD::show(u"Couldn't save"_s, u"exclamationmark.triangle"_s, error);
            done(error.isEmpty());
        });
}

std::function<void(bool)> AnnotationEditor::beginSave(std::shared_ptr<const AnnotationDocument> rendered,
                                                      std::function<void(bool)> done) {
    hold();
    return [this, rendered = std::move(rendered), done = std::move(done)](bool written) {
        if (written && *rendered == m_model->document()) m_model->setDirty(false);
        Q_EMIT saved(written);
        if (done) done(written);
        release();
    };
}

void AnnotationEditor::save(std::function<void(bool)> done) {
    // The marks being saved: edits made while the file is written keep the window unsaved.
    auto rendered = std::make_shared<AnnotationDocument>();
    auto finish = beginSave(rendered, std::move(done));
    m_model->renderImage([this, finish](std::optional<QImage> image) {
        if (!image) return finish(false);
        const AnnotationEditorModel::Origin& origin = m_model->origin();
        if (origin.file) {
            const QFileInfo source(*origin.file);
            const ImageFormat format = saveFormat(source.suffix());
            // Never over the original: a copy beside it, the same copy on later saves.
            const QString target = m_savedCopyURL.value_or(
                annotatedCopyPath(source.absolutePath(), m_model->name(), copyExtension(source.suffix())));
            m_savedCopyURL = target;
            write(*image, target, format, finish);
            return;
        }
        CaptureItem* item = origin.capture;
        if (!item) return finish(false);
        item->update(*image, m_model->scale());
        RecentCaptures::shared().update(item);
        if (!item->savedURL()) {
            // Saving a capture the first time announces where it went, or why it failed.
            CaptureOutput::save(item, true,
                                [finish](std::optional<QString> path) { finish(path.has_value()); });
            return;
        }
        QPointer<CaptureItem> guard(item);
        CaptureOutput::overwrite(item, [finish, guard](bool written) {
            // A failed rewrite has said why itself; only a written file is reported saved.
            if (written)
                HUD::show(u"Saved"_s, u"checkmark.circle"_s,
                          guard && guard->savedURL()
                              ? std::optional<QString>(QFileInfo(*guard->savedURL()).fileName())
                              : std::nullopt);
            finish(written);
        });
    });
    *rendered = m_model->document();
}

void AnnotationEditor::saveAs() {
    if (!prompts().chooseSaveFile) return;
    const QString folder = m_model->origin().file ? QFileInfo(*m_model->origin().file).absolutePath()
                                                  : CaptureOutput::saveFolder();
    const QString suggested =
        folder + u'/' + CaptureOutput::safeComponent(m_model->name(), u"Image"_s) + u".png"_s;
    hold();
    QPointer<AnnotationEditor> self(this);
    prompts().chooseSaveFile(m_window, suggested, [self](std::optional<QString> path) {
        if (!self) return;
        if (path) self->saveAs(*path);
        self->release();
    });
}

void AnnotationEditor::saveAs(const QString& path, std::function<void(bool)> done) {
    auto rendered = std::make_shared<AnnotationDocument>();
    auto finish = beginSave(rendered, std::move(done));
    m_model->renderImage([this, path, finish](std::optional<QImage> image) {
        if (!image) return finish(false);
        write(*image, path, saveAsFormat(QFileInfo(path).suffix()), finish);
    });
    *rendered = m_model->document();
}

void AnnotationEditor::copyImage() {
    const double scale = m_model->scale();
    m_model->renderImage([scale](std::optional<QImage> image) {
        if (image) CapturePasteboard::copy(*image, scale, true);
    });
}

void AnnotationEditor::share(QWidget* anchor) {
    hold();
    // Sent from the keyboard, the menu opens at the window itself.
    QPointer<QWidget> at(anchor ? anchor : m_window.data());
    m_model->renderImage([this, at](std::optional<QImage> image) {
        const std::optional<QString> file = image ? writeTemporary(*image) : std::nullopt;
        if (file && prompts().share) prompts().share(*file, at);
        release();
    });
}

void AnnotationEditor::pin() {
    const double scale = m_model->scale();
    const QString name = m_model->name();
    m_model->renderImage([scale, name](std::optional<QImage> image) {
        if (image) PinWindows::shared().pin(*image, scale, name);
    });
}

void AnnotationEditor::copyText(std::function<void()> done) {
    hold();
    m_model->renderImage([this, done](std::optional<QImage> image) {
        if (!image) {
            if (done) done();
            return release();
        }
        AnnotationEditorModel::worker().async<std::optional<QString>>(
            [picture = *image] { return TextGrab::readText(picture); }, this,
            [this, done](std::optional<QString> text) {
                if (!text || text->isEmpty()) {
                    HUD::show(u"No text found"_s, u"text.viewfinder"_s);
                } else {
                    Platform::services().pasteboard->setString(*text);
                    const int words = TextGrab::wordCount(*text);
                    HUD::show(
                        u"Copied "_s + QString::number(words) + u" word"_s + (words == 1 ? u""_s : u"s"_s),
                        u"text.viewfinder"_s);
                }
                if (done) done();
                release();
            });
    });
}

std::optional<QString> AnnotationEditor::revealableURL() const {
    const AnnotationEditorModel::Origin& origin = m_model->origin();
    if (origin.file) return m_savedCopyURL.value_or(*origin.file);
    if (origin.capture) return origin.capture->savedURL();
    return std::nullopt;
}

void AnnotationEditor::revealInFinder() {
    const AnnotationEditorModel::Origin& origin = m_model->origin();
    if (origin.file) {
        Platform::services().workspace->revealFile(m_savedCopyURL.value_or(*origin.file));
        return;
    }
    CaptureOutput::revealInFinder(origin.capture);
}

std::optional<QString> AnnotationEditor::writeTemporary(const QImage& image) {
    const std::optional<QByteArray> data =
        ImageCodec::encode(image, ImageFormat::png, 0.85, m_model->scale());
    if (!data) return std::nullopt;
    const QString path = CaptureOutput::temporaryFolder() + u'/' +
                         CaptureOutput::safeComponent(m_model->name(), u"Image"_s) + u".png"_s;
    if (!CaptureOutput::writeFile(path, *data)) return std::nullopt;
    return path;
}

std::optional<QString> AnnotationEditor::dragFile() {
    const std::optional<QImage> image = m_model->renderNow();
    if (!image) return std::nullopt;
    return writeTemporary(*image);
}

}  // namespace quillmar
