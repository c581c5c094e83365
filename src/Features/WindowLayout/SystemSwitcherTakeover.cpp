#include "Features/WindowLayout/SystemSwitcherTakeover.h"

#include "Core/DefaultsStore.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/HotKeys/SystemSwitcherKeys.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

using namespace Qt::StringLiterals;

namespace quillmar {

SystemSwitcherTakeover::SystemSwitcherTakeover() {
    m_timer.setInterval(kRecheckMs);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    // A run that ended with the chord taken gives it back before anything else.
    if (DefaultsStore::standard().boolValue(QString::fromLatin1(kOffKey)).value_or(false))
        setSystemSwitcher(true);
}

SystemSwitcherTakeover::~SystemSwitcherTakeover() { disconnect(m_observer); }

bool SystemSwitcherTakeover::decision() const {
    // Linux has no secure keyboard entry that hides keys from the grab.
    return m_wanted && !m_chords.empty() && Platform::services().accessibility->isProcessTrusted();
}

void SystemSwitcherTakeover::update(bool wanted, std::vector<Platform::KeyChord> chords) {
    m_wanted = wanted;
    if (chords != m_chords && m_applied) setSystemSwitcher(true);  // another trigger: give the old one back
    m_chords = std::move(chords);
    if (decision() != m_applied) setSystemSwitcher(!decision());
    if (!wanted) {
        m_timer.stop();
        disconnect(m_observer);
        m_observing = false;
        return;
    }
    if (!m_observing) {
        m_observer = connect(Platform::services().workspace.get(),
                             &Platform::Workspace::didActivateApplication, this, [this] { tick(); });
        m_observing = true;
    }
    rearm();
}

void SystemSwitcherTakeover::tick() {
    if (decision() != m_applied) setSystemSwitcher(!decision());
    if (onTick) onTick();
    rearm();
}

void SystemSwitcherTakeover::rearm() {
    const bool untrusted = !m_chords.empty() && !Platform::services().accessibility->isProcessTrusted();
    const bool waiting = m_wanted && (untrusted || (retryPending && retryPending()));
    if (waiting && !m_timer.isActive()) m_timer.start();
    if (!waiting) m_timer.stop();
}

void SystemSwitcherTakeover::setSystemSwitcher(bool enabled) {
    const auto& keys = Platform::services().systemSwitcherKeys;
    auto& defaults = DefaultsStore::standard();
    if (!keys->isAvailable()) {
        m_applied = false;
        defaults.remove(QString::fromLatin1(kOffKey));
        return;
    }
    if (enabled) {
        keys->giveBack();
        m_applied = false;
        m_appliedChords.clear();
        defaults.remove(QString::fromLatin1(kOffKey));
        return;
    }
    defaults.set(QString::fromLatin1(kOffKey), true);
    keys->takeOver(m_chords);
    m_appliedChords = m_chords;
    m_applied = true;
}

}  // namespace quillmar
