#include "Platform/X11/CompositorWatch.h"

#include "Platform/X11/SelectionOwnerWatch.h"

namespace quillmar::Platform {

CompositorWatch::CompositorWatch(QObject* parent)
    : QObject(parent), m_owner(new X11::SelectionOwnerWatch("_NET_WM_CM_S", this)) {
    connect(m_owner, &X11::SelectionOwnerWatch::changed, this,
            [this](unsigned long owner) { Q_EMIT changed(owner != 0); });
}

CompositorWatch::~CompositorWatch() = default;

bool CompositorWatch::composited() const { return m_owner->owner() != 0; }

}  // namespace quillmar::Platform
