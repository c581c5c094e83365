#pragma once

#include <QWidget>

class QMenu;

namespace quillmar {

class AnnotationCanvasView;
class AnnotationEditor;
class AnnotationEditorModel;
class LooksInspector;
class PressableButton;
class StyleBar;
class ToolStrip;

/// The content of an editor window: the toolbar (undo and redo, the tool
/// strip, the output actions), the style bar above the canvas, and the looks
/// inspector at the side while the model asks for it.
class AnnotationEditorView : public QWidget {
    Q_OBJECT
public:
    AnnotationEditorView(AnnotationEditorModel* model, AnnotationEditor* editor, QWidget* parent = nullptr);

    AnnotationCanvasView* canvas() const { return m_canvas; }
    StyleBar* styleBar() const { return m_styleBar; }
    ToolStrip* toolStrip() const { return m_toolStrip; }
    LooksInspector* inspector() const { return m_inspector; }
    PressableButton* undoButton() const { return m_undo; }
    PressableButton* redoButton() const { return m_redo; }
    PressableButton* shareButton() const { return m_share; }
    /// The More menu as it stands now (rebuilt each time it opens).
    QMenu* moreMenu();

private:
    void refresh();

    AnnotationEditorModel* m_model;
    AnnotationEditor* m_editor;
    AnnotationCanvasView* m_canvas = nullptr;
    StyleBar* m_styleBar = nullptr;
    ToolStrip* m_toolStrip = nullptr;
    LooksInspector* m_inspector = nullptr;
    PressableButton* m_undo = nullptr;
    PressableButton* m_redo = nullptr;
    PressableButton* m_share = nullptr;
    QMenu* m_more = nullptr;
};

}  // namespace quillmar
