#include "Features/Capture/Annotate/AnnotationCanvas.h"

#include "Design/Theme.h"
#include "Features/Capture/Annotate/AnnotationEditorModel.h"
#include "Features/Capture/Annotate/AnnotationRenderer.h"
#include "Features/Capture/Annotate/CanvasGeometry.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <set>

namespace quillmar {

namespace {

/// The neutral surface around the image.
QColor pageColor() { return Theme::isDark() ? QColor(24, 24, 26) : QColor(226, 226, 230); }

/// The device pixels of a widget's area.
QRect widgetPixels(const QWidget& widget) {
    const double ratio = widget.devicePixelRatioF();
    return QRect(0, 0, int(std::ceil(widget.width() * ratio)), int(std::ceil(widget.height() * ratio)));
}

/// A highlighter multiplies with what is below it, so it is drawn straight
/// onto the scene rather than kept as a picture of its own.
bool drawsDirectly(AnnotationTool tool) { return tool == AnnotationTool::highlighter; }

/// A device transform split into its whole-pixel shift and the rest: a picture
/// made through the rest shows the same pixels at any shift.
struct PixelGrid {
    QTransform rest;
    QPoint shift;
};

PixelGrid pixelGrid(const QTransform& device) {
    const QPoint shift(int(std::floor(device.dx())), int(std::floor(device.dy())));
    return {device * QTransform::fromTranslate(-shift.x(), -shift.y()), shift};
}

/// Narrows the painter's clip to `area`, in device pixels.
void clipToDevicePixels(QPainter& painter, const QRect& area) {
    const QTransform world = painter.worldTransform();
    painter.setWorldTransform(painter.deviceTransform().inverted() * world);
    painter.setClipRect(area, Qt::IntersectClip);
    painter.setWorldTransform(world);
}

/// `marks` without the one of `id` (the list itself, still shared, when it is not there).
QList<Annotation> without(const QList<Annotation>& marks, const std::optional<QUuid>& id) {
    const auto found =
        std::find_if(marks.begin(), marks.end(), [&](const Annotation& m) { return m.id == id; });
    if (found == marks.end()) return marks;
    QList<Annotation> out = marks;
    out.remove(found - marks.begin());
    return out;
}

}  // namespace

// The canvas.

AnnotationCanvasView::AnnotationCanvasView(AnnotationEditorModel* model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("annotationCanvas"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(800, 600);
    m_overlay = new AnnotationOverlayView(this);
    m_overlay->setGeometry(rect());
    const auto relayout = [this] { scheduleLayout(); };
    connect(model, &AnnotationEditorModel::documentChanged, this, relayout);
    connect(model, &AnnotationEditorModel::toolChanged, this, relayout);
    connect(model, &AnnotationEditorModel::pendingCropChanged, this, relayout);
    connect(model, &AnnotationEditorModel::selectionChanged, this, relayout);
    connect(model, &AnnotationEditorModel::assetsChanged, this, relayout);
    connect(model, &AnnotationEditorModel::editingTextChanged, this, relayout);
    updateLayout();
}

AnnotationCanvasView::~AnnotationCanvasView() = default;

void AnnotationCanvasView::scheduleLayout() {
    if (m_layoutPending) return;
    m_layoutPending = true;
    QTimer::singleShot(0, this, [this] {
        m_layoutPending = false;
        updateLayout();
    });
}

bool AnnotationCanvasView::effectsOn() const {
    return m_model->document().beautify.enabled && m_model->tool() != AnnotationTool::crop;
}

double AnnotationCanvasView::cornerRadius() const {
    return effectsOn() ? m_model->document().beautify.cornerRadius * m_model->scale() * m_viewScale : 0;
}

void AnnotationCanvasView::updateLayout() {
    const AnnotationDocument& document = m_model->document();
    const QRectF whole = m_model->imageRect();
    m_region = m_model->tool() == AnnotationTool::crop || !document.crop ? whole : *document.crop;
    const double margin = effectsOn() ? AnnotationRenderer::margin(document.beautify, m_region.size()) : 0;
    const std::optional<CanvasGeometry::Layout> layout =
        CanvasGeometry::layout(QRectF(rect()), m_region, margin, m_model->scale());
    if (!layout) return;
    // The card is costly to make (it scales the whole image): it is made again
    // only when what it shows changed, not on every edit of the marks.
    const CardKey key{layout->region,      layout->imageRect, layout->outerRect,
                      effectsOn(),         document.beautify, m_model->assets().wallpaper.cacheKey(),
                      devicePixelRatioF(), Theme::isDark()};
    if (!(key == m_cardKey)) {
        m_cardKey = key;
        m_cardValid = false;
        update();
    }
    m_viewScale = layout->viewScale;
    m_outerRect = layout->outerRect;
    m_imageRect = layout->imageRect;
    m_overlay->update();
    m_overlay->layoutTextField();
}

QPointF AnnotationCanvasView::imagePoint(const QPointF& p) const {
    return QPointF(m_region.x() + (p.x() - m_imageRect.x()) / m_viewScale,
                   m_region.y() + (p.y() - m_imageRect.y()) / m_viewScale);
}

QPointF AnnotationCanvasView::viewPoint(const QPointF& p) const {
    return QPointF(m_imageRect.x() + (p.x() - m_region.x()) * m_viewScale,
                   m_imageRect.y() + (p.y() - m_region.y()) * m_viewScale);
}

QRectF AnnotationCanvasView::viewRect(const QRectF& r) const {
    return QRectF(viewPoint(r.topLeft()), r.size() * m_viewScale);
}

QTransform AnnotationCanvasView::imageTransform() const {
    QTransform t;
    t.translate(m_imageRect.x(), m_imageRect.y());
    t.scale(m_viewScale, m_viewScale);
    t.translate(-m_region.x(), -m_region.y());
    return t;
}

const QPixmap& AnnotationCanvasView::card() {
    if (m_cardValid) return m_card;
    const double ratio = devicePixelRatioF();
    const QRect pixels = widgetPixels(*this);
    m_card = QPixmap(pixels.size());
    m_card.setDevicePixelRatio(ratio);
    m_card.fill(pageColor());
    m_cardValid = true;
    if (m_imageRect.width() <= 0 || m_imageRect.height() <= 0) return m_card;
    QPainter painter(&m_card);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = cornerRadius();
    if (effectsOn())
        AnnotationRenderer::drawFrame(m_model->document().beautify, m_outerRect, m_imageRect, radius,
                                      m_model->scale() * m_viewScale, painter, m_model->assets().wallpaper);
    // The region is scaled once, averaging its pixels, rather than filtered on every paint.
    const QRect source = m_region.toAlignedRect() & m_model->base().rect();
    const QSize target = (m_imageRect.size() * ratio).toSize().expandedTo(QSize(1, 1));
    const QImage shown = m_model->base().copy(source).scaled(
        target, Qt::IgnoreAspectRatio,
        target.width() < source.width() ? Qt::SmoothTransformation : Qt::FastTransformation);
    if (radius > 0) painter.setClipPath(AnnotationRenderer::cardPath(m_imageRect, radius));
    painter.drawImage(m_imageRect, shown);
    return m_card;
}

void AnnotationCanvasView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, card());
}

