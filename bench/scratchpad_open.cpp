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
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>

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

/// A megabyte of an ordinary long note: headings, paragraphs of 120 words, lists with nested
/// items, tasks, tables, quotes and code, section after section.
const QString& structuredNote() {
    static const QString note = [] {
        QString words;
        for (int w = 0; w < 120; ++w)
            words += QStringLiteral("word%1 ").arg(w % 17) +
                     (w % 9 == 4 ? QStringLiteral("**bold** ") : QString());
        QString text;
        for (int n = 0; text.size() < 1'000'000; ++n)
            text += QStringLiteral(
                        "## Section %1\n\n%2\n\n- first item\n- second item\n  - nested item\n"
                        "- [ ] a task\n1. one\n2. two\n\n| name | value |\n|---|---|\n"
                        "| alpha | 1 |\n| beta | 2 |\n\n> quoted _text_\n\n```\ncode %1\n```\n\n%2\n\n")
                        .arg(n)
                        .arg(words);
        return text;
    }();
    return note;
}

/// Runs the event loop for `ms`, so that what an input set off (debounced work included) is done.
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

/// The window opened on the structured megabyte in preview, until the preview is painted (the
/// time reported); then the preview scrolled to its end a page at a time, the longest page
/// reported (the main thread is blocked that long at most while a reader scrolls).
void BM_PreviewStructuredNote(benchmark::State& state) {
    ToolsSettings::shared().setNoteLayout(ToolsSettings::NoteLayout::preview);
    QTemporaryDir dir;
    auto store = storeWith(dir, structuredNote());
    double longestPage = 0;
    for (auto _ : state) {
        QElapsedTimer shown;
        shown.start();
        ScratchpadView view(*store);
        view.resize(980, 620);
        view.show();
        view.repaint();
        QCoreApplication::processEvents();
        state.SetIterationTime(double(shown.nsecsElapsed()) / 1e9);
        MarkdownPreviewView* preview = view.workspace()->content()->preview();
        QScrollBar* bar = preview->verticalScrollBar();
        QElapsedTimer page;
        for (int guard = 0; guard < 100000 && (bar->value() < bar->maximum() || guard == 0); ++guard) {
            page.start();
            bar->setValue(bar->value() + bar->pageStep());
            preview->viewport()->repaint();
            QCoreApplication::processEvents();
            longestPage = std::max(longestPage, double(page.nsecsElapsed()) / 1e6);
        }
    }
    state.counters["longest_page_ms"] = longestPage;
}
BENCHMARK(BM_PreviewStructuredNote)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

/// One keystroke at the end of the structured megabyte, with everything it sets off (the store,
/// the status bar, the sidebar's and the preview's debounced work): processor time of the process.
void BM_KeystrokeInStructuredNote(benchmark::State& state) {
    const auto layout = ToolsSettings::NoteLayout(state.range(0));
    ToolsSettings::shared().setNoteLayout(layout);
    QTemporaryDir dir;
    auto store = storeWith(dir, state.range(1) ? structuredNote() : QString());
    ScratchpadView view(*store);
    view.resize(980, 620);
    view.show();
    view.repaint();
    settle(300);
    NoteTextEditor* editor = view.workspace()->content()->editor();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    for (auto _ : state) {
        press(editor, Qt::Key_A, QStringLiteral("a"));
        settle(200);
    }
    state.SetLabel(
        std::string(state.range(1) ? "megabyte" : "empty") +
        (layout == ToolsSettings::NoteLayout::edit ? " note, editor" : " note, beside the preview"));
}
BENCHMARK(BM_KeystrokeInStructuredNote)
    ->Args({int(ToolsSettings::NoteLayout::edit), 0})
    ->Args({int(ToolsSettings::NoteLayout::edit), 1})
    ->Args({int(ToolsSettings::NoteLayout::split), 1})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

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
