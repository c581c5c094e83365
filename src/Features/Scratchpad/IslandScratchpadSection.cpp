#include "Features/Scratchpad/IslandScratchpadSection.h"

#include "Features/Scratchpad/ScratchpadStore.h"

#include <algorithm>

namespace quillmar {

IslandScratchpadSection::IslandScratchpadSection(ScratchpadStore& store, Actions actions, QObject* parent)
    : QObject(parent), m_store(&store), m_actions(std::move(actions)) {
    for (auto signal : {&ScratchpadStore::notesChanged, &ScratchpadStore::selectionChanged})
        connect(&store, signal, this, &IslandScratchpadSection::changed);
}

std::optional<QUuid> IslandScratchpadSection::shownNote() const {
    if (!m_store) return std::nullopt;
    if (const auto selected = m_store->selected()) return selected->id;
    const QList<ScratchpadStore::Note> sorted = m_store->sortedNotes();
    if (sorted.isEmpty()) return std::nullopt;
    return sorted.first().id;
}

namespace {

/// The first `count` blocks of `text` (all when it has fewer), read from as much of its start as
/// they need: the page shows a few, and the island asks at every edit of a note however long.
/// Blocks before one that has begun are complete: what follows cannot change them.
QList<Markdown::Block> leadingBlocks(const QString& text, int count) {
    for (qsizetype length = 4096; length < text.size(); length *= 4) {
        const qsizetype cut = text.lastIndexOf(u'\n', length);
        if (cut <= 0) continue;
        QList<Markdown::Block> blocks = Markdown::blocks(text.left(cut));
        if (blocks.size() > count) {
            blocks.resize(count);
            return blocks;
        }
    }
    QList<Markdown::Block> blocks = Markdown::blocks(text);
    if (blocks.size() > count) blocks.resize(count);
    return blocks;
}

}  // namespace

IslandScratchpadSection::Content IslandScratchpadSection::content() const {
    Content out;
    const std::optional<QUuid> id = shownNote();
    const std::optional<ScratchpadStore::Note> note = id ? m_store->note(*id) : std::nullopt;
    if (!note || std::all_of(note->body.begin(), note->body.end(), [](QChar c) { return c.isSpace(); }))
        return out;
    out.empty = false;
    out.note = note->id;
    out.title = ScratchpadStore::Note::title(note->body);
    out.pinned = note->pinned;
    out.updated = ScratchpadStore::dateTime(note->updated);
    out.tasks = m_store->counts(note->id).tasks;
    QList<Markdown::Block> blocks = leadingBlocks(note->body, kPreviewBlocks + 1);
    // The title line already says it: a first heading that repeats the title goes.
    if (!blocks.isEmpty() && blocks.first().kind == Markdown::Block::Kind::heading &&
        (blocks.first().text == out.title || Markdown::plainInline(blocks.first().text) == out.title))
        blocks.removeFirst();
    if (blocks.size() > kPreviewBlocks) blocks.resize(kPreviewBlocks);
    out.preview = std::move(blocks);
    return out;
}

QString IslandScratchpadSection::taskLabel(const Markdown::TaskProgress& tasks) {
    return QStringLiteral("%1 of %2 tasks done").arg(tasks.done).arg(tasks.total);
}

void IslandScratchpadSection::quickNote() {
    if (m_actions.dismiss) m_actions.dismiss();
    if (m_actions.quickNote) m_actions.quickNote(std::nullopt);
}

void IslandScratchpadSection::quickNoteForShownNote() {
    const std::optional<QUuid> id = shownNote();
    if (m_actions.dismiss) m_actions.dismiss();
    if (m_actions.quickNote) m_actions.quickNote(id);
}

void IslandScratchpadSection::openScratchpad() {
    // Read before dismissing: closing the island may change what is selected.
    const Content shown = content();
    const std::optional<QUuid> target =
        !shown.empty ? std::optional<QUuid>(shown.note) : (m_store ? m_store->selection() : std::nullopt);
    if (m_actions.dismiss) m_actions.dismiss();
    if (target && m_store) m_store->open(*target);
    if (m_actions.openWindow) m_actions.openWindow();
}

void IslandScratchpadSection::toggleTask(int line) {
    const Content shown = content();
    if (shown.empty || !m_store) return;
    const auto note = m_store->note(shown.note);
    if (!note) return;
    const auto edit = Markdown::toggleTask(note->body, line);
    if (!edit) return;
    QString body = note->body;
    body.replace(edit->location, edit->length, edit->replacement);
    m_store->update(note->id, body);
}

}  // namespace quillmar
