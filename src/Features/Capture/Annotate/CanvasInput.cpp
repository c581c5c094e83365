#include "Features/Capture/Annotate/AnnotationCanvas.h"

#include "Features/Capture/Annotate/AnnotationEditorModel.h"
#include "Features/Capture/Annotate/CanvasGeometry.h"
#include "Features/Capture/Pin/PinWindows.h"
#include "Settings/SettingsEnvironment.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>

#include <cmath>

namespace quillmar {

namespace {

using Drag = AnnotationOverlayView::Drag;

Annotation newMark(AnnotationTool tool, MarkGeometry geometry, const AnnotationEditorModel& model) {
    Annotation mark;
    mark.tool = tool;
    mark.geometry = std::move(geometry);
    mark.color = model.color();
    mark.width = model.strokeWidth();
    mark.filled = canFill(tool) && model.filled();
    mark.fontSize = 32;
    mark.number = 1;
    return mark;
}

/// The pen tools keep free-hand points; the segment tools two ends; the rest boxes.
MarkGeometry draftGeometry(AnnotationTool tool, const QPointF& ip) {
    switch (tool) {
        case AnnotationTool::pen:
        case AnnotationTool::highlighter: return MarkGeometry::stroke({ip});
        case AnnotationTool::arrow:
        case AnnotationTool::line: return MarkGeometry::segment(ip, ip);
        default: return MarkGeometry::box(QRectF(ip, QSizeF(0, 0)));
    }
}

}  // namespace

AnnotationOverlayView::AnnotationOverlayView(AnnotationCanvasView* canvas)
    : QWidget(canvas), m_canvas(canvas), m_model(canvas->model()) {
    setObjectName(QStringLiteral("annotationOverlay"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
}

AnnotationOverlayView::~AnnotationOverlayView() = default;

void AnnotationOverlayView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Keys reach the canvas at once.
    setFocus(Qt::OtherFocusReason);
}

QPointF AnnotationOverlayView::clamp(const QPointF& ip) const {
    const QRectF image = m_model->imageRect();
    return QPointF(std::clamp(ip.x(), 0.0, image.width()), std::clamp(ip.y(), 0.0, image.height()));
}

std::optional<Drag> AnnotationOverlayView::handleHit(const Annotation& mark, const QPointF& p) const {
    if (const auto* b = mark.geometry.as<MarkGeometry::Box>()) {
        if (const auto handle = ResizeHandles::hit(p, m_canvas->viewRect(b->rect), handleRadius)) {
            Drag d;
            d.kind = Drag::Kind::resizing;
            d.handle = *handle;
            d.originalRect = b->rect;
            d.id = mark.id;
            return d;
        }
        return std::nullopt;
    }
    if (const auto* s = mark.geometry.as<MarkGeometry::Segment>()) {
        const auto near = [&](const QPointF& q) {
            const QPointF v = m_canvas->viewPoint(q);
            return std::hypot(p.x() - v.x(), p.y() - v.y()) <= handleRadius;
        };
        Drag d;
        d.kind = Drag::Kind::endpoint;
        d.id = mark.id;
        if (near(s->from)) {
            d.isStart = true;
            return d;
        }
        if (near(s->to)) return d;
    }
    return std::nullopt;
}

// Mouse.

void AnnotationOverlayView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    press(event->position(), 1, event->modifiers());
}

void AnnotationOverlayView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    press(event->position(), 2, event->modifiers());
}

