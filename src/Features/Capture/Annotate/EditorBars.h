#pragma once

#include "Design/PressableButton.h"
#include "Features/Capture/Annotate/AnnotationDocument.h"

#include <QPixmap>
#include <QWidget>

#include <vector>

namespace quillmar {

class AnnotationEditor;
class AnnotationEditorModel;
class DragSourceView;
class TextLabel;

/// The surface of the editor's bars, in the current appearance.
QColor editorBarColor();

/// One tool of the strip: its symbol on a 30 × 26 rounded cell, tinted and
/// filled with the accent while it is the model's tool.
class ToolButton : public PressableButton {
    Q_OBJECT
public:
    ToolButton(AnnotationTool tool, AnnotationEditorModel* model, QWidget* parent = nullptr);
    AnnotationTool tool() const { return m_tool; }
    bool isSelected() const;
    QSize sizeHint() const override { return QSize(30, 26); }

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;

private:
    AnnotationTool m_tool;
    AnnotationEditorModel* m_model;
};

/// The row of tool buttons in the window's toolbar, in four groups.
class ToolStrip : public QWidget {
    Q_OBJECT
public:
    explicit ToolStrip(AnnotationEditorModel* model, QWidget* parent = nullptr);
    const std::vector<ToolButton*>& buttons() const { return m_buttons; }

private:
    std::vector<ToolButton*> m_buttons;
};

/// The 40-point bar above the canvas: colours, widths, fill, the tool's hint,
/// the output size and the drag chip; while cropping, the crop controls.
class StyleBar : public QWidget {
    Q_OBJECT
public:
    StyleBar(AnnotationEditorModel* model, AnnotationEditor* editor, QWidget* parent = nullptr);

    /// The one-line hint of a tool (empty for the pen tools and crop).
    static QString hint(AnnotationTool tool);
    /// The readout of an output size: each side cut to a whole number, joined by " × ".
    static QString sizeText(const QSizeF& size);
    /// The drag image: the base image 140 points wide.
    static QPixmap dragPreview(const QImage& base);

    QWidget* cropControls() const { return m_crop; }
    QWidget* styleControls() const { return m_style; }
    QAbstractButton* fillToggle() const { return m_fill; }
    TextLabel* hintLabel() const { return m_hint; }
    TextLabel* sizeLabel() const { return m_size; }
    DragSourceView* dragChip() const { return m_drag; }
    /// Whether the fill toggle applies: the tool fills, or the selected mark does.
    bool fillApplies() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AnnotationEditorModel* m_model;
    QWidget* m_crop = nullptr;
    QWidget* m_style = nullptr;
    PressableButton* m_fill = nullptr;
    TextLabel* m_hint = nullptr;
    TextLabel* m_size = nullptr;
    DragSourceView* m_drag = nullptr;
};

}  // namespace quillmar
