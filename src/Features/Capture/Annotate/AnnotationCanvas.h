#pragma once

#include "Features/Capture/Annotate/AnnotationDocument.h"
#include "Features/Capture/CaptureModels.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QTransform>
#include <QWidget>

#include <map>
#include <optional>

class QMenu;
class QPlainTextEdit;

namespace quillmar {

class AnnotationEditorModel;
class AnnotationOverlayView;

/// The editing surface of an editor window: the image scaled to fit, with the
/// looks' background and shadow around it. It decides which part of the image
/// shows, at which scale and where; the overlay above it draws the marks and
/// takes the input. Changes of the model reach it through its signals; several
/// changes within one turn of the event loop cause one relayout.
class AnnotationCanvasView : public QWidget {
    Q_OBJECT
public:
    explicit AnnotationCanvasView(AnnotationEditorModel* model, QWidget* parent = nullptr);
    ~AnnotationCanvasView() override;

    AnnotationEditorModel* model() const { return m_model; }
    AnnotationOverlayView* overlay() const { return m_overlay; }

    /// Recomputes the shown region, the scale and the image rectangle, then
    /// repaints and moves an open text field along.
    void updateLayout();
    QPointF imagePoint(const QPointF& p) const;
    QPointF viewPoint(const QPointF& p) const;
    QRectF viewRect(const QRectF& r) const;
    /// From image pixels to view points.
    QTransform imageTransform() const;

    const QRectF& region() const { return m_region; }
    const QRectF& imageRect() const { return m_imageRect; }
    const QRectF& outerRect() const { return m_outerRect; }
    double viewScale() const { return m_viewScale; }
    /// The looks' background, corners and shadow show (beautify on, not cropping).
    bool effectsOn() const;
    /// The image card's corner radius in view points.
    double cornerRadius() const;

    QSize sizeHint() const override { return QSize(800, 600); }

    /// The background, shadow and image as one picture at device resolution.
    const QPixmap& card();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    /// What the card shows; it is made again only when this changes.
    struct CardKey {
        QRectF region, imageRect, outerRect;
        bool effects = false;
        Beautify looks;
        qint64 wallpaper = 0;
        double ratio = 1;
        bool dark = false;
        bool operator==(const CardKey& o) const {
            return exactlyEqual(region, o.region) && exactlyEqual(imageRect, o.imageRect) &&
                   exactlyEqual(outerRect, o.outerRect) && effects == o.effects && looks == o.looks &&
                   wallpaper == o.wallpaper && ratio == o.ratio && dark == o.dark;
        }
    };

    void scheduleLayout();

    AnnotationEditorModel* m_model;
    AnnotationOverlayView* m_overlay = nullptr;
    QRectF m_region;
    QRectF m_imageRect;
    QRectF m_outerRect;
    double m_viewScale = 1;
    bool m_layoutPending = false;
    QPixmap m_card;
    bool m_cardValid = false;
    CardKey m_cardKey;
};

/// Draws the marks, the selection and the crop frame over the canvas, and
/// takes every mouse and key event of it.
class AnnotationOverlayView : public QWidget {
    Q_OBJECT
public:
    /// The gesture in progress.
    struct Drag {
        enum class Kind { none, moving, resizing, endpoint, cropNew, cropMove, cropResize, drawing };
        Kind kind = Kind::none;
        QPointF start;        ///< press point (image pixels)
        Annotation original;  ///< moving: the mark at the press
        ResizeHandle handle = ResizeHandle::minXminY;
        QRectF originalRect;   ///< resizing, cropMove, cropResize: the rectangle at the press
        QUuid id;              ///< resizing, endpoint
        bool isStart = false;  ///< endpoint: the start point moves
    };

    /// Lengths in view points.
    static constexpr double hitTolerance = 6;
    static constexpr double handleRadius = 7;
    static constexpr double cropHandleRadius = 9;
    static constexpr double samplingDistance = 1.5;
    static constexpr double smallestBox = 3;
    /// Image pixels.
    static constexpr double smallestCrop = 4;

    explicit AnnotationOverlayView(AnnotationCanvasView* canvas);
    ~AnnotationOverlayView() override;

    const Drag& drag() const { return m_drag; }
    const std::optional<Annotation>& draft() const { return m_draft; }
    QPlainTextEdit* textField() const { return m_textField; }
    const std::optional<Annotation>& editingMark() const { return m_editingMark; }

    /// Opens a text field over a text mark; a new mark joins the document only
    /// once its text is confirmed.
    void beginEditing(const Annotation& mark, bool isNew);
    /// Closes the text field and stores its text (a blank text removes the mark).
    void endEditing();
    void layoutTextField();
    /// Selects the mark under `p` (view points) and returns its context menu,
    /// or nothing when no mark is there. The caller shows and owns the menu.
    QMenu* contextMenu(const QPointF& p);

    /// The handles of a selected mark in view points: the two ends of a
    /// segment, the eight handles of a box, none for other marks.
    std::vector<QPointF> handlePoints(const Annotation& mark) const;
    /// The resize or end-point gesture a press at `p` (view points) starts on
    /// the selected mark, if any.
    std::optional<Drag> handleHit(const Annotation& mark, const QPointF& p) const;
    QPointF clamp(const QPointF& ip) const;
    /// The colour of handles and selection frames.
    static QColor accentColor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    /// One mark's picture, made for a device transform less its whole-pixel shift.
    struct CachedMark {
        Annotation mark;
        QTransform transform;
        bool shadows = true;
        qint64 source = 0;  ///< the redaction picture it shows
        QImage image;
        QPoint position;  ///< device pixels, less the shift
    };
    /// The card with the marks over it, the watermark on top, as they show on
    /// screen; a drag paints only the moving mark's area over it.
    struct Scene {
        QList<Annotation> marks;  ///< back to front
        bool dimsLast = false;    ///< the spotlights' dimming waits for a spotlight being drawn
        std::optional<Watermark> watermark;
        bool shadows = true;
        int assetsVersion = 0;
        qint64 card = 0;
        QTransform transform;  ///< less its whole-pixel shift
        QSize size;
        bool operator==(const Scene&) const = default;
    };

    void press(const QPointF& p, int clickCount, Qt::KeyboardModifiers modifiers);
    /// Draws the card and the scene's marks into a painter in view points.
    void paintScene(QPainter& painter, const Scene& scene);
    void clipToCard(QPainter& painter) const;
    void paintMark(QPainter& painter, const Annotation& mark, const QRectF& imageBounds);
    void paintSelection(QPainter& painter, const Annotation& mark);
    void paintCropFrame(QPainter& painter, const QRectF& crop);
    void paintHandle(QPainter& painter, const QPointF& c);
    bool handleShortcut(QKeyEvent* event);
    void updateCursor(const QPointF& p);
    double tolerance() const;

    AnnotationCanvasView* m_canvas;
    AnnotationEditorModel* m_model;
    Drag m_drag;
    std::optional<Annotation> m_draft;
    QPlainTextEdit* m_textField = nullptr;
    std::optional<Annotation> m_editingMark;
    QPointF m_boxAnchor;
    std::map<QUuid, CachedMark> m_cache;
    Scene m_scene;
    QImage m_sceneImage;
};

}  // namespace quillmar
