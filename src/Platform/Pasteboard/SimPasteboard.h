#pragma once

#include "Platform/Pasteboard/Pasteboard.h"

#include <functional>
#include <map>

namespace quillmar::Platform {

/// The simulated pasteboard. Tests copy into it as another application would
/// (`copy`) and read what this application wrote.
class SimPasteboard : public Pasteboard {
    Q_OBJECT
public:
    qint64 changeCount() const override { return m_changeCount; }
    std::vector<PasteboardItem> items() const override { return m_items; }
    qint64 clearContents() override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;
    bool announcesChanges() const override { return m_announces; }
    std::shared_ptr<PasteboardReader> reader() const override;
    std::vector<qint64> changesSince(qint64 changeCount) const override;
    std::shared_ptr<PasteboardReader> readerAt(qint64 changeCount) const override;

    // --- the world, for tests ---

    /// Another application's copy: replaces the content in one change.
    void copy(const std::vector<PasteboardItem>& items);
    /// Another application's copy of plain text.
    void copyString(const QString& text);
    /// While false, writes are refused (as a pasteboard owned by a hung program).
    void setAcceptsWrites(bool accepts) { m_acceptsWrites = accepts; }
    /// While false, the pasteboard claims not to announce changes (readers poll),
    /// as a desktop whose clipboard tells nobody about other programs' copies.
    void setAnnouncesChanges(bool announces) { m_announces = announces; }

    /// While true, each other application's copy stays readable as it came until a reader of it
    /// is taken (as on a desktop whose clipboard is read the moment it is announced);
    /// `forgetCopy` makes one unreadable, as a copy whose program ended before it was read.
    void setKeepsEachCopy(bool keeps) { m_keepsEachCopy = keeps; }
    void forgetCopy(qint64 changeCount) { m_kept.erase(changeCount); }

    /// Runs on the reading thread before a reader answers (tests hold a read up with it).
    void setReadGate(std::function<void()> gate) { m_readGate = std::move(gate); }
    /// How many readers were made (each stands for one look at the content).
    int readerCount() const { return m_readers; }

private:
    std::function<void()> m_readGate;
    mutable int m_readers = 0;
    std::vector<PasteboardItem> m_items;
    qint64 m_changeCount = 0;
    bool m_acceptsWrites = true;
    bool m_announces = true;
    bool m_keepsEachCopy = false;
    mutable std::map<qint64, std::vector<PasteboardItem>> m_kept;
};

}  // namespace quillmar::Platform
