#include "Features/KeepAwake/KeepAwake.h"

#include "Core/DefaultsStore.h"
#include "Core/Format.h"
#include "Core/HUD.h"
#include "Features/KeepAwake/KeepAwakePreferences.h"
#include "Platform/Platform.h"
#include "Platform/PowerAssertions/PowerAssertions.h"

namespace quillmar {

const std::vector<KeepAwake::Duration>& KeepAwake::Duration::presets() {
    static const std::vector<Duration> list{forMinutes(15),  forMinutes(30),  forMinutes(60),
                                            forMinutes(120), forMinutes(300), indefinitely()};
    return list;
}

QString KeepAwake::Duration::title() const {
    if (!minutes) return QStringLiteral("Until turned off");
    const int m = *minutes;
    if (m < 60) return QString::number(m) + QStringLiteral(" minutes");
    if (m == 60) return QStringLiteral("1 hour");
    return QString::number(m / 60) + QStringLiteral(" hours");
}

QString KeepAwake::statusText() const {
    if (!m_isActive) return QStringLiteral("Off");
    if (m_endsAt) return Format::countdown(m_remaining) + QStringLiteral(" left");
    return QStringLiteral("On");
}

KeepAwake::KeepAwake() {
    keepDisplayAwake = [] {
        return DefaultsStore::standard().boolValue(QStringLiteral("keepAwake.display")).value_or(true);
    };
    clickMinutes = [] { return KeepAwakePreferences::shared().clickMinutes.get(); };
    m_tick.setInterval(1000);
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, [this] { updateRemaining(); });
}

KeepAwake::~KeepAwake() {
    if (m_assertionID != 0) Platform::services().powerAssertions->release(m_assertionID);
}

bool KeepAwake::createAssertion() {
    using Type = Platform::PowerAssertions::Type;
    const Type type =
        keepDisplayAwake() ? Type::preventUserIdleDisplaySleep : Type::preventUserIdleSystemSleep;
    auto& assertions = *Platform::services().powerAssertions;
    const std::optional<uint32_t> id = assertions.create(type, QStringLiteral("Quillmar keep awake"));
    if (!id) return false;
    // The old assertion goes only once the new one exists, so there is no gap.
    if (m_assertionID != 0) assertions.release(m_assertionID);
    m_assertionID = *id;
    return true;
}

void KeepAwake::start(Duration duration) {
    if (!createAssertion()) {
        HUD::show(QStringLiteral("Couldn't keep awake"), QStringLiteral("exclamationmark.triangle"),
                  QStringLiteral("The system refused to stay awake"));
        return;
    }
    m_isActive = true;
    if (duration.minutes)
        m_endsAt = now().addSecs(qint64(*duration.minutes) * 60);
    else
        m_endsAt.reset();
    startTicking();
    Q_EMIT changed();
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
    Q_EMIT changed();
    if (m_remaining <= 0) {
        end();
        HUD::show(QStringLiteral("Keep awake ended"), QStringLiteral("cup.and.saucer"));
    }
}

void KeepAwake::end() {
    if (m_assertionID != 0) Platform::services().powerAssertions->release(m_assertionID);
    m_assertionID = 0;
    m_isActive = false;
    m_endsAt.reset();
    m_remaining = 0;
    m_tick.stop();
    Q_EMIT changed();
}

void KeepAwake::stop() {
    if (m_isActive) {
        end();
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

}  // namespace quillmar
