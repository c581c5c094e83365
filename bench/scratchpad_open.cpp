// The scratchpad window opening on a note of one megabyte without a break opportunity,
// until its editor has laid the note out on screen (it took over fifteen seconds when the
// note was laid out at every step of building the window), and one keystroke typed into
// that run and into an ordinary line of the same note, also with the preview beside it.
#include "Core/DefaultsStore.h"
#include "Features/Scratchpad/NoteEditor.h"
#include "Features/Scratchpad/ScratchpadStore.h"
#include "Features/Scratchpad/ScratchpadViews.h"
#include "Features/Tools/ToolsSettings.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextBlock>

#include <memory>

using namespace quillmar;

namespace {

const QString& megabyteRun() {
    static const QString run(1024 * 1024, u'[');
    return run;
}

std::unique_ptr<ScratchpadStore> storeWith(const QTemporaryDir& dir, const QString& body) {
    auto store = std::make_unique<ScratchpadStore>(dir.filePath(QStringLiteral("scratchpad.json")));
    store->add(body);
    return store;
}

/// Shows the window and waits until the editor holds the note laid out at its width.
void openAndLayOut(ScratchpadView& view) {
    view.resize(980, 620);
    view.show();
    NoteTextEditor* editor = view.workspace()->content()->editor();
    while (editor->document()->characterCount() <= megabyteRun().size())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    view.repaint();
    QCoreApplication::processEvents();
}

void BM_OpenWithMegabyteRun(benchmark::State& state) {
    ToolsSettings::shared().setNoteLayout(ToolsSettings::NoteLayout(state.range(0)));
    QTemporaryDir dir;
    auto store = storeWith(dir, megabyteRun());
    for (auto _ : state) {
        ScratchpadView view(*store);
        openAndLayOut(view);
        benchmark::DoNotOptimize(view.workspace()->content()->editor()->document()->lineCount());
    }
}
BENCHMARK(BM_OpenWithMegabyteRun)
    ->Arg(int(ToolsSettings::NoteLayout::edit))
    ->Arg(int(ToolsSettings::NoteLayout::split))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void press(QWidget* widget, Qt::Key key, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &up);
    QCoreApplication::processEvents();
}

/// One keystroke at `position` of the open note, until the store has it.
void BM_KeystrokeInMegabyteNote(benchmark::State& state) {
    ToolsSettings::shared().setNoteLayout(ToolsSettings::NoteLayout::edit);
    QTemporaryDir dir;
    const QString ordinary = QStringLiteral("An ordinary first line of words\n");
    auto store = storeWith(dir, ordinary + megabyteRun());
    ScratchpadView view(*store);
    openAndLayOut(view);
    NoteTextEditor* editor = view.workspace()->content()->editor();
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(state.range(0) == 0 ? 10 : int(ordinary.size()) + 500000);
    editor->setTextCursor(cursor);
    for (auto _ : state) {
        press(editor, Qt::Key_A, QStringLiteral("a"));
        press(editor, Qt::Key_Backspace, {});
    }
    state.SetLabel(state.range(0) == 0 ? "ordinary line (type and delete)"
                                       : "inside the run (type and delete)");
}
BENCHMARK(BM_KeystrokeInMegabyteNote)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

/// Beside the preview: one keystroke at the note's start until the preview shows it (the
/// preview shaped and laid the megabyte out twice, for seconds, after each edit). The note is
/// the run of "[", or a megabyte of "*" inside a paragraph of words.
void BM_EditBesideThePreview(benchmark::State& state) {
    ToolsSettings::shared().setNoteLayout(ToolsSettings::NoteLayout::split);
    QTemporaryDir dir;
    const QString stars =
        QStringLiteral("Some words before ") + QString(1024 * 1024, u'*') + QStringLiteral(" and after them");
    auto store = storeWith(dir, state.range(0) == 0 ? megabyteRun() : stars);
    ScratchpadView view(*store);
    openAndLayOut(view);
    NoteContent* content = view.workspace()->content();
    NoteTextEditor* editor = content->editor();
    for (auto _ : state) {
        press(editor, Qt::Key_A, QStringLiteral("a"));
        const qsizetype expected = editor->toPlainText().size();
        while (content->preview()->blocks().value(0).text.size() != expected)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        view.repaint();
    }
    state.SetLabel(state.range(0) == 0 ? "a megabyte of [ (with the preview's 120 ms pause)"
                                       : "a megabyte of * among words (with the preview's 120 ms pause)");
}
BENCHMARK(BM_EditBesideThePreview)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    DefaultsStore defaults;
    DefaultsStore::setStandard(&defaults);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    DefaultsStore::setStandard(nullptr);
    return 0;
}
