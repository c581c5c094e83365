#pragma once

#include "Platform/Input/InputHardware.h"
#include "Platform/Input/KeyboardState.h"

#include <QVariantMap>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace quillmar::Platform {

/// Simulated pointing devices: tests add services and read what was written.
class SimPointerDevices : public PointerDevices {
    Q_OBJECT
public:
    struct Service {
        bool mouse = true;
        QVariantMap properties;
        bool refusesWrites = false;
    };
    std::vector<uint64_t> services() override;
    bool isMouse(uint64_t service) override;
    QVariant property(uint64_t service, const QString& key) override;
    bool setProperty(uint64_t service, const QString& key, const QVariant& value) override;
    QStringList restoreCommand(int64_t vendor, int64_t product, std::optional<int64_t> location,
                               const QString& key, const QVariant& value, const QVariant& left) override;
    QStringList restoreCommandNamed(const QString& product, const QString& key, const QVariant& value,
                                    const QVariant& left) override;
    void watch(bool on) override { m_watching = on; }

    // --- the world, for tests ---
    void add(uint64_t id, Service service);
    void remove(uint64_t id);
    Service get(uint64_t id);
    bool isWatching() const { return m_watching; }
    /// The program (and first arguments) a restore command starts; none by default.
    QStringList restoreProgram;
    /// Called on the writing thread just before a write is made.
    std::function<void()> beforeWrite;

private:
    std::mutex m_mutex;
    std::map<uint64_t, Service> m_services;
    bool m_watching = false;
};

/// Simulated keyboard remappings.
class SimKeyMappings : public KeyMappings {
public:
    std::optional<std::vector<Keyboard>> read() override;
    bool write(const QString& keyboard, const std::vector<KeyRemap>& remaps) override;
    std::vector<QStringList> restoreCommands(const std::vector<Keyboard>& keyboards) override;

    // --- the world, for tests ---
    void setKeyboards(std::vector<Keyboard> keyboards);
    std::vector<Keyboard> keyboards();
    bool readFails = false;
    bool writeFails = false;
    int writes = 0;
    QStringList restoreProgram;

private:
    std::mutex m_mutex;
    std::vector<Keyboard> m_keyboards;
};

/// A simulated keyboard with a US layout.
class SimKeyboardState : public KeyboardState {
    Q_OBJECT
public:
    std::optional<bool> capsLock() override { return m_caps; }
    bool setCapsLock(bool on) override {
        m_caps = on;
        ++capsWrites;
        return true;
    }
    std::vector<InputSource> inputSources() override { return sources; }
    std::optional<QString> currentInputSource() override { return current; }
    bool selectInputSource(const QString& id) override {
        current = id;
        return true;
    }
    std::optional<QString> translate(uint16_t keyCode, bool shift) override;
    double keyRepeatDelay() override { return repeatDelay; }
    bool isSecureInputOn() override { return m_secure; }
    int64_t secureInputHolder() override { return holder; }
    QString secureInputHolderName() override { return holderName; }
    void watchSecureInput(bool on) override { watching = on; }

    // --- the world, for tests ---
    void setSecureInput(bool on);
    std::vector<InputSource> sources{{QStringLiteral("us"), QStringLiteral("English (US)")}};
    std::optional<QString> current = QStringLiteral("us");
    int64_t holder = 0;
    QString holderName;
    bool watching = false;
    int capsWrites = 0;
    double repeatDelay = 0.5;

private:
    std::atomic<bool> m_caps{false};
    std::atomic<bool> m_secure{false};
};

/// Simulated touch surfaces.
class SimTouchDevices : public TouchDevices {
    Q_OBJECT
public:
    bool isAvailable() const override { return available; }
    std::optional<int> start(FrameHandler handler) override;
    void stop() override;
    void watch(bool on) override { watching = on; }
    bool threeFingerDrag() override { return threeFinger; }

    // --- the world, for tests ---
    /// One frame from a surface, as its thread would deliver it.
    void deliver(uint64_t device, const std::vector<TouchContact>& contacts);
    bool available = true;
    std::optional<int> surfaces = 1;
    bool threeFinger = false;
    bool watching = false;
    int starts = 0;
    bool running() const { return bool(m_handler); }

private:
    std::mutex m_mutex;
    FrameHandler m_handler;
};

}  // namespace quillmar::Platform