void AnnotationCanvasView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_overlay->setGeometry(rect());
    m_cardValid = false;
    updateLayout();
}

void AnnotationCanvasView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        m_cardValid = false;
        updateLayout();
    }
}

// The overlay's drawing.

QColor AnnotationOverlayView::accentColor() {
    return Theme::isDark() ? QColor::fromRgbF(0.16f, 0.66f, 0.64f) : QColor::fromRgbF(0.04f, 0.5f, 0.49f);
}

double AnnotationOverlayView::tolerance() const { return hitTolerance / m_canvas->viewScale(); }

void AnnotationOverlayView::paintMark(QPainter& painter, const Annotation& mark, const QRectF& imageBounds) {
    const double scale = m_model->scale();
    const bool shadows = m_model->document().markShadows;
    const AnnotationRenderer::Assets& assets = m_model->assets();
    if (drawsDirectly(mark.tool)) {
        AnnotationRenderer::drawMark(mark, painter, assets, scale, shadows, imageBounds);
        return;
    }
    // Shadows, text outlines and redaction are costly: each mark keeps its picture until it
    // changes. A picture is made for the transform less its whole-pixel shift, so the scene
    // and the screen share it.
    const PixelGrid grid = pixelGrid(painter.deviceTransform());
    const qint64 source = AnnotationRenderer::redactionSource(mark, assets).cacheKey();
    auto it = m_cache.find(mark.id);
    if (it == m_cache.end() || !(it->second.mark == mark) || it->second.transform != grid.rest ||
        it->second.shadows != shadows || it->second.source != source) {
        const QRect pixels = grid.rest.mapRect(AnnotationRenderer::drawingArea(mark, scale)).toAlignedRect() &
                             grid.rest.mapRect(m_canvas->region()).toAlignedRect();
        CachedMark entry{mark, grid.rest, shadows, source, QImage(), pixels.topLeft()};
        if (!pixels.isEmpty()) {
            entry.image = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
            entry.image.fill(Qt::transparent);
            QPainter layer(&entry.image);
            layer.setTransform(grid.rest * QTransform::fromTranslate(-pixels.x(), -pixels.y()));
            AnnotationRenderer::drawMark(mark, layer, assets, scale, shadows, imageBounds);
        }
        it = m_cache.insert_or_assign(mark.id, std::move(entry)).first;
    }
    const CachedMark& entry = it->second;
    if (!entry.image.isNull())
        AnnotationRenderer::drawDeviceImage(painter, QRectF(entry.position + grid.shift, entry.image.size()),
                                            entry.image);
}

