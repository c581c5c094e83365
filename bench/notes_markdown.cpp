// Parsing a large note: our reader (blocks and the inline text of every block)
// beside md4c rendering the same text to HTML, paragraphs made to be slow to style, and
// trigger matching per keystroke.
#include "Features/Scratchpad/Markdown.h"
#include "Features/Snippets/SnippetMatcher.h"

#include <benchmark/benchmark.h>
#include <md4c-html.h>

#include <QByteArray>
#include <QString>

#include <map>

namespace {

using namespace quillmar;

// The note of `megabytes` of UTF-16 (half as much UTF-8): 1 is the note the reader was first
// measured on, 2 a note of a megabyte of UTF-8.
QString largeNote(int megabytes) {
    static std::map<int, QString> notes;
    if (auto it = notes.find(megabytes); it != notes.end()) return it->second;
    const QString note = [megabytes] {
        const QString section = QStringLiteral(
            "# Weekly notes\n\nSome **bold** text, some _emphasis_, `code` and a link to "
            "[the docs](https://example.com/docs) plus https://example.org/bare.\n\n"
            "- [ ] open task with ~~strike~~\n- [x] done task\n  - nested item\n1. first\n2. second\n\n"
            "> a quote line\n> another\n\n```cpp\nint main() { return 0; }\n```\n\n"
            "| a | b |\n|---|---|\n| 1 | 2 |\n\n---\n\n");
        QString text;
        while (text.size() * 2 < megabytes * 1024 * 1024) text += section;
        return text;
    }();
    return notes[megabytes] = note;
}

void ParseNoteOwnReader(benchmark::State& state) {
    const QString text = largeNote(int(state.range(0)));
    for (auto _ : state) {
        size_t runs = 0;
        for (const Markdown::Block& block : Markdown::blocks(text)) {
            if (block.kind == Markdown::Block::Kind::item)
                runs += size_t(Markdown::inlineText(block.item.text).size());
            else if (block.kind != Markdown::Block::Kind::code)
                runs += size_t(Markdown::inlineText(block.text).size());
        }
        benchmark::DoNotOptimize(runs);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.toUtf8().size());
}
BENCHMARK(ParseNoteOwnReader)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void ParseNoteMd4cHtml(benchmark::State& state) {
    const QByteArray utf8 = largeNote(int(state.range(0))).toUtf8();
    for (auto _ : state) {
        size_t written = 0;
        md_html(
            utf8.constData(), MD_SIZE(utf8.size()),
            [](const MD_CHAR*, MD_SIZE size, void* user) { *static_cast<size_t*>(user) += size; }, &written,
            MD_FLAG_TABLES | MD_FLAG_TASKLISTS | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEURLAUTOLINKS, 0);
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * utf8.size());
}
BENCHMARK(ParseNoteMd4cHtml)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Paragraphs made to make every opener look for its closer to their end, about a megabyte
// each: styled in time linear in their length, not its square.
QString hostileText(int which) {
    switch (which) {
        case 0: return QString(1'000'000, u'[');
        case 1: return QStringLiteral("*a ").repeated(300'000);
        case 2: return QString(500'000, u'<') + u'>';
        case 3: return QStringLiteral("[a](").repeated(250'000);
        case 4: return QStringLiteral("*a **b _c __d ~~e ").repeated(50'000);
        default: {
            QString ticks;  // backtick runs of every length, none closed
            for (int n = 1; ticks.size() < 1'000'000; ++n) ticks += QString(n, u'`') + u' ';
            return ticks;
        }
    }
}

void StyleHostileParagraph(benchmark::State& state) {
    static const char* const names[] = {"unclosed brackets",
                                        "unclosed emphasis",
                                        "angle brackets before one close",
                                        "unclosed link targets",
                                        "unclosed emphasis of every kind",
                                        "code spans of every length"};
    state.SetLabel(names[state.range(0)]);
    const QString text = hostileText(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Markdown::inlineText(text).size());
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}
BENCHMARK(StyleHostileParagraph)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void MatchTriggerPerKeystroke(benchmark::State& state) {
    QList<TextSnippet> snippets;
    for (int i = 0; i < 5000; ++i) {
        TextSnippet s;
        s.trigger = QStringLiteral(";t%1x").arg(i);
        s.text = QStringLiteral("text %1").arg(i);
        s.expandsImmediately = i % 2 == 0;
        s.ignoresCase = i % 3 == 0;
        snippets.append(s);
    }
    const QString typed = QStringLiteral("Dear team, the meeting is moved to Thursday at ten ;t49");
    for (auto _ : state) benchmark::DoNotOptimize(SnippetMatcher::match(typed, snippets));
}
BENCHMARK(MatchTriggerPerKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
