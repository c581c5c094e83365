#pragma once

#include "Features/Scratchpad/IslandScratchpadSection.h"

#include <QWidget>

class QLabel;

namespace quillmar {

class IslandTaskRing;
class MarkdownPreviewView;

/// The scratchpad's page in the expanded island: the empty state, or the shown
/// note's title, a fading preview whose task boxes can be ticked, its task ring,
/// when it changed, and the ways to go on writing. Redraws whenever the store changes.
class IslandScratchpadPage : public QWidget {
    Q_OBJECT
public:
    IslandScratchpadPage(ScratchpadStore& store, IslandScratchpadSection::Actions actions,
                         QWidget* parent = nullptr);

    const IslandScratchpadSection& model() const { return m_model; }
    bool showsNote() const;
    MarkdownPreviewView* preview() const { return m_preview; }

private:
    void refresh();

    IslandScratchpadSection m_model;
    QWidget* m_empty = nullptr;
    QWidget* m_note = nullptr;
    QLabel* m_pin = nullptr;
    QLabel* m_title = nullptr;
    MarkdownPreviewView* m_preview = nullptr;
    IslandTaskRing* m_ring = nullptr;
    QLabel* m_updated = nullptr;
};

}  // namespace quillmar