void AnnotationOverlayView::press(const QPointF& p, int clickCount, Qt::KeyboardModifiers) {
    setFocus(Qt::MouseFocusReason);
    if (m_textField) endEditing();
    const QPointF ip = m_canvas->imagePoint(p);
    const AnnotationTool tool = m_model->tool();
    const AnnotationDocument& document = m_model->document();
    m_drag = Drag{};

    if (tool == AnnotationTool::crop) {
        if (!m_model->pendingCrop()) return;
        const QRectF crop = *m_model->pendingCrop();
        const QRectF shown = m_canvas->viewRect(crop);
        if (const auto handle = ResizeHandles::hit(p, shown, cropHandleRadius)) {
            m_drag.kind = Drag::Kind::cropResize;
            m_drag.handle = *handle;
            m_drag.originalRect = crop;
        } else if (shown.contains(p)) {
            m_drag.kind = Drag::Kind::cropMove;
            m_drag.start = ip;
            m_drag.originalRect = crop;
        } else {
            m_drag.kind = Drag::Kind::cropNew;
            m_drag.start = clamp(ip);
        }
        return;
    }

    const std::optional<Annotation> selected = m_model->selected();
    if (selected)
        if (const std::optional<Drag> gesture = handleHit(*selected, p)) {
            m_model->beginLiveChange();
            m_drag = *gesture;
            return;
        }

    // A click on the selected mark moves it, whatever the tool.
    const bool onSelected = clickCount == 1 && selected && selected->hitTest(ip, tolerance());
    if (tool == AnnotationTool::select || onSelected) {
        const std::optional<Annotation> hit = document.annotation(ip, tolerance());
        if (!hit) {
            m_model->setSelectedID(std::nullopt);
        } else {
            m_model->setSelectedID(hit->id);
            if (clickCount == 2 && hit->tool == AnnotationTool::text) {
                beginEditing(*hit, false);
                return;
            }
            m_model->beginLiveChange();
            m_drag.kind = Drag::Kind::moving;
            m_drag.start = ip;
            m_drag.original = *hit;
        }
        update();
        return;
    }

    if (tool == AnnotationTool::step) {
        Annotation mark = newMark(AnnotationTool::step, MarkGeometry::badge(ip), *m_model);
        mark.number = document.nextStepNumber();
        m_model->add(mark);
        SettingsEnvironment::current().playHaptic(HapticPattern::generic);
        return;
    }

    if (tool == AnnotationTool::text) {
        const std::optional<Annotation> hit = document.annotation(ip, tolerance());
        if (hit && hit->tool == AnnotationTool::text) {
            m_model->setSelectedID(hit->id);
            beginEditing(*hit, false);
            return;
        }
        Annotation mark = newMark(
            AnnotationTool::text,
            MarkGeometry::label(QPointF(ip.x(), ip.y() - 0.6 * m_model->fontSize()), QString()), *m_model);
        mark.fontSize = m_model->fontSize();
        beginEditing(mark, true);
        return;
    }

    m_model->setSelectedID(std::nullopt);
    m_draft = newMark(tool, draftGeometry(tool, ip), *m_model);
    m_boxAnchor = ip;
    m_drag.kind = Drag::Kind::drawing;
}

void AnnotationOverlayView::mouseMoveEvent(QMouseEvent* event) {
    updateCursor(event->position());
    if (!(event->buttons() & Qt::LeftButton) || m_drag.kind == Drag::Kind::none) return;
    const QPointF ip = m_canvas->imagePoint(event->position());
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool option = event->modifiers() & Qt::AltModifier;
    const QRectF image = m_model->imageRect();
    switch (m_drag.kind) {
        case Drag::Kind::moving: {
            AnnotationDocument d = m_model->document();
            const int index = d.indexOf(m_drag.original.id);
            if (index < 0) break;
            d.annotations[index] =
                m_drag.original.offsetBy(ip.x() - m_drag.start.x(), ip.y() - m_drag.start.y());
            m_model->setDocument(std::move(d));
            break;
        }
        case Drag::Kind::resizing: {
            AnnotationDocument d = m_model->document();
            const int index = d.indexOf(m_drag.id);
            if (index < 0) break;
            d.annotations[index].geometry =
                MarkGeometry::box(ResizeHandles::drag(m_drag.handle, m_drag.originalRect, ip));
            m_model->setDocument(std::move(d));
            break;
        }
        case Drag::Kind::endpoint: {
            AnnotationDocument d = m_model->document();
            const int index = d.indexOf(m_drag.id);
            if (index < 0) break;
            auto* segment = d.annotations[index].geometry.as<MarkGeometry::Segment>();
            if (!segment) break;
            QPointF& moving = m_drag.isStart ? segment->from : segment->to;
            const QPointF fixed = m_drag.isStart ? segment->to : segment->from;
            moving = shift ? CanvasGeometry::snapAngle(ip, fixed) : ip;
            m_model->setDocument(std::move(d));
            break;
        }
        case Drag::Kind::cropNew: {
            const QRectF r = CanvasGeometry::boxFrom(m_drag.start, clamp(ip) - m_drag.start, shift, false);
            m_model->setPendingCrop(r);
            break;
        }
        case Drag::Kind::cropMove:
            m_model->setPendingCrop(
                ScreenGeometry::keep(m_drag.originalRect.translated(ip - m_drag.start), image));
            break;
        case Drag::Kind::cropResize:
            m_model->setPendingCrop(ResizeHandles::drag(m_drag.handle, m_drag.originalRect, clamp(ip)));
            break;
        case Drag::Kind::drawing: {
            if (!m_draft) break;
            if (auto* stroke = m_draft->geometry.as<MarkGeometry::Stroke>()) {
                if (!stroke->points.isEmpty()) {
                    const QPointF last = stroke->points.back();
                    if (std::hypot(ip.x() - last.x(), ip.y() - last.y()) * m_canvas->viewScale() <
                        samplingDistance)
                        return;
                }
                stroke->points.append(ip);
            } else if (auto* box = m_draft->geometry.as<MarkGeometry::Box>()) {
                box->rect = CanvasGeometry::boxFrom(m_boxAnchor, ip - m_boxAnchor, shift, option);
            } else if (auto* segment = m_draft->geometry.as<MarkGeometry::Segment>()) {
                segment->to = shift ? CanvasGeometry::snapAngle(ip, segment->from) : ip;
            }
            break;
        }
        case Drag::Kind::none: return;
    }
    update();
}

