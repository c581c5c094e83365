#pragma once

#include "Platform/Wayland/WaylandToplevels.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace quillmar::test {

/// A Wayland compositor's window list as a test arranges it; the requests it was sent, in order.
class ArrangedToplevels : public Platform::WaylandToplevels {
public:
    using Toplevel = Platform::WaylandToplevels::Toplevel;

    void set(std::vector<Toplevel> list) { setToplevels(std::move(list)); }
    bool activate(uint64_t id) override { return record(QStringLiteral("activate %1").arg(id), id); }
    bool setMinimized(uint64_t id, bool on) override {
        return record((on ? QStringLiteral("minimize %1") : QStringLiteral("restore %1")).arg(id), id);
    }
    bool close(uint64_t id) override { return record(QStringLiteral("close %1").arg(id), id); }
    bool isConnected() const override { return connected; }

    static Toplevel window(uint64_t id, const QString& appId, const QString& title, bool activated = false,
                           bool minimized = false) {
        Toplevel t;
        t.id = id;
        t.appId = appId;
        t.title = title;
        t.activated = activated;
        t.minimized = minimized;
        return t;
    }

    QStringList requests;
    bool connected = true;

private:
    bool record(const QString& request, uint64_t id) {
        requests << request;
        return std::ranges::any_of(toplevels(), [&](const Toplevel& t) { return t.id == id; });
    }
};

}  // namespace quillmar::test
