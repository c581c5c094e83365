#include "Features/Displays/BrightnessKeyHandler.h"

#include "Features/Displays/BrightnessOSD.h"
#include "Features/Displays/DisplayPreferences.h"
#include "Features/Displays/DisplaysService.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>

#include <algorithm>

Q_LOGGING_CATEGORY(lcBrightnessKeys, "com.quillmar.app.displays")

namespace quillmar {
namespace {

constexpr uint32_t kSignature = 0x42524B59;  // "BRKY"
// Combinations grabbed per key: none, Shift, Alt+Shift (the ones this handler acts on).
constexpr uint32_t kCombos[] = {0, BrightnessKeyHandler::kShift,
                                BrightnessKeyHandler::kShift | BrightnessKeyHandler::kOption};

QScreen* screenUnderPointer() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    if (QScreen* s = QGuiApplication::screenAt(QCursor::pos())) return s;
    return QGuiApplication::primaryScreen();
}

}  // namespace

BrightnessKeyHandler& BrightnessKeyHandler::shared() {
    static BrightnessKeyHandler s;
    return s;
}

BrightnessKeyHandler::BrightnessKeyHandler() = default;

BrightnessKeyHandler::~BrightnessKeyHandler() = default;

bool BrightnessKeyHandler::acts(uint32_t modifiers) {
    if (modifiers & (kCommand | kControl)) return false;
    if ((modifiers & kOption) && !(modifiers & kShift)) return false;
    return true;
}

void BrightnessKeyHandler::setEnabled(bool on) {
    if (on == m_enabled) {
        if (on) install();
        return;
    }
    m_enabled = on;
    if (on) {
        observeSession();
        install();
    } else {
        remove();
        for (const QMetaObject::Connection& c : m_sessionWatch) disconnect(c);
        m_sessionWatch.clear();
    }
}

void BrightnessKeyHandler::observeSession() {
    Platform::Workspace* workspace = Platform::services().workspace.get();
    if (!workspace || !m_sessionWatch.empty()) return;
    m_sessionWatch = {connect(workspace, &Platform::Workspace::sessionDidResignActive, this,
                              [this] {
                                  m_sessionActive = false;
                                  remove();
                              }),
                      connect(workspace, &Platform::Workspace::sessionDidBecomeActive, this, [this] {
                          m_sessionActive = true;
                          install();
                      })};
}

void BrightnessKeyHandler::install() {
    Platform::HotKeys& keys = *Platform::services().hotKeys;
    if (!m_enabled || !m_sessionActive) {
        remove();
        return;
    }
    if (!m_refs.empty() || !keys.isAvailable()) return;
    for (uint32_t key : {kUp, kDown, kF15, kF14}) {
        for (uint32_t combo : kCombos) {
            const uint32_t id = (key == kUp || key == kF15 ? 1u : 0u) | combo << 1;
            if (auto ref = keys.registerHotKey(key, combo, {kSignature, id})) m_refs.push_back(*ref);
        }
    }
    if (m_refs.empty())
        qCInfo(lcBrightnessKeys, "The brightness keys are held by another program; they stay with it");
    if (m_handlerToken) return;
    m_handlerToken = keys.installPressHandler([this](Platform::HotKeyID id) {
        if (id.signature != kSignature) return false;
        press(id.id & 1, id.id >> 1);
        return true;
    });
}

void BrightnessKeyHandler::remove() {
    Platform::HotKeys& keys = *Platform::services().hotKeys;
    for (auto ref : m_refs) keys.unregisterHotKey(ref);
    m_refs.clear();
    if (m_handlerToken) keys.removePressHandler(m_handlerToken);
    m_handlerToken = 0;
}

void BrightnessKeyHandler::press(bool up, uint32_t modifiers) {
    if (!acts(modifiers)) return;
    DisplayPreferences& prefs = DisplayPreferences::shared();
    double size = 1.0 / 32;
    switch (prefs.keyStepValue()) {
        case DisplayPreferences::KeyStep::full: size = 1.0 / 16; break;
        case DisplayPreferences::KeyStep::half: size = 1.0 / 32; break;
        case DisplayPreferences::KeyStep::quarter: size = 1.0 / 64; break;
    }
    if ((modifiers & kShift) && (modifiers & kOption)) size = 1.0 / 64;

    DisplaysService& service = DisplaysService::shared();
    const std::vector<uint32_t> targets = service.keyTargets(prefs.keyTargetValue());
    const std::optional<double> level = service.step(targets, up, size);
    if (!level) return;

    QString title = QStringLiteral("Brightness");
    std::vector<const ManagedDisplay*> found;
    for (const ManagedDisplay& d : service.displays())
        if (std::count(targets.begin(), targets.end(), d.id)) found.push_back(&d);
    if (found.size() == 1 && service.displays().size() >= 2) title = found.front()->name;

    // The bar shows where the pointer is, else on the display that changed.
    Platform::Displays& displays = *Platform::services().displays;
    QScreen* screen = nullptr;
    if (const std::optional<uint32_t> under = service.pointerDisplay()) screen = displays.screen(*under);
    if (!screen && !targets.empty()) screen = displays.screen(targets.front());
    if (!screen) screen = screenUnderPointer();
    const QString symbol = *level <= 0    ? QStringLiteral("sun.min")
                           : *level < 0.5 ? QStringLiteral("sun.min.fill")
                                          : QStringLiteral("sun.max.fill");
    BrightnessOSD::shared().show(*level, title, symbol, screen);
}

}  // namespace quillmar