void AnnotationOverlayView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    switch (m_drag.kind) {
        case Drag::Kind::moving:
        case Drag::Kind::resizing:
        case Drag::Kind::endpoint: m_model->endLiveChange(); break;
        case Drag::Kind::drawing: {
            std::optional<Annotation> draft = std::move(m_draft);
            m_draft.reset();
            if (!draft) break;
            const double t = smallestBox / m_canvas->viewScale();
            bool keep = true;
            if (const auto* stroke = draft->geometry.as<MarkGeometry::Stroke>())
                keep = stroke->points.size() >= 2;
            else if (const auto* box = draft->geometry.as<MarkGeometry::Box>())
                keep = box->rect.width() > t && box->rect.height() > t;
            else if (const auto* s = draft->geometry.as<MarkGeometry::Segment>())
                keep = std::hypot(s->to.x() - s->from.x(), s->to.y() - s->from.y()) > 2 * t;
            if (!keep) break;
            m_model->add(*draft);
            if (draft->tool == AnnotationTool::pen || draft->tool == AnnotationTool::highlighter)
                m_model->setSelectedID(std::nullopt);
            break;
        }
        case Drag::Kind::cropNew:
        case Drag::Kind::cropMove:
        case Drag::Kind::cropResize: {
            const std::optional<QRectF> crop = m_model->pendingCrop();
            if (!crop || crop->width() < smallestCrop || crop->height() < smallestCrop)
                m_model->setPendingCrop(m_model->imageRect());
            break;
        }
        case Drag::Kind::none: break;
    }
    m_drag = Drag{};
    update();
}

void AnnotationOverlayView::updateCursor(const QPointF& p) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (m_canvas->imageRect().contains(p)) {
        const AnnotationTool tool = m_model->tool();
        shape = tool == AnnotationTool::select ? Qt::ArrowCursor
                : tool == AnnotationTool::text ? Qt::IBeamCursor
                                               : Qt::CrossCursor;
    }
    if (cursor().shape() != shape) setCursor(shape);
}

// Context menu.

QMenu* AnnotationOverlayView::contextMenu(const QPointF& p) {
    const std::optional<Annotation> mark =
        m_model->document().annotation(m_canvas->imagePoint(p), tolerance());
    if (!mark) return nullptr;
    m_model->setSelectedID(mark->id);
    update();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("annotationContextMenu"));
    QPointer<AnnotationOverlayView> self(this);
    // The choices act on the selection at the time they run, and only while the canvas exists.
    const auto act = [self](std::function<void(AnnotationOverlayView&)> f) {
        return [self, f = std::move(f)] {
            if (self) f(*self);
        };
    };
    if (mark->tool == AnnotationTool::text) {
        const Annotation text = *mark;
        addMenuAction(*menu, QStringLiteral("Edit text"), QStringLiteral("character.cursor.ibeam"),
                      act([text](AnnotationOverlayView& o) {
                          const int index = o.m_model->document().indexOf(text.id);
                          if (index >= 0) o.beginEditing(o.m_model->document().annotations[index], false);
                      }));
    }
    addMenuAction(*menu, QStringLiteral("Duplicate"), QStringLiteral("plus.square.on.square"),
                  act([](AnnotationOverlayView& o) { o.m_model->duplicateSelection(); }));
    addMenuAction(*menu, QStringLiteral("Bring to front"), QStringLiteral("square.3.layers.3d.top.filled"),
                  act([](AnnotationOverlayView& o) { o.m_model->bringToFront(); }));
    menu->addSeparator();
    addMenuAction(*menu, QStringLiteral("Delete"), QStringLiteral("trash"),
                  act([](AnnotationOverlayView& o) { o.m_model->deleteSelection(); }));
    return menu;
}

