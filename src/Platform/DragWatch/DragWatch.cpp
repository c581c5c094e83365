#include "Platform/DragWatch/DragWatch.h"

#include <vector>

namespace quillmar::Platform {

int DragWatchMonitors::add(DragWatch::Kinds kinds, DragWatch::Handler handler) {
    const int id = m_next++;
    m_entries[id] = Entry{std::move(kinds), std::move(handler)};
    return id;
}

void DragWatchMonitors::remove(int id) { m_entries.erase(id); }

DragWatch::Kinds DragWatchMonitors::wanted() const {
    DragWatch::Kinds all;
    for (const auto& [id, entry] : m_entries) all.insert(entry.kinds.begin(), entry.kinds.end());
    return all;
}

void DragWatchMonitors::deliver(const PointerEvent& event) {
    std::vector<int> ids;
    for (const auto& [id, entry] : m_entries)
        if (entry.kinds.count(event.kind)) ids.push_back(id);
    for (int id : ids) {
        auto it = m_entries.find(id);
        if (it == m_entries.end()) continue;
        DragWatch::Handler handler = it->second.handler;  // a handler may remove itself
        if (handler) handler(event);
    }
}

void SimDragWatch::press(QPoint at) {
    m_pointer = at;
    m_leftDown = true;
    m_monitors.deliver({PointerEvent::Kind::leftDown, at});
}

void SimDragWatch::moveTo(QPoint at) {
    m_pointer = at;
    m_monitors.deliver({m_leftDown ? PointerEvent::Kind::leftDragged : PointerEvent::Kind::moved, at});
}

void SimDragWatch::release(QPoint at) {
    m_pointer = at;
    m_leftDown = false;
    m_monitors.deliver({PointerEvent::Kind::leftUp, at});
}

void SimDragWatch::rightPress(QPoint at) {
    m_pointer = at;
    m_monitors.deliver({PointerEvent::Kind::rightDown, at});
}

}  // namespace quillmar::Platform