void AnnotationOverlayView::clipToCard(QPainter& painter) const {
    // Marks never draw outside the visible image card.
    const QRectF imageRect = m_canvas->imageRect();
    if (const double radius = m_canvas->cornerRadius(); radius > 0)
        painter.setClipPath(AnnotationRenderer::cardPath(imageRect, radius), Qt::IntersectClip);
    else
        painter.setClipRect(imageRect, Qt::IntersectClip);
}

void AnnotationOverlayView::paintScene(QPainter& painter, const Scene& scene) {
    painter.save();
    painter.drawPixmap(0, 0, m_canvas->card());
    clipToCard(painter);
    painter.setTransform(m_canvas->imageTransform(), true);
    const QRectF imageBounds = m_model->imageRect();
    // Marks wholly outside the clip (a moving mark's area) are passed over.
    const QRectF shown = painter.clipBoundingRect();
    const double scale = m_model->scale();
    const AnnotationRenderer::Spotlights spots = AnnotationRenderer::spotlights(scene.marks);
    for (qsizetype i = 0; i < scene.marks.size(); ++i) {
        const Annotation& mark = scene.marks[i];
        if (i == spots.last && !scene.dimsLast)
            AnnotationRenderer::drawSpotlight(spots.marks, imageBounds, painter);
        if (mark.tool != AnnotationTool::spotlight &&
            shown.intersects(AnnotationRenderer::drawingArea(mark, scale)))
            paintMark(painter, mark, imageBounds);
    }
    if (scene.watermark)
        AnnotationRenderer::drawWatermark(*scene.watermark, m_canvas->region(), painter,
                                          m_model->assets().watermarkImage);
    painter.restore();
}

void AnnotationOverlayView::paintEvent(QPaintEvent*) {
    const QRectF imageRect = m_canvas->imageRect();
    if (imageRect.width() <= 0 || imageRect.height() <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AnnotationDocument& document = m_model->document();
    const bool cropping = m_model->tool() == AnnotationTool::crop;
    const QRectF imageBounds = m_model->imageRect();

    // The mark under a move or resize is left out of the cached scene and painted
    // over it, with what lies above it, in its own area only. A spotlight's
    // dimming reaches everywhere, so a moving spotlight repaints the scene.
    std::optional<QUuid> moving;
    if (m_drag.kind == Drag::Kind::moving)
        moving = m_drag.original.id;
    else if (m_drag.kind == Drag::Kind::resizing || m_drag.kind == Drag::Kind::endpoint)
        moving = m_drag.id;
    const int movingIndex = moving ? document.indexOf(*moving) : -1;
    if (movingIndex < 0 || document.annotations[movingIndex].tool == AnnotationTool::spotlight)
        moving.reset();

    // A spotlight being drawn joins the others on top, as it will once added:
    // the dimming is then drawn once, over every mark.
    const bool spotlightDraft = m_draft && m_draft->tool == AnnotationTool::spotlight;
    const PixelGrid grid = pixelGrid(painter.deviceTransform());
    const QRect pixels = grid.rest.mapRect(QRectF(rect())).toAlignedRect();
    Scene scene;
    scene.marks = without(document.annotations, m_model->editingTextID());
    scene.dimsLast = spotlightDraft;
    if (!cropping) scene.watermark = document.watermark;
    scene.shadows = document.markShadows;
    scene.assetsVersion = m_model->assetsVersion();
    scene.card = m_canvas->card().cacheKey();
    scene.transform = grid.rest;
    scene.size = pixels.size();
    Scene still = scene;
    still.marks = without(scene.marks, moving);
    if (!(still == m_scene) || m_sceneImage.isNull()) {
        m_scene = still;
        m_sceneImage = QImage(pixels.size(), QImage::Format_RGB32);
        QPainter layer(&m_sceneImage);
        layer.setRenderHints(painter.renderHints());
        layer.setTransform(grid.rest * QTransform::fromTranslate(-pixels.x(), -pixels.y()));
        paintScene(layer, still);
        // Pictures of marks no longer shown are let go.
        std::set<QUuid> shown;
        for (const Annotation& mark : scene.marks) shown.insert(mark.id);
        for (auto it = m_cache.begin(); it != m_cache.end();)
            it = shown.count(it->first) ? std::next(it) : m_cache.erase(it);
    }
    // The scene holds the card too, so it covers the whole canvas.
    AnnotationRenderer::drawDeviceImage(painter, QRectF(pixels.translated(grid.shift)), m_sceneImage);

    const QTransform toImage = m_canvas->imageTransform();
    if (moving) {
        const QRect area =
            (toImage * painter.deviceTransform())
                .mapRect(AnnotationRenderer::drawingArea(document.annotations[movingIndex], m_model->scale()))
                .toAlignedRect();
        painter.save();
        clipToDevicePixels(painter, area);
        paintScene(painter, scene);
        painter.restore();
    }

    painter.save();
    clipToCard(painter);
    painter.setTransform(toImage, true);
    if (m_draft) {
        if (spotlightDraft)
            AnnotationRenderer::drawSpotlight(
                AnnotationRenderer::spotlights(scene.marks).marks + QList<Annotation>{*m_draft}, imageBounds,
                painter);
        else
            AnnotationRenderer::drawMark(*m_draft, painter, m_model->assets(), m_model->scale(),
                                         document.markShadows, imageBounds);
    }
    painter.restore();

    if (cropping) {
        if (m_model->pendingCrop()) paintCropFrame(painter, m_canvas->viewRect(*m_model->pendingCrop()));
    } else if (const std::optional<Annotation> selected = m_model->selected();
               selected && !m_model->editingTextID()) {
        paintSelection(painter, *selected);
    }
}

void AnnotationOverlayView::paintHandle(QPainter& painter, const QPointF& c) {
    const QRectF circle(c.x() - 4.5, c.y() - 4.5, 9, 9);
    // A soft ring of shadow, then the white disc with the accent rim.
    for (int i = 3; i >= 1; --i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 30 / i));
        painter.drawEllipse(circle.adjusted(-i * 0.7, -i * 0.7, i * 0.7, i * 0.7));
    }
    painter.setBrush(Qt::white);
    painter.setPen(QPen(accentColor(), 1.5));
    painter.drawEllipse(circle);
}

