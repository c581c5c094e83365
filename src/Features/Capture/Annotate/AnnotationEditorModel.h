#pragma once

#include "Features/Capture/Annotate/AnnotationDocument.h"
#include "Features/Capture/Annotate/AnnotationRenderer.h"
#include "Features/Capture/CaptureItem.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace quillmar {

class DefaultsStore;
class SerialQueue;

/// The commands the canvas sends to its window through the model.
enum class EditorCommand { copy, save, saveAs, share, pin, close };

/// The state of one annotation editor window: the source image, the document
/// being edited with its whole-document undo history, the tool and style, the
/// selection, the crop being edited, the remembered looks and the prepared
/// render assets. Every undoable edit goes through `commit` or one live change.
/// Main thread only; each property announces a change only when its value
/// differs.
class AnnotationEditorModel : public QObject {
    Q_OBJECT
public:
    /// Where the image came from: a capture held by the capture features, or a file.
    struct Origin {
        QPointer<CaptureItem> capture;
        std::optional<QString> file;

        static Origin fromCapture(CaptureItem* item) { return {item, std::nullopt}; }
        static Origin fromFile(QString path) { return {nullptr, std::move(path)}; }
        bool isFile() const { return file.has_value(); }
    };

    static constexpr int historyLimit = 60;

    /// Stroke widths and font sizes of the three width levels, in points.
    static constexpr double levelStroke[3] = {2.5, 5, 9};
    static constexpr double levelFont[3] = {15, 22, 34};

    /// Restores the remembered tool, colour, width and looks from `defaults`
    /// (the standard store unless given), then starts preparing the assets.
    AnnotationEditorModel(QImage base, double scale, Origin origin, QString name,
                          DefaultsStore* defaults = nullptr, QObject* parent = nullptr);
    ~AnnotationEditorModel() override;

    const QImage& base() const { return m_base; }
    double scale() const { return m_scale; }
    const Origin& origin() const { return m_origin; }
    const QString& name() const { return m_name; }
    QRectF imageRect() const { return QRectF(0, 0, m_base.width(), m_base.height()); }

    const AnnotationDocument& document() const { return m_document; }
    /// A direct write without history, for the inside of a live change.
    void setDocument(AnnotationDocument document);

    bool canUndo() const { return !m_undoStack.empty(); }
    bool canRedo() const { return !m_redoStack.empty(); }
    bool isDirty() const { return m_dirty; }
    /// Set by the model on every recorded change; cleared by a save that wrote its file.
    void setDirty(bool dirty);

    const std::optional<QUuid>& selectedID() const { return m_selectedID; }
    void setSelectedID(std::optional<QUuid> id);
    /// The selected mark, if it still exists.
    std::optional<Annotation> selected() const;
    const std::optional<QUuid>& editingTextID() const { return m_editingTextID; }
    void setEditingTextID(std::optional<QUuid> id);
    bool showInspector() const { return m_showInspector; }
    void setShowInspector(bool on);
    const std::optional<QRectF>& pendingCrop() const { return m_pendingCrop; }
    void setPendingCrop(std::optional<QRectF> rect);

    AnnotationTool tool() const { return m_tool; }
    /// Remembers the tool; leaving the crop tool applies the pending crop,
    /// entering it starts one, and drawing tools clear the selection.
    void setTool(AnnotationTool tool);
    const RGBA& color() const { return m_color; }
    /// Remembers the colour (without alpha) and recolours the selected mark.
    void setColor(const RGBA& color);
    int widthLevel() const { return m_widthLevel; }
    /// Remembers the level as given and restyles the selected mark at the clamped level.
    void setWidthLevel(int level);
    bool filled() const { return m_filled; }
    /// Fills or empties the selected rectangle, ellipse or text.
    void setFilled(bool filled);
    double strokeWidth() const;
    double fontSize() const;
    /// The pixel size of the finished image.
    QSizeF outputSize() const;

    /// Installed by the window; the canvas's keyboard commands call it.
    std::function<void(EditorCommand)> perform;

    // History.
    void commit(const std::function<void(AnnotationDocument&)>& change);
    void beginLiveChange();
    void endLiveChange();
    bool isInLiveChange() const { return m_liveStart.has_value(); }
    void undo();
    void redo();

    // Marks.
    void add(const Annotation& mark);
    void deleteSelection();
    void duplicateSelection();
    void nudgeSelection(double dx, double dy);
    void bringToFront();
    void setText(const QString& text, const QUuid& id);
    void restyleSelection(const std::function<void(Annotation&)>& change);

    // Crop and output.
    void applyCrop();
    /// Applies a crop being edited, leaves the crop tool, and renders the
    /// document off the main thread; `done` gets the finished image (none when
    /// rendering failed) on the main thread while the model exists.
    void renderImage(std::function<void(std::optional<QImage>)> done);
    /// Renders at once on this thread (for a drag, which needs its file now).
    std::optional<QImage> renderNow();

    // Looks.
    void updateBeautify(const std::function<void(Beautify&)>& change);
    void updateWatermark(const std::function<void(Watermark&)>& change);
    void setMarkShadows(bool on);
    void persistLooks();
    static Beautify savedBeautify(const DefaultsStore& defaults);
    static Watermark savedWatermark(const DefaultsStore& defaults);
    static QVariantMap beautifyDictionary(const Beautify& beautify);
    static QVariantMap watermarkDictionary(const Watermark& watermark);

    // Assets.
    const AnnotationRenderer::Assets& assets() const { return m_assets; }
    int assetsVersion() const { return m_assetsVersion; }
    void loadAssets();
    void loadWatermarkImage();
    void loadWallpaper(const QString& path);
    /// The worker that renders, decodes, encodes and writes for the editors.
    static SerialQueue& worker();
    /// Blocks until queued rendering and decoding have finished; their results
    /// arrive with the next turn of the event loop (tests).
    static void drain();

Q_SIGNALS:
    void documentChanged();
    void historyChanged();
    void dirtyChanged();
    void selectionChanged();
    void editingTextChanged();
    void showInspectorChanged();
    void pendingCropChanged();
    void toolChanged();
    void colorChanged();
    void widthLevelChanged();
    void filledChanged();
    void assetsChanged();

private:
    void record(const AnnotationDocument& before);
    void pushUndo(AnnotationDocument snapshot);
    /// Undo and redo: the document on top of `from` becomes current; the current one goes onto `to`.
    void restore(std::vector<AnnotationDocument>& from, std::vector<AnnotationDocument>& to);
    void setAssets(AnnotationRenderer::Assets assets);
    int clampedLevel() const;

    QImage m_base;
    double m_scale;
    Origin m_origin;
    QString m_name;
    DefaultsStore& m_defaults;
    AnnotationDocument m_document;
    std::vector<AnnotationDocument> m_undoStack;
    std::vector<AnnotationDocument> m_redoStack;
    std::optional<AnnotationDocument> m_liveStart;
    bool m_dirty = false;
    std::optional<QUuid> m_selectedID;
    std::optional<QUuid> m_editingTextID;
    bool m_showInspector = false;
    std::optional<QRectF> m_pendingCrop;
    AnnotationTool m_tool = AnnotationTool::arrow;
    RGBA m_color;
    int m_widthLevel = 1;
    bool m_filled = false;
    AnnotationRenderer::Assets m_assets;
    int m_assetsVersion = 0;
    std::optional<QString> m_watermarkPath;
};

}  // namespace quillmar
