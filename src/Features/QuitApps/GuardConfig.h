#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quillmar {

class DefaultsStore;

/// The two guarded shortcuts: quit and close the front window.
enum class GuardedShortcut { quit, close };
QString rawValue(GuardedShortcut s);
/// The shortcut as this desktop writes it ("Ctrl+Q", "Ctrl+W").
QString keyLabel(GuardedShortcut s);
QString verb(GuardedShortcut s);

/// How a guarded press is confirmed.
enum class GuardMode { hold, doublePress, extraModifier };
QString rawValue(GuardMode m);
std::optional<GuardMode> guardModeFromRaw(const QString& raw);

enum class GuardScope { allApps, onlyListed };
QString rawValue(GuardScope s);
std::optional<GuardScope> guardScopeFromRaw(const QString& raw);

enum class ExtraModifier { option, shift, control };
QString rawValue(ExtraModifier e);
std::optional<ExtraModifier> extraModifierFromRaw(const QString& raw);
/// The shortcut pressed with the extra key, as this desktop names it ("Ctrl+Alt+Q").
QString keyLabel(GuardedShortcut s, ExtraModifier e);
/// The guard's modifier together with the extra key, as EventFlags.
uint64_t flags(ExtraModifier e);

/// The picker label of a mode: "Hold Ctrl+Q", "Press Ctrl+W twice", "Press Ctrl+Alt+Q".
QString title(GuardMode mode, GuardedShortcut shortcut, ExtraModifier extra);

struct GuardRule {
    QString bundleID;
    std::optional<GuardMode> mode;
    bool operator==(const GuardRule&) const = default;
};

/// The configuration of one guarded shortcut.
struct GuardConfig {
    GuardMode mode = GuardMode::hold;
    GuardScope scope = GuardScope::allApps;
    double holdDuration = 0.8;
    double doublePressInterval = 0.6;
    ExtraModifier extraModifier = ExtraModifier::option;
    std::vector<GuardRule> exceptions;
    std::vector<GuardRule> included;
    bool operator==(const GuardConfig&) const = default;

    /// The mode that guards the application; none when it is not guarded.
    std::optional<GuardMode> modeFor(const std::optional<QString>& bundleID) const;
    /// The second-press window in nanoseconds: the interval plus 0.1 s (a value that
    /// is negative or not finite counts as 0).
    uint64_t window() const;
    /// The hold in seconds, at least 0 (a value that is not finite counts as the default).
    double hold() const;

    QByteArray encode() const;
    /// Strict for the configuration's own keys; a rule that cannot be read is left
    /// out (`skippedRules` counts them) instead of spoiling every other rule.
    static std::optional<GuardConfig> decode(const QByteArray& data, int* skippedRules = nullptr);
};

/// The configurations of both shortcuts, kept in the defaults store as JSON data
/// under "windows.protection.quit" and "windows.protection.close". Main thread.
class ProtectionSettings : public QObject {
    Q_OBJECT
public:
    explicit ProtectionSettings(DefaultsStore& store);
    /// What the user calls this store in notices.
    static inline const QString storeName = QStringLiteral("quit and close protection rules");
    /// The instance over the standard defaults store.
    static ProtectionSettings& shared();

    const GuardConfig& config(GuardedShortcut s) const {
        return s == GuardedShortcut::quit ? m_quit : m_close;
    }
    void set(GuardedShortcut s, GuardConfig config);
    void update(GuardedShortcut s, const std::function<void(GuardConfig&)>& change);

    static QString key(GuardedShortcut s);

Q_SIGNALS:
    void changed(quillmar::GuardedShortcut shortcut);

private:
    GuardConfig load(GuardedShortcut s);
    void save(GuardedShortcut s);

    DefaultsStore& m_store;
    GuardConfig m_quit;
    GuardConfig m_close;
};

/// What one key-down of a guarded shortcut means.
enum class GuardAction { pass, swallow, beginHold, remindSecondPress, remindExtraModifier, perform };

/// The state of one guarded shortcut: a pure value fed with key events and times
/// (nanoseconds since start-up); no timers and no system calls.
struct KeyGuardMachine {
    enum class PhaseKind { idle, holding, awaitingSecond };
    struct Phase {
        PhaseKind kind = PhaseKind::idle;
        int32_t pid = 0;
        uint64_t since = 0;
        bool operator==(const Phase&) const = default;
    };
    Phase phase;
    bool swallowingPress = false;
    bool operator==(const KeyGuardMachine&) const = default;

    /// The modifier that makes the guarded chord (command here; Ctrl on this desktop).
    static constexpr uint64_t kGuardModifier = 0x100000;
    static constexpr uint64_t kModifierMask = 0x1E0000;

    void reset() { *this = {}; }
    void expire(uint64_t now, uint64_t window);
    GuardAction keyDown(std::optional<GuardMode> mode, uint64_t modifiers, ExtraModifier extra, int32_t pid,
                        uint64_t now, uint64_t window, bool isRepeat);
    bool keyUp();
    bool commandReleased();
    bool holdTimerFired();
};

}  // namespace quillmar
