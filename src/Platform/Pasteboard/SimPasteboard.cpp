#include "Platform/Pasteboard/SimPasteboard.h"

namespace quillmar::Platform {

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
