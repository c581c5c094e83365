#include "Features/Capture/Annotate/AnnotationEditorView.h"

#include "Design/BoxLayout.h"
#include "Design/ModuleButtons.h"
#include "Design/PressableButton.h"
#include "Design/SectionHeader.h"
#include "Design/Theme.h"
#include "Features/Capture/Annotate/AnnotationCanvas.h"
#include "Features/Capture/Annotate/AnnotationEditor.h"
#include "Features/Capture/Annotate/AnnotationEditorModel.h"
#include "Features/Capture/Annotate/EditorBars.h"
#include "Features/Capture/Annotate/LooksInspector.h"
#include "Features/Capture/CaptureItem.h"
#include "Features/Capture/Pin/PinWindows.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

/// A symbol button of the toolbar with its help as the tooltip.
PressableButton* toolbarButton(const QString& objectName, const QString& title, const QString& symbol,
                               const QString& help, std::function<void()> action, QWidget* parent) {
    auto* button = new PressableButton(0.92, true, 7, parent);
    button->setObjectName(objectName);
    button->setSymbol(symbol);
    button->setAccessibleName(title);
    button->setToolTip(help);
    button->setLabelFont(Theme::font(15));
    button->setFixedSize(32, 28);
    button->setAction(std::move(action));
    return button;
}

/// The toolbar's surface: the window's own bar colour with a hairline below.
class EditorToolbar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), editorBarColor());
        painter.fillRect(QRectF(0, height() - 0.5, width(), 0.5), Theme::separator());
    }
};

}  // namespace

AnnotationEditorView::AnnotationEditorView(AnnotationEditorModel* model, AnnotationEditor* editor,
                                           QWidget* parent)
    : QWidget(parent), m_model(model), m_editor(editor) {
    setObjectName(u"annotationEditorView"_s);
    auto* outer = boxLayout<QVBoxLayout>(this);

    // The toolbar: history, tools, output.
    auto* toolbar = new EditorToolbar(this);
    toolbar->setObjectName(u"editorToolbar"_s);
    toolbar->setFixedHeight(48);
    auto* bar = boxLayout<QHBoxLayout>(toolbar, {12, 0, 12, 0}, 4);
    m_undo = toolbarButton(
        u"undo"_s, u"Undo"_s, u"arrow.uturn.backward"_s, u"Undo (Ctrl+Z)"_s, [model] { model->undo(); },
        toolbar);
    m_redo = toolbarButton(
        u"redo"_s, u"Redo"_s, u"arrow.uturn.forward"_s, u"Redo (Shift+Ctrl+Z)"_s, [model] { model->redo(); },
        toolbar);
    bar->addWidget(m_undo);
    bar->addWidget(m_redo);
    bar->addStretch(1);
    m_toolStrip = new ToolStrip(model, toolbar);
    bar->addWidget(m_toolStrip);
    bar->addStretch(1);
    bar->addWidget(toolbarButton(
        u"looks"_s, u"Background and watermark"_s, u"sparkles"_s,
        u"Background, padding, corners and watermark"_s,
        [model] { model->setShowInspector(!model->showInspector()); }, toolbar));
    m_share = toolbarButton(u"share"_s, u"Share"_s, u"square.and.arrow.up"_s, u"Share"_s, {}, toolbar);
    m_share->setAction([this] { m_editor->share(m_share); });
    bar->addWidget(m_share);
    auto* more = toolbarButton(u"more"_s, u"More"_s, u"ellipsis.circle"_s, u"More"_s, {}, toolbar);
    more->setAction([this, more] {
        QMenu* menu = moreMenu();
        menu->popup(more->mapToGlobal(QPoint(0, more->height())));
    });
    bar->addWidget(more);
    bar->addWidget(toolbarButton(
        u"copy"_s, u"Copy"_s, u"doc.on.doc"_s, u"Copy (Ctrl+C)"_s, [editor] { editor->copyImage(); },
        toolbar));
    auto* save = new ChipButton(
        u"Save"_s, true, [editor] { editor->save(); }, toolbar);
    save->setObjectName(u"save"_s);
    save->setToolTip(u"Save (Ctrl+S)"_s);
    bar->addSpacing(4);
    bar->addWidget(save);
    outer->addWidget(toolbar);

    // The style bar over the canvas, the inspector beside both.
    auto* body = boxLayout<QHBoxLayout>(nullptr);
    auto* column = boxLayout<QVBoxLayout>(nullptr);
    m_styleBar = new StyleBar(model, editor, this);
    column->addWidget(m_styleBar);
    column->addWidget(new Hairline(0, this));
    m_canvas = new AnnotationCanvasView(model, this);
    column->addWidget(m_canvas, 1);
    body->addLayout(column, 1);
    m_inspector = new LooksInspector(model, this);
    // Wide enough for its longest row beside a scroll bar, within 260 to 340 points.
    m_inspector->setMinimumWidth(300);
    m_inspector->setMaximumWidth(340);
    m_inspector->setVisible(false);
    body->addWidget(m_inspector);
    outer->addLayout(body, 1);
    // The canvas takes its editing keys itself; with the focus on a control of the inspector
    // the same keys still save and undo (a text field there keeps its own undo).
    const auto inspectorKey = [this](const QKeySequence& keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(keys, m_inspector);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
    };
    inspectorKey(QKeySequence(Qt::CTRL | Qt::Key_Z), [model] { model->undo(); });
    inspectorKey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [model] { model->redo(); });
    inspectorKey(QKeySequence(Qt::CTRL | Qt::Key_S), [editor] { editor->save(); });
    inspectorKey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [editor] { editor->saveAs(); });

    connect(model, &AnnotationEditorModel::historyChanged, this, &AnnotationEditorView::refresh);
    connect(model, &AnnotationEditorModel::showInspectorChanged, this, &AnnotationEditorView::refresh);
    refresh();
}

void AnnotationEditorView::refresh() {
    m_undo->setEnabled(m_model->canUndo());
    m_redo->setEnabled(m_model->canRedo());
    m_inspector->setVisible(m_model->showInspector());
}

QMenu* AnnotationEditorView::moreMenu() {
    if (m_more) m_more->deleteLater();
    m_more = new QMenu(this);
    m_more->setObjectName(u"moreMenu"_s);
    AnnotationEditor* editor = m_editor;
    addMenuAction(*m_more, u"Copy text in image"_s, u"text.viewfinder"_s, [editor] { editor->copyText(); });
    addMenuAction(*m_more, u"Pin to screen"_s, u"pin"_s, [editor] { editor->pin(); });
    m_more->addSeparator();
    addMenuAction(*m_more, u"Save as…"_s, u"square.and.arrow.down.on.square"_s,
                  [editor] { editor->saveAs(); });
    // Offered once there is a file to show: always for a file, after the first save for a capture.
    if (editor->revealableURL())
        addMenuAction(*m_more, u"Show in Files"_s, u"folder"_s, [editor] { editor->revealInFinder(); });
    return m_more;
}

}  // namespace quillmar
