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
    Q_EMIT changed();
}

void SimPasteboard::copyString(const QString& text) { copy({PasteboardItem{{stringType, text.toUtf8()}}}); }

}  // namespace quillmar::Platform
