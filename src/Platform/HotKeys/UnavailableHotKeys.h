#pragma once

#include "Platform/HotKeys/HotKeys.h"

namespace quillmar::Platform {

/// Hot keys where the session gives none: every registration is refused, and the
/// reason says why.
class UnavailableHotKeys : public HotKeys {
public:
    explicit UnavailableHotKeys(QString reason) : m_reason(std::move(reason)) {}

    bool isAvailable() const override { return false; }
    QString unavailableReason() const override { return m_reason; }
    std::optional<Ref> registerHotKey(uint32_t, uint32_t, HotKeyID) override { return std::nullopt; }
    void unregisterHotKey(Ref) override {}

private:
    QString m_reason;
};

}  // namespace quillmar::Platform
