#include "Features/Input/System/Multitouch.h"

#include "Features/Input/Logic/InputBasics.h"
#include "Features/Input/System/InputActions.h"
#include "Platform/Input/InputHardware.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

namespace quillmar {

Multitouch::Multitouch(InputActions* actions) : m_actions(actions) {
    m_lastDragCheck = QDateTime::fromSecsSinceEpoch(0);
    m_rebuild.setSingleShot(true);
    m_rebuild.setInterval(500);
    connect(&m_rebuild, &QTimer::timeout, this, [this] {
        if (!m_running) return;
        stop();
        start();
    });
}

Multitouch::~Multitouch() {
    unwatch();
    if (m_running) stop();
}

bool Multitouch::isAvailable() const { return Platform::services().touchDevices->isAvailable(); }

bool Multitouch::threeFingerDragIsOn() { return Platform::services().touchDevices->threeFingerDrag(); }

void Multitouch::setTrackpads(int count) {
    if (count == m_trackpads) return;
    m_trackpads = count;
    Q_EMIT changed();
}

void Multitouch::refreshThreeFingerDrag(bool force) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!force && m_lastDragCheck.msecsTo(now) <= 2000) return;
    m_lastDragCheck = now;
    const bool on = threeFingerDragIsOn();
    TouchState::shared().withLock([on](TouchState::State& s) { s.settings.threeFingerDrag = on; });
}

void Multitouch::setEnabled(bool on, bool tap) {
    refreshThreeFingerDrag(on && !m_running);
    TouchState::shared().withLock([on, tap](TouchState::State& s) { s.settings.tapEnabled = tap && on; });
    if (!isAvailable() || on == m_running) return;
    if (on) {
        start();
        watch();
    } else {
        unwatch();
        stop();
    }
}

void Multitouch::start() {
    InputActions* actions = m_actions;
    const auto count = Platform::services().touchDevices->start(
        [actions](uint64_t device, const Platform::TouchContact* contacts, int n) {
            if (TouchState::shared().record(device, contacts, n) && actions) actions->postMiddleClick();
        });
    if (!count) {
        setTrackpads(0);
        return;
    }
    setTrackpads(*count);
    if (!m_running) {
        m_running = true;
        Q_EMIT changed();
    }
}

void Multitouch::stop() {
    Platform::services().touchDevices->stop();
    const bool was = m_running;
    m_running = false;
    TouchState::shared().withLock([](TouchState::State& s) {
        s.devices = {};
        s.recognizer.start = 0;
    });
    if (was) Q_EMIT changed();
}

void Multitouch::watch() {
    if (m_watching) return;
    m_watching = true;
    auto* workspace = Platform::services().workspace.get();
    m_observers.push_back(connect(workspace, &Platform::Workspace::didWake, this, [this] {
        m_lastDragCheck = QDateTime::currentDateTimeUtc();
        const bool on = threeFingerDragIsOn();
        TouchState::shared().withLock([on](TouchState::State& s) { s.settings.threeFingerDrag = on; });
        scheduleRebuild();
    }));
    auto* touch = Platform::services().touchDevices.get();
    m_observers.push_back(
        connect(touch, &Platform::TouchDevices::devicesChanged, this, [this] { scheduleRebuild(); }));
    touch->watch(true);
}

void Multitouch::unwatch() {
    if (!m_watching) return;
    m_watching = false;
    for (const auto& c : m_observers) disconnect(c);
    m_observers.clear();
    m_rebuild.stop();
    Platform::services().touchDevices->watch(false);
}

void Multitouch::scheduleRebuild() { m_rebuild.start(); }

}  // namespace quillmar