void AnnotationOverlayView::contextMenuEvent(QContextMenuEvent* event) {
    if (m_textField) return;
    QMenu* menu = contextMenu(event->pos());
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Text editing in place.

void AnnotationOverlayView::beginEditing(const Annotation& mark, bool isNew) {
    const auto* label = mark.geometry.as<MarkGeometry::Label>();
    if (!label) return;
    if (m_textField) endEditing();
    m_editingMark = mark;
    if (!isNew) m_model->setEditingTextID(mark.id);
    auto* field = new QPlainTextEdit(this);
    field->setObjectName(QStringLiteral("annotationTextField"));
    field->setFrameShape(QFrame::NoFrame);
    field->setLineWrapMode(QPlainTextEdit::NoWrap);
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setPlaceholderText(QStringLiteral("Text"));
    field->document()->setDocumentMargin(0);
    field->setPlainText(label->text);
    field->moveCursor(QTextCursor::End);
    const QColor markColor = mark.color.color();
    const QColor textColor = mark.filled ? (mark.color.luminance() > 0.6 ? Qt::black : Qt::white) : markColor;
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, mark.filled ? markColor : QColor(Qt::transparent));
    palette.setColor(QPalette::Text, textColor);
    QColor hintColor = textColor;
    hintColor.setAlphaF(0.5f);
    palette.setColor(QPalette::PlaceholderText, hintColor);
    field->setPalette(palette);
    field->setAutoFillBackground(mark.filled);
    field->viewport()->setAutoFillBackground(mark.filled);
    field->installEventFilter(this);
    connect(field, &QPlainTextEdit::textChanged, this, &AnnotationOverlayView::layoutTextField);
    m_textField = field;
    layoutTextField();
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    update();
}

void AnnotationOverlayView::layoutTextField() {
    if (!m_textField || !m_editingMark) return;
    const auto* label = m_editingMark->geometry.as<MarkGeometry::Label>();
    if (!label) return;
    const double vs = m_canvas->viewScale();
    const double f = m_editingMark->fontSize;
    m_textField->setFont(TextMetrics::editingFont(std::max(vs * f, 6.0)));
    const QString text = m_textField->toPlainText();
    const QSizeF s = TextMetrics::size(text.isEmpty() ? QStringLiteral("Text") : text, f);
    const QPointF v = m_canvas->viewPoint(label->origin);
    m_textField->setGeometry(
        QRectF(v.x() - 3, v.y() - 1, s.width() * vs + 24, s.height() * vs + 4).toAlignedRect());
}

void AnnotationOverlayView::endEditing() {
    if (!m_textField || !m_editingMark) return;
    const QString text = m_textField->toPlainText();
    QPlainTextEdit* field = m_textField;
    Annotation mark = *m_editingMark;
    m_textField = nullptr;
    m_editingMark.reset();
    field->removeEventFilter(this);
    field->disconnect(this);
    field->hide();
    field->deleteLater();
    if (m_model->editingTextID()) {
        m_model->setEditingTextID(std::nullopt);
        m_model->setText(text, mark.id);
    } else if (!text.trimmed().isEmpty()) {
        mark.geometry.as<MarkGeometry::Label>()->text = text;
        m_model->add(mark);
    }
    setFocus(Qt::OtherFocusReason);
    update();
}

