#pragma once

#include "Platform/Events/ClickMonitor.h"

#include <memory>

union _XEvent;

namespace quillmar::Platform {
namespace X11 {
class Connection;
}

/// Button presses on an X11 desktop from the input extension's raw events, which
/// reach every client that asks without taking the press from anyone. It keeps a
/// connection of its own, so that selecting raw events never changes what other
/// facilities read. Main thread.
class HostClickMonitor : public ClickMonitor {
public:
    /// Null without an X display or without version 2.1 of the input extension.
    static std::shared_ptr<HostClickMonitor> open();
    ~HostClickMonitor() override;

    bool isAvailable() const override { return true; }

protected:
    void watch(bool on) override;
    void catchUp() override;

private:
    HostClickMonitor(std::shared_ptr<X11::Connection> connection, int xiOpcode);
    void select(bool on);
    void handle(const _XEvent& event);

    std::shared_ptr<X11::Connection> m_connection;
    int m_xiOpcode;
    int m_handlerId = 0;
    bool m_watching = false;
};

}  // namespace quillmar::Platform
