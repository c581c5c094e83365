#include "Features/KeepAwake/KeepAwakeClosedLid.h"

#include "Core/HUD.h"
#include "Features/KeepAwake/KeepAwake.h"
#include "Features/KeepAwake/KeepAwakePreferences.h"
#include "Features/KeepAwake/LidInhibitors.h"
#include "Platform/Displays/Displays.h"
#include "Platform/Platform.h"
#include "Platform/PowerAssertions/PowerAssertions.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

Q_LOGGING_CATEGORY(lcKeepAwake, "quillmar.keepAwake")

const QString kLidName = u"Quillmar keep awake with the lid closed"_s;

Platform::PowerAssertions& power() { return *Platform::services().powerAssertions; }

}  // namespace

KeepAwakeClosedLid::KeepAwakeClosedLid() = default;

KeepAwakeClosedLid::~KeepAwakeClosedLid() {
    disconnect(m_lidWatch);
    // The facility may already be gone at process end; the inhibitor then ended with it.
}

KeepAwakeClosedLid& KeepAwakeClosedLid::shared() {
    static KeepAwakeClosedLid instance;
    return instance;
}

KeepAwakePreferences& KeepAwakeClosedLid::prefs() const { return KeepAwakePreferences::shared(); }

bool KeepAwakeClosedLid::hasLid() { return power().lidClosed().has_value(); }

bool KeepAwakeClosedLid::sleepDisabledFlag() const {
    return prefs().store().boolValue(KeepAwakePreferences::kSleepDisabledKey).value_or(false);
}

void KeepAwakeClosedLid::setSleepDisabledFlag(bool on) {
    if (on)
        prefs().store().set(KeepAwakePreferences::kSleepDisabledKey, true);
    else
        prefs().store().remove(KeepAwakePreferences::kSleepDisabledKey);
}

void KeepAwakeClosedLid::sessionDidStart() {
    if (!prefs().closedLid.get() || !hasLid() || m_isHoldingLid) return;
    setSleepDisabledFlag(true);
    m_isHoldingLid = true;
    Q_EMIT changed();
    // The inhibitor is asked for synchronously, so a restore asked for later
    // always runs after it: the two can never race.
    QString why;
    const std::optional<uint32_t> id =
        power().create(Platform::PowerAssertions::Type::preventLidSleep, kLidName, &why);
    bool held = id.has_value();
    if (held) {
        // Verify the state reached: the login manager lists the inhibitor.
        const auto list = power().inhibitors();
        if (list && !LidInhibitors::holdsLid(*list, u"Quillmar"_s)) {
            power().release(*id);
            held = false;
            why = u"the login manager does not list the inhibitor"_s;
        }
    }
    if (!held) {
        qCWarning(lcKeepAwake) << "holding the lid failed:" << why;
        m_ruleState = RuleState::missing;
        m_isHoldingLid = false;
        setSleepDisabledFlag(false);
        Q_EMIT changed();
        HUD::show(u"Lid-closed mode needs permission"_s, u"exclamationmark.triangle"_s,
                  u"Turn it on again in Settings"_s);
        return;
    }
    m_lidAssertion = *id;
    m_ruleState = RuleState::installed;
    Q_EMIT changed();
    if (prefs().dimsWhenLidClosed.get()) {
        disconnect(m_lidWatch);
        m_lastLid = power().lidClosed();
        m_lidWatch = connect(&power(), &Platform::PowerAssertions::powerChanged, this,
                             &KeepAwakeClosedLid::lidChanged);
        if (m_lastLid.value_or(false)) dimBuiltIn();
    }
}

void KeepAwakeClosedLid::lidChanged() {
    const std::optional<bool> lid = power().lidClosed();
    if (lid == m_lastLid) return;  // the power source changed, not the lid
    m_lastLid = lid;
    if (lid.value_or(false))
        dimBuiltIn();
    else
        restoreBuiltInBrightness(0);
}

void KeepAwakeClosedLid::sessionEnded() {
    if (!m_isHoldingLid && !sleepDisabledFlag()) return;
    restoreSleep();
    restoreBuiltInBrightness(0);
}

void KeepAwakeClosedLid::releaseLid() {
    if (m_lidAssertion != 0) power().release(m_lidAssertion);
    m_lidAssertion = 0;
}

void KeepAwakeClosedLid::restoreSleep() {
    m_isHoldingLid = false;
    disconnect(m_lidWatch);
    m_lidWatch = {};
    releaseLid();
    setSleepDisabledFlag(false);
    Q_EMIT changed();
    sleepIfLidClosed(0);
}

