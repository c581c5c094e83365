#include "Features/KeepAwake/KeepAwake.h"

#include "Core/DefaultsStore.h"
#include "Core/Format.h"
#include "Core/HUD.h"
#include "Features/KeepAwake/KeepAwakeAutomation.h"
#include "Features/KeepAwake/KeepAwakeClosedLid.h"
#include "Features/KeepAwake/KeepAwakePreferences.h"
#include "Platform/Platform.h"
#include "Platform/PowerAssertions/PowerAssertions.h"

using namespace Qt::StringLiterals;

namespace quillmar {

const std::vector<KeepAwake::Duration>& KeepAwake::Duration::presets() {
    static const std::vector<Duration> list{forMinutes(15),  forMinutes(30),  forMinutes(60),
                                            forMinutes(120), forMinutes(300), indefinitely()};
    return list;
}

QString KeepAwake::Duration::title() const {
    if (!minutes) return u"Until turned off"_s;
    const int m = *minutes;
    if (m < 60) return QString::number(m) + u" minutes"_s;
    if (m == 60) return u"1 hour"_s;
    return QString::number(m / 60) + u" hours"_s;
}

QString KeepAwake::Duration::id() const {
    return minutes ? u"m"_s + QString::number(*minutes) : u"forever"_s;
}

QString KeepAwake::statusText() const {
    if (!m_isActive) return u"Off"_s;
    if (!m_endsAt) {
        if (m_origin && m_origin->kind == Origin::Kind::rules && !m_origin->reason.isEmpty())
            return m_origin->reason.left(1).toUpper() + m_origin->reason.mid(1);
        return u"On"_s;
    }
    return Format::countdown(m_remaining) + u" left"_s;
}

QString KeepAwake::reason() const {
    if (!m_isActive) return {};
    if (m_origin && m_origin->kind == Origin::Kind::rules) return u"Because "_s + m_origin->reason;
    if (!m_endsAt) return u"Until you turn it off"_s;
    return u"For "_s + Format::countdown(m_remaining) + u" more"_s;
}

KeepAwake::KeepAwake() {
    keepDisplayAwake = [] {
        return DefaultsStore::standard().boolValue(u"keepAwake.display"_s).value_or(true);
    };
    clickMinutes = [] { return KeepAwakePreferences::shared().clickMinutes.get(); };
    m_tick.setInterval(1000);
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, [this] { updateRemaining(); });
}

KeepAwake::~KeepAwake() {
    if (m_assertionID != 0) Platform::services().powerAssertions->release(m_assertionID);
}

void KeepAwake::setAutomation(KeepAwakeAutomation* automation) { m_automation = automation; }

QString KeepAwake::displayStaysOnReason() {
    QStringList names;
    for (const Platform::KeepAwakeMechanism& m :
         Platform::services().powerAssertions->keepAwakeMechanisms()) {
        if (!m.available) continue;
        if (!m.displayOnly) return {};
        names << m.name;
    }
    if (names.isEmpty()) return {};
    const QString last = names.takeLast();
    const bool one = names.isEmpty();
    return u"On this desktop only "_s + (one ? last : names.join(u", "_s) + u" and "_s + last) +
           (one ? u" keeps it awake, and it keeps"_s : u" keep it awake, and they keep"_s) +
           u" the screen on too."_s;
}

bool KeepAwake::createAssertion(QString* why) {
    using Type = Platform::PowerAssertions::Type;
    // Where only the display's ways hold, asking for the system alone would hold nothing.
    const bool display = keepDisplayAwake() || !displayStaysOnReason().isEmpty();
    const Type type = display ? Type::preventUserIdleDisplaySleep : Type::preventUserIdleSystemSleep;
    auto& assertions = *Platform::services().powerAssertions;
    const std::optional<uint32_t> id = assertions.create(type, u"Quillmar keep awake"_s, why);
    if (!id) return false;
    // The old assertion goes only once the new one exists, so there is no gap.
    if (m_assertionID != 0) assertions.release(m_assertionID);
    m_assertionID = *id;
    return true;
}

void KeepAwake::start(Duration duration) {
    const bool wasActive = m_isActive;
    QString why;
    if (!createAssertion(&why)) {
        // A user's request that the system refuses is never shown as on, and says what refused.
        HUD::show(u"Couldn't keep awake"_s, u"exclamationmark.triangle"_s,
                  why.isEmpty() ? u"The system refused to stay awake"_s : why);
        return;
    }
    m_isActive = true;
    m_origin = Origin::manual();
    if (duration.minutes)
        m_endsAt = now().addSecs(qint64(*duration.minutes) * 60);
    else
        m_endsAt.reset();
    startTicking();
    Q_EMIT changed();
    if (!wasActive) KeepAwakeClosedLid::shared().sessionDidStart();
}

void KeepAwake::startTicking() {
    m_tick.stop();
    updateRemaining();
    if (m_endsAt && m_isActive) m_tick.start();
}

void KeepAwake::updateRemaining() {
    if (!m_endsAt) {
        m_remaining = 0;
        return;
    }
    m_remaining = now().msecsTo(*m_endsAt) / 1000.0;
    if (m_remaining > 0) {
        Q_EMIT changed();
        return;
    }
    const std::optional<QString> rulesReason = m_automation ? m_automation->currentReason() : std::nullopt;
    if (rulesReason) {
        // The rules hold: the session continues under them without a gap.
        m_endsAt.reset();
        m_remaining = 0;
        m_origin = Origin::rules(*rulesReason);
        m_tick.stop();
        Q_EMIT changed();
        HUD::show(u"Still keeping your computer awake"_s, u"cup.and.heat.waves.fill"_s,
                  u"Because "_s + *rulesReason);
        return;
    }
    end();
    HUD::show(u"Keep awake ended"_s, u"cup.and.saucer"_s);
}

void KeepAwake::end() {
    if (m_assertionID != 0) Platform::services().powerAssertions->release(m_assertionID);
    m_assertionID = 0;
    m_isActive = false;
    m_endsAt.reset();
    m_remaining = 0;
    m_origin.reset();
    m_tick.stop();
    Q_EMIT changed();
    KeepAwakeClosedLid::shared().sessionEnded();
}

void KeepAwake::stop() {
    if (m_isActive) {
        end();
        if (m_automation) m_automation->userStopped();
        return;
    }
    if (m_assertionID != 0) Platform::services().powerAssertions->release(m_assertionID);
    m_assertionID = 0;
}

void KeepAwake::toggle() {
    if (m_isActive) {
        stop();
        return;
    }
    const int minutes = clickMinutes();
    start(minutes >= 1 ? Duration::forMinutes(minutes) : Duration::indefinitely());
}

void KeepAwake::startAutomatic(const QString& reason) {
    if (m_isActive) {
        if (m_origin && m_origin->kind == Origin::Kind::rules && m_origin->reason != reason) {
            m_origin = Origin::rules(reason);
            Q_EMIT changed();
        }
        return;
    }
    if (!createAssertion()) return;  // the next evaluation tries again
    m_isActive = true;
    m_origin = Origin::rules(reason);
    m_endsAt.reset();
    m_remaining = 0;
    m_tick.stop();
    Q_EMIT changed();
    KeepAwakeClosedLid::shared().sessionDidStart();
}

}  // namespace quillmar
