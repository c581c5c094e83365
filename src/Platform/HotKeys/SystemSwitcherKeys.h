#pragma once

#include "Platform/HotKeys/KeyboardGrab.h"

#include <QString>
#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace quillmar::Platform {

/// The desktop's own application-switcher shortcuts (next and previous
/// application, next and previous window), which would otherwise catch the
/// switcher's trigger first. Main thread.
class SystemSwitcherKeys {
public:
    virtual ~SystemSwitcherKeys() = default;
    /// Whether the shortcuts can be read and changed here.
    virtual bool isAvailable() const = 0;
    /// Why not, in one sentence; empty while they can.
    virtual QString unavailableReason() const { return {}; }
    /// Takes `chords` away from the desktop's switcher: bindings equal to one of them
    /// are removed, bindings to other chords stay. What was taken is remembered, also
    /// by a guard that puts it back should this process end without doing so.
    /// False when nothing could be changed.
    virtual bool takeOver(const std::vector<KeyChord>& chords) = 0;
    /// Puts back every binding taken.
    virtual void giveBack() = 0;
    /// Whether bindings are taken now.
    virtual bool isTakenOver() const = 0;
};

/// The desktop's switcher on the simulated machine: named shortcuts with chord lists.
class SimSystemSwitcherKeys : public SystemSwitcherKeys {
public:
    bool available = true;
    std::map<QString, std::vector<KeyChord>> bindings{
        {QStringLiteral("switch-applications"), {{48, EventFlags::command}, {48, EventFlags::option}}},
        {QStringLiteral("switch-applications-backward"),
         {{48, EventFlags::command | EventFlags::shift}, {48, EventFlags::option | EventFlags::shift}}},
    };

    bool isAvailable() const override { return available; }
    QString unavailableReason() const override {
        return available
                   ? QString()
                   : QStringLiteral("This desktop does not let other programs change its switcher keys.");
    }
    bool takeOver(const std::vector<KeyChord>& chords) override {
        if (!available) return false;
        for (auto& [name, list] : bindings) {
            std::vector<KeyChord> kept;
            for (const KeyChord& c : list)
                if (std::find(chords.begin(), chords.end(), c) == chords.end())
                    kept.push_back(c);
                else
                    m_taken[name].push_back(c);
            list = std::move(kept);
        }
        return true;
    }
    void giveBack() override {
        for (auto& [name, list] : m_taken)
            bindings[name].insert(bindings[name].end(), list.begin(), list.end());
        m_taken.clear();
    }
    bool isTakenOver() const override { return !m_taken.empty(); }

private:
    std::map<QString, std::vector<KeyChord>> m_taken;
};

}  // namespace quillmar::Platform