bool AnnotationOverlayView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_textField) {
        if (event->type() == QEvent::FocusOut) {
            // Closing waits for the current event: the field may be the one delivering it.
            QMetaObject::invokeMethod(
                this, [this] { endEditing(); }, Qt::QueuedConnection);
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            if (enter && (key->modifiers() & Qt::AltModifier)) {
                m_textField->insertPlainText(QStringLiteral("\n"));
                layoutTextField();
                return true;
            }
            if (enter || key->key() == Qt::Key_Escape) {
                // Escape keeps the typed text, like Return.
                endEditing();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Keys.

namespace {
/// Control alone, or Shift and Control; any other combination is not ours.
std::optional<bool> controlShortcut(const QKeyEvent& event) {
    const Qt::KeyboardModifiers mods =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods == Qt::ControlModifier) return false;
    if (mods == (Qt::ShiftModifier | Qt::ControlModifier)) return true;
    return std::nullopt;
}

bool isEditingShortcut(const QKeyEvent& event) {
    const std::optional<bool> shifted = controlShortcut(event);
    if (!shifted) return false;
    switch (event.key()) {
        case Qt::Key_Z:
        case Qt::Key_S: return true;
        case Qt::Key_C:
        case Qt::Key_D:
        case Qt::Key_W: return !*shifted;
        default: return false;
    }
}
}  // namespace

bool AnnotationOverlayView::event(QEvent* event) {
    // The editing shortcuts win over the window's own while the canvas has the keys.
    if (event->type() == QEvent::ShortcutOverride && !m_textField &&
        isEditingShortcut(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool AnnotationOverlayView::handleShortcut(QKeyEvent* event) {
    if (!isEditingShortcut(*event)) return false;
    const bool control = !*controlShortcut(*event);
    const auto command = [this](EditorCommand c) {
        if (m_model->perform) m_model->perform(c);
    };
    switch (event->key()) {
        case Qt::Key_Z:
            if (control)
                m_model->undo();
            else
                m_model->redo();
            break;
        case Qt::Key_C: command(EditorCommand::copy); break;
        case Qt::Key_S: command(control ? EditorCommand::save : EditorCommand::saveAs); break;
        case Qt::Key_D: m_model->duplicateSelection(); break;
        case Qt::Key_W: command(EditorCommand::close); break;
        default: return false;
    }
    update();
    return true;
}

void AnnotationOverlayView::keyPressEvent(QKeyEvent* event) {
    if (m_textField) return QWidget::keyPressEvent(event);
    if (handleShortcut(event)) return;
    const double step = ((event->modifiers() & Qt::ShiftModifier) ? 10 : 1) * m_model->scale();
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (m_model->tool() == AnnotationTool::crop) m_model->setTool(AnnotationTool::select);
            update();
            return;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            m_model->deleteSelection();
            update();
            return;
        case Qt::Key_Escape:
            if (m_model->tool() == AnnotationTool::crop) {
                m_model->setPendingCrop(std::nullopt);
                m_model->setTool(AnnotationTool::select);
            } else {
                m_model->setSelectedID(std::nullopt);
            }
            update();
            return;
        case Qt::Key_Left: m_model->nudgeSelection(-step, 0); return update();
        case Qt::Key_Right: m_model->nudgeSelection(step, 0); return update();
        case Qt::Key_Down: m_model->nudgeSelection(0, step); return update();
        case Qt::Key_Up: m_model->nudgeSelection(0, -step); return update();
        default: break;
    }
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return QWidget::keyPressEvent(event);
    }
    // The key as typed without modifiers: Shift does not matter.
    QString c;
    const int k = event->key();
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        c = QChar(u'a' + (k - Qt::Key_A));
    else if (k >= Qt::Key_0 && k <= Qt::Key_9)
        c = QChar(u'0' + (k - Qt::Key_0));
    else if (k == Qt::Key_BracketLeft || k == Qt::Key_BraceLeft)
        c = QStringLiteral("[");
    else if (k == Qt::Key_BracketRight || k == Qt::Key_BraceRight)
        c = QStringLiteral("]");
    if (c.isEmpty()) return QWidget::keyPressEvent(event);
    for (AnnotationTool tool : allAnnotationTools)
        if (key(tool) == c) {
            m_model->setTool(tool);
            SettingsEnvironment::current().playHaptic(HapticPattern::levelChange);
            return update();
        }
    if (c == QStringLiteral("[")) {
        m_model->setWidthLevel(std::max(m_model->widthLevel() - 1, 0));
    } else if (c == QStringLiteral("]")) {
        m_model->setWidthLevel(std::min(m_model->widthLevel() + 1, 2));
    } else if (c == QStringLiteral("f")) {
        m_model->setFilled(!m_model->filled());
    } else if (c[0].isDigit() && c != QStringLiteral("0") && c.toInt() <= int(RGBA::palette().size())) {
        m_model->setColor(RGBA::palette()[size_t(c.toInt() - 1)]);
    } else {
        return QWidget::keyPressEvent(event);
    }
    update();
}

}  // namespace quillmar
