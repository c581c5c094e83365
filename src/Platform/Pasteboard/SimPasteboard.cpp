#include "Platform/Pasteboard/SimPasteboard.h"

namespace quillmar::Platform {
namespace {

class GatedReader : public SnapshotPasteboardReader {
public:
    GatedReader(std::vector<PasteboardItem> items, std::function<void()> gate)
        : SnapshotPasteboardReader(std::move(items)), m_gate(std::move(gate)) {}
    QStringList types() override {
        if (m_gate) m_gate();
        return SnapshotPasteboardReader::types();
    }

private:
    std::function<void()> m_gate;
};

}  // namespace

std::shared_ptr<PasteboardReader> SimPasteboard::reader() const {
    ++m_readers;
    return std::make_shared<GatedReader>(m_items, m_readGate);
}

std::vector<qint64> SimPasteboard::changesSince(qint64 changeCount) const {
    std::vector<qint64> out;
    for (auto it = m_kept.upper_bound(changeCount); it != m_kept.end(); ++it) out.push_back(it->first);
    return out;
}

std::shared_ptr<PasteboardReader> SimPasteboard::readerAt(qint64 changeCount) const {
    const auto it = m_kept.find(changeCount);
    if (it == m_kept.end()) return Pasteboard::readerAt(changeCount);
    ++m_readers;
    auto reader = std::make_shared<GatedReader>(it->second, m_readGate);
    m_kept.erase(m_kept.begin(), std::next(it));
    return reader;
}

qint64 SimPasteboard::clearContents() {
    m_items.clear();
    ++m_changeCount;
    Q_EMIT changed();
    return m_changeCount;
}

bool SimPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    if (!m_acceptsWrites) return false;
    m_items.insert(m_items.end(), items.begin(), items.end());
    ++m_changeCount;
    Q_EMIT changed();
    return true;
}

void SimPasteboard::copy(const std::vector<PasteboardItem>& items) {
    m_items = items;
    ++m_changeCount;
    if (m_keepsEachCopy) m_kept[m_changeCount] = items;
    Q_EMIT changed();
}

void SimPasteboard::copyString(const QString& text) { copy({PasteboardItem{{stringType, text.toUtf8()}}}); }

}  // namespace quillmar::Platform
