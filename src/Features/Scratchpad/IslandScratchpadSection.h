#pragma once

#include "Features/Scratchpad/Markdown.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <optional>

namespace quillmar {

class ScratchpadStore;

/// The scratchpad's page in the expanded island, as a model: which note it shows,
/// the title line, the preview blocks, the task ring and the two ways to go on
/// writing. The island's view draws it and calls its actions; the model keeps no
/// state of its own and is read afresh whenever the store changes.
class IslandScratchpadSection : public QObject {
    Q_OBJECT
public:
    static constexpr int kPreviewBlocks = 14;

    /// What the page shows.
    struct Content {
        /// No note, or the note's body is only blanks and line breaks.
        bool empty = true;
        QUuid note;
        QString title;
        bool pinned = false;
        /// The body's blocks without a leading heading that repeats the title, at most 14.
        QList<Markdown::Block> preview;
        /// Shown as a ring only when `total` is at least 1.
        Markdown::TaskProgress tasks;
        QDateTime updated;
        bool operator==(const Content&) const = default;
    };

    /// `dismiss` closes the island; `quickNote` and `openWindow` reach the quick-note
    /// panel and the scratchpad window (the application wires them, tests record them).
    struct Actions {
        std::function<void()> dismiss;
        std::function<void(std::optional<QUuid>)> quickNote;
        std::function<void()> openWindow;
    };

    IslandScratchpadSection(ScratchpadStore& store, Actions actions, QObject* parent = nullptr);

    Content content() const;
    /// Accessibility text of the ring: "2 of 5 tasks done".
    static QString taskLabel(const Markdown::TaskProgress& tasks);

    /// The empty state's "Quick note": a new note in the quick-note panel.
    void quickNote();
    /// The note view's "Quick note": this note in the quick-note panel.
    void quickNoteForShownNote();
    /// "Open Scratchpad" / "Open": the note shown (or the selection) in the window.
    void openScratchpad();
    /// Ticking a task box in the preview: saves the flipped line; other lines change nothing.
    void toggleTask(int line);

Q_SIGNALS:
    /// The store changed: the page draws itself again.
    void changed();

private:
    std::optional<QUuid> shownNote() const;

    QPointer<ScratchpadStore> m_store;
    Actions m_actions;
};

}  // namespace quillmar
