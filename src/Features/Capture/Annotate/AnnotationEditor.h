#pragma once

#include "Features/Capture/Annotate/AnnotationEditorModel.h"
#include "Features/Capture/CaptureModels.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

class AnnotationEditor;
class AnnotationEditorView;
class CaptureItem;

/// The window of one editor: it asks before unsaved marks are lost.
class AnnotationEditorWindow : public QWidget {
    Q_OBJECT
public:
    explicit AnnotationEditorWindow(AnnotationEditor* editor);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<AnnotationEditor> m_editor;
};

/// The controller of one annotation editor window: it owns the model, builds
/// the window, carries out the output actions and guards the window against
/// closing with unsaved marks. Its entry points open the editor for a capture,
/// an image file the user picks, or the image on the clipboard; a capture
/// already open brings its window forward. Main thread only.
class AnnotationEditor : public QObject {
    Q_OBJECT
public:
    /// The answers of the unsaved-changes question.
    enum class CloseAnswer { save, cancel, discard };

    /// What the editor asks of the user, replaceable by tests.
    struct Prompts {
        /// An image file to open (none when cancelled).
        std::function<std::optional<QString>(QWidget* parent)> chooseImage;
        /// A file to save to, starting from `suggested` (none when cancelled).
        std::function<void(QWidget* window, const QString& suggested,
                           std::function<void(std::optional<QString>)>)>
            chooseSaveFile;
        /// The unsaved-changes question for `name`, answered later.
        std::function<void(QWidget* window, const QString& name, std::function<void(CloseAnswer)>)> askToSave;
        /// The share menu for a file at `anchor`.
        std::function<void(const QString& path, QWidget* anchor)> share;
    };
    static Prompts& prompts();

    // Entry points.
    /// Opens an image capture (a recording is ignored), or brings its open editor forward.
    static void open(CaptureItem* item);
    /// Reads an image file in the background and opens it in a new editor; an
    /// unreadable file says so.
    static void openFile(const QString& path);
    /// Asks for an image file, then opens it.
    static void chooseAndOpen();
    /// Opens the image file or the image on the clipboard; says so when there is none.
    static void openClipboardImage();
    /// Closes every editor without asking.
    static void closeAll();
    static const std::vector<AnnotationEditor*>& editors();

    AnnotationEditorModel* model() const { return m_model; }
    AnnotationEditorWindow* window() const { return m_window; }
    AnnotationEditorView* view() const { return m_view; }
    bool forceClose() const { return m_forceClose; }
    const std::optional<QString>& savedCopyURL() const { return m_savedCopyURL; }

    /// Carries out a command sent through the model.
    void run(EditorCommand command);

    // Output actions. Each renders the finished image first.
    /// Saves beside the opened file (a copy, never over the original) or
    /// where the capture is kept. `done` gets whether the file was written.
    void save(std::function<void(bool)> done = {});
    /// Asks for a file, then writes the finished image there.
    void saveAs();
    /// Writes the finished image to `path` in the format its extension names.
    void saveAs(const QString& path, std::function<void(bool)> done = {});
    void copyImage();
    /// The share menu, at `anchor` or near the window's top-right corner.
    void share(QWidget* anchor);
    void pin();
    /// Recognises the text in the finished image and copies it.
    void copyText(std::function<void()> done = {});
    void revealInFinder();
    /// The file "Show in file manager" would show: the saved copy or the
    /// opened file; for a capture its saved file, none while it has none.
    std::optional<QString> revealableURL() const;
    /// Renders now and writes a PNG for dragging out; none when that fails.
    std::optional<QString> dragFile();

    /// The window's content size for an image of `pixels` at `scale` on a
    /// screen whose available area is `visible`: the image's point size plus
    /// room for the bars, at least 900 × 560, at most 85 % of the area.
    static QSizeF contentSize(QSize pixels, double scale, const QSizeF& visible);
    /// The format a save beside a file uses for its extension, and the
    /// extension of the saved copy.
    static ImageFormat saveFormat(const QString& extension);
    static QString copyExtension(const QString& extension);
    /// The format Save As uses for its extension.
    static ImageFormat saveAsFormat(const QString& extension);
    /// The first free "<name> (annotated).<ext>", then "… 2", "… 3" in `folder`.
    static QString annotatedCopyPath(const QString& folder, const QString& name, const QString& extension);

Q_SIGNALS:
    /// A save or Save As finished; `written` tells whether the file is on disk.
    void saved(bool written);

private:
    AnnotationEditor(AnnotationEditorModel* model);
    ~AnnotationEditor() override;

    void show();
    bool shouldClose();
    void windowClosed();
    /// Keeps the editor alive while an action started from it runs.
    void hold();
    void release();
    /// Once the window is gone and no action runs, the editor goes too.
    void finishIfDone();
    /// Encodes and writes off the main thread; reports in the HUD.
    void write(const QImage& image, const QString& path, ImageFormat format, std::function<void(bool)> done);
    std::optional<QString> writeTemporary(const QImage& image);
    /// Holds the editor for a save and returns what ends it: clears the unsaved state when the
    /// file is written and the marks are still those of `rendered`, then tells and releases.
    std::function<void(bool)> beginSave(std::shared_ptr<const AnnotationDocument> rendered,
                                        std::function<void(bool)> done);

    friend class AnnotationEditorWindow;

    AnnotationEditorModel* m_model;
    QPointer<AnnotationEditorWindow> m_window;
    AnnotationEditorView* m_view = nullptr;
    bool m_forceClose = false;
    bool m_asking = false;
    bool m_closed = false;
    int m_holds = 0;
    std::optional<QString> m_savedCopyURL;
};

}  // namespace quillmar
