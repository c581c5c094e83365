#include "Features/Tools/Cleaning/CleaningMode.h"

#include "Core/HUD.h"
#include "Features/Tools/Cleaning/CleaningOverlay.h"
#include "Features/Tools/ToolsSettings.h"
#include "Platform/InputLock/InputLock.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

Platform::InputLock& input() { return *Platform::services().inputLock; }

}  // namespace

CleaningMode::CleaningMode() : m_overlay(std::make_unique<CleaningOverlay>(*this)) {
    m_clock.start();
    uptime = [this] { return m_clock.elapsed() / 1000.0; };
    m_ticker.setInterval(50);
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &CleaningMode::tick);
}

CleaningMode::~CleaningMode() {
    if (m_phase != Phase::off) input().unlock();
}

CleaningMode& CleaningMode::shared() {
    static CleaningMode instance;
    return instance;
}

void CleaningMode::setPhase(Phase phase) {
    m_phase = phase;
    m_phaseStart = uptime();
    Q_EMIT changed();
}

void CleaningMode::start() {
    if (m_phase != Phase::off) return;
    if (featureEnabled && !featureEnabled()) return;
    const QString unavailable = input().unavailableReason();
    if (!unavailable.isEmpty()) {
        HUD::show(u"Couldn't lock the keyboard"_s, u"exclamationmark.triangle"_s, unavailable);
        return;
    }
    ToolsSettings& settings = ToolsSettings::shared();
    m_combo = settings.cleaningCombo();
    m_locksPointer = settings.cleaningLocksPointer.get();
    m_holdStart.reset();
    m_holdProgress = 0;
    m_endsAt = now().addSecs(settings.cleaningLimit.get());
    setPhase(Phase::preparing);
    if (showsOverlay) m_overlay->show(settings.cleaningStyle());
    watchSession(true);
    m_ticker.start();
}

void CleaningMode::watchSession(bool on) {
    for (const QMetaObject::Connection& c : m_sessionWatchers) disconnect(c);
    m_sessionWatchers.clear();
    const auto& workspace = Platform::services().workspace;
    if (!on || !workspace) return;
    // The grab must not outlive the user's presence: locking, sleeping or switching
    // users ends it, so nobody comes back to a keyboard that types nothing.
    using W = Platform::Workspace;
    const auto end = [this] { finish(EndReason::sessionChanged); };
    for (auto signal : {&W::willSleep, &W::screensDidSleep, &W::screenDidLock, &W::sessionDidResignActive})
        m_sessionWatchers.append(connect(workspace.get(), signal, this, end));
}

void CleaningMode::tick() {
    const double t = uptime();
    switch (m_phase) {
        case Phase::off: m_ticker.stop(); return;
        case Phase::preparing:
            // The keys that started the lock (a shortcut) must be up first, or 1.5 s pass.
            if (input().keysDown().empty() || t - m_phaseStart > 1.5) engage();
            return;
        case Phase::locked:
            if (m_endsAt && now() >= *m_endsAt) {
                finish(EndReason::timeUp);
                return;
            }
            if (!healthy()) return;
            updateHold(t);
            return;
        case Phase::releasing:
            if (!healthy()) return;
            if (!unlockKeysDown() && (!m_locksPointer || !input().pointerButtonDown()))
                finish(EndReason::unlocked);
            else if (t - m_phaseStart > 5)
                finish(EndReason::unlocked);
            return;
    }
}

bool CleaningMode::healthy() {
    if (input().isLocked()) return true;
    finish(EndReason::tapLost);
    return false;
}

bool CleaningMode::unlockKeysDown() {
    const auto down = input().keysDown();
    const auto keys = m_combo.allKeys();
    return std::any_of(keys.begin(), keys.end(), [&](uint16_t k) { return down.count(k) > 0; });
}

void CleaningMode::engage() {
    if (m_phase != Phase::preparing) return;
    if (const auto why = input().lock(m_locksPointer)) {
        // Another program holds a grab: the overlay must not stay up over a live keyboard.
        finish(EndReason::failedToStart);
        HUD::show(u"Couldn't lock the keyboard"_s, u"exclamationmark.triangle"_s, *why);
        return;
    }
    setPhase(Phase::locked);
}

void CleaningMode::updateHold(double t) {
    const auto down = input().keysDown();
    bool held = !m_combo.groups.empty();
    for (const auto& group : m_combo.groups)
        if (std::none_of(group.begin(), group.end(), [&](uint16_t k) { return down.count(k) > 0; }))
            held = false;
    if (!held) {
        if (m_holdStart) {
            m_holdStart.reset();
            m_holdProgress = 0;
            Q_EMIT changed();
        }
        return;
    }
    if (!m_holdStart) m_holdStart = t;
    const double p = std::min((t - *m_holdStart) / kHoldSeconds, 1.0);
    if (std::abs(p - m_holdProgress) > 0.01) {
        m_holdProgress = p;
        Q_EMIT changed();
    }
    if (p >= 1) end(EndReason::unlocked);
}

void CleaningMode::end(EndReason reason) {
    if (m_phase == Phase::off) return;
    if (reason != EndReason::unlocked || m_phase == Phase::preparing) {
        finish(reason);
        return;
    }
    if (m_phase == Phase::releasing) return;
    // Keys still down would reach the program underneath once the grab goes: wait for them.
    if (unlockKeysDown() || (m_locksPointer && input().pointerButtonDown())) {
        m_holdProgress = 1;
        setPhase(Phase::releasing);
        return;
    }
    finish(EndReason::unlocked);
}

void CleaningMode::finish(EndReason reason) {
    if (m_phase == Phase::off) return;
    input().unlock();
    watchSession(false);
    m_ticker.stop();
    m_overlay->hide();
    m_phase = Phase::off;
    m_endsAt.reset();
    m_holdProgress = 0;
    m_holdStart.reset();
    Q_EMIT changed();
    switch (reason) {
        case EndReason::unlocked: HUD::show(u"Keyboard unlocked"_s, u"keyboard"_s); break;
        case EndReason::timeUp: HUD::show(u"Cleaning mode ended"_s, u"timer"_s, u"Time's up"_s); break;
        case EndReason::tapLost:
        case EndReason::permissionLost:
            HUD::show(u"Cleaning mode ended"_s, u"keyboard"_s, u"The system stopped the keyboard lock"_s);
            break;
        case EndReason::failedToStart:
        case EndReason::sessionChanged:
        case EndReason::featureOff:
        case EndReason::quit: break;
    }
}

}  // namespace quillmar