std::vector<QPointF> AnnotationOverlayView::handlePoints(const Annotation& mark) const {
    std::vector<QPointF> points;
    if (const auto* s = mark.geometry.as<MarkGeometry::Segment>()) {
        points = {m_canvas->viewPoint(s->from), m_canvas->viewPoint(s->to)};
    } else if (const auto* b = mark.geometry.as<MarkGeometry::Box>()) {
        for (ResizeHandle handle : allResizeHandles)
            points.push_back(m_canvas->viewPoint(ResizeHandles::point(handle, b->rect)));
    }
    return points;
}

void AnnotationOverlayView::paintSelection(QPainter& painter, const Annotation& mark) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!mark.geometry.as<MarkGeometry::Segment>()) {
        const QRectF box = m_canvas->viewRect(mark.bounds()).adjusted(-4, -4, 4, 4);
        QPen dashed(accentColor(), 1);
        dashed.setDashPattern({4, 3});
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);
    }
    for (const QPointF& p : handlePoints(mark)) paintHandle(painter, p);
    painter.restore();
}

void AnnotationOverlayView::paintCropFrame(QPainter& painter, const QRectF& r) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath dim;
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(m_canvas->imageRect());
    dim.addRect(r);
    painter.fillPath(dim, QColor(0, 0, 0, 128));
    painter.setPen(QPen(QColor(255, 255, 255, 89), 0.5));
    for (int i = 1; i <= 2; ++i) {
        const double x = r.left() + i * r.width() / 3, y = r.top() + i * r.height() / 3;
        painter.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        painter.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
    for (ResizeHandle handle : allResizeHandles) paintHandle(painter, ResizeHandles::point(handle, r));
    const QRectF crop = *m_model->pendingCrop();
    const QString text = QString::number(qint64(crop.width())) + QStringLiteral(" × ") +
                         QString::number(qint64(crop.height()));
    const QFont font = Theme::font(11, QFont::DemiBold, Theme::Design::rounded);
    const QFontMetricsF metrics(font);
    const QSizeF s(metrics.horizontalAdvance(text), metrics.height());
    const double x = r.center().x() - s.width() / 2 - 8;
    double y = r.bottom() + 8;
    if (rect().bottom() < y + s.height() + 4) y = r.bottom() - s.height() - 12;
    const QRectF pill(x, y, s.width() + 16, s.height() + 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.08f, 0.08f, 0.08f, 0.75f));
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(x + 8, y + 2, s.width(), s.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.restore();
}

}  // namespace quillmar