void KeepAwakeClosedLid::sleepIfLidClosed(int attempt) {
    if (attempt > 9) return;
    if ((session && session->isActive()) || !shouldSleepNow()) return;
    if (power().sleepNow()) return;
    QPointer<KeepAwakeClosedLid> self(this);
    QTimer::singleShot(500, this, [self, attempt] {
        if (self) self->sleepIfLidClosed(attempt + 1);
    });
}

bool KeepAwakeClosedLid::shouldSleepNow() const {
    if (!power().lidClosed().value_or(false)) return false;
    const auto list = power().inhibitors();
    if (!list) return true;
    return !LidInhibitors::blocksSleep(*list, uint32_t(QCoreApplication::applicationPid()));
}

std::optional<uint32_t> KeepAwakeClosedLid::builtInDisplay() {
    for (const auto& d : Platform::services().displays->displays())
        if (d.isBuiltIn) return d.id;
    return std::nullopt;
}

void KeepAwakeClosedLid::dimBuiltIn() {
    if (!m_isHoldingLid || !prefs().dimsWhenLidClosed.get() || m_dimmedBuiltIn) return;
    const auto id = builtInDisplay();
    if (!id) return;
    auto& displays = *Platform::services().displays;
    const std::optional<double> level = displays.systemBrightness(*id);
    if (!level || *level <= 0) return;
    prefs().store().set(KeepAwakePreferences::kSavedBrightnessKey, *level);
    m_dimmedBuiltIn = true;
    displays.setSystemBrightness(*id, 0.0);
}

void KeepAwakeClosedLid::restoreBuiltInBrightness(int attempt) {
    const std::optional<double> saved = prefs().savedLidBrightness();
    if (!saved) {
        m_dimmedBuiltIn = false;
        return;
    }
    const auto id = builtInDisplay();
    if (!id) return;  // kept for a later call
    if (Platform::services().displays->setSystemBrightness(*id, std::clamp(*saved, 0.0, 1.0))) {
        prefs().store().remove(KeepAwakePreferences::kSavedBrightnessKey);
        m_dimmedBuiltIn = false;
        return;
    }
    if (attempt > 3) return;
    QPointer<KeepAwakeClosedLid> self(this);
    QTimer::singleShot(500, this, [self, attempt] {
        if (self) self->restoreBuiltInBrightness(attempt + 1);
    });
}

void KeepAwakeClosedLid::restoreBuiltInBrightnessNow() {
    const std::optional<double> saved = prefs().savedLidBrightness();
    const auto id = builtInDisplay();
    if (!saved || !id) return;
    if (Platform::services().displays->setSystemBrightness(*id, std::clamp(*saved, 0.0, 1.0)))
        prefs().store().remove(KeepAwakePreferences::kSavedBrightnessKey);
}

bool KeepAwakeClosedLid::verifyRule() {
    bool ok = m_isHoldingLid && m_lidAssertion != 0;
    if (!ok) {
        // Take the inhibitor and give it back at once: this never changes whether the system may sleep.
        if (const auto id = power().create(Platform::PowerAssertions::Type::preventLidSleep, kLidName)) {
            power().release(*id);
            ok = true;
        }
    }
    m_ruleState = ok ? RuleState::installed : RuleState::missing;
    Q_EMIT changed();
    return ok;
}

bool KeepAwakeClosedLid::enable() {
    if (m_isWorking) return false;
    m_isWorking = true;
    m_lastError.reset();
    Q_EMIT changed();
    const bool ok = verifyRule();
    if (ok) {
        prefs().closedLid.set(true);
        if (session && session->isActive()) sessionDidStart();
    } else {
        m_lastError = kPermissionError;
        prefs().closedLid.set(false);
    }
    m_isWorking = false;
    Q_EMIT changed();
    return ok;
}

void KeepAwakeClosedLid::switchOff() {
    prefs().closedLid.set(false);
    if (m_isHoldingLid || sleepDisabledFlag()) restoreSleep();
    restoreBuiltInBrightness(0);
}

void KeepAwakeClosedLid::recoverAtLaunch() {
    if (prefs().savedLidBrightness() && !power().lidClosed().value_or(false)) restoreBuiltInBrightness(0);
    // A previous run that ended while holding the lid left the flag set; its
    // inhibitor ended with the process, so sleep is already back.
    if (sleepDisabledFlag()) setSleepDisabledFlag(false);
    if (prefs().closedLid.get()) verifyRule();
}

void KeepAwakeClosedLid::shutdown() {
    restoreBuiltInBrightnessNow();
    if (!m_isHoldingLid && !sleepDisabledFlag()) return;
    m_isHoldingLid = false;
    disconnect(m_lidWatch);
    releaseLid();
    setSleepDisabledFlag(false);
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!shouldSleepNow() || power().sleepNow()) break;
        QThread::msleep(500);
    }
}

}  // namespace quillmar
