#pragma once

#include "Platform/Media/Media.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

class DefaultsStore;

/// Keeps a music player from starting because the user pressed a media key
/// while no player ran. A player that publishes itself within 2 s of such a
/// press, with no click or key press in between, is taken for one the key
/// started: it is quit at once, counted, and the user's own player (a desktop
/// entry) opens instead, told to play when the key was Play and the user wants
/// that. A player the user opens on purpose comes after other input and is left
/// alone; so is the chosen replacement itself.
///
/// Media key presses are seen by the shared listen-only tap, whoever answers
/// them. Where no other program holds Play, Next and Previous, the blocker holds
/// them as hot keys and hands each press to the player that owns playback.
/// Main thread.
class MusicBlocker : public QObject {
    Q_OBJECT
public:
    /// The pending media key press, in `systemUptime()` seconds.
    struct LaunchEvidence {
        std::optional<double> pressedAt;
    };

    /// Key types of the media keys (the system-defined event's key type field).
    static constexpr int kPlay = 16, kNext = 17, kPrevious = 18, kFast = 19, kRewind = 20;
    /// The system-defined event type and the subtype of its auxiliary control buttons.
    static constexpr uint32_t kSystemDefined = 14;
    static constexpr int kAuxControlButtons = 8;
    /// The virtual key codes the media keys are grabbed under, by key type 16 to 20.
    static constexpr uint32_t kMediaKeyCodes[] = {176, 177, 178, 179, 180};
    static constexpr int kJudgedLimit = 16;

    static const QString kReplacementKey;  ///< "musicBlocker.replacement"
    static const QString kAutoplayKey;     ///< "musicBlocker.autoplay"
    static const QString kCountKey;        ///< "musicBlocker.count"
    static const QString kLastKey;         ///< "musicBlocker.last"
    static const QString kTapIdentifier;   ///< "mixer.musicBlocker"

    /// Works on `defaults` (the standard store when none) and `media` (the active platform's when none).
    explicit MusicBlocker(DefaultsStore* defaults = nullptr, std::shared_ptr<Media> media = nullptr,
                          QObject* parent = nullptr);
    ~MusicBlocker() override;

    const std::optional<QString>& replacementPath() const { return m_replacementPath; }
    bool startsPlayback() const { return m_startsPlayback; }
    int blockedCount() const { return m_blockedCount; }
    const std::optional<QDateTime>& lastBlocked() const { return m_lastBlocked; }
    bool isEnabled() const { return m_isEnabled; }
    const LaunchEvidence& evidence() const { return m_evidence; }
    const std::vector<int64_t>& judged() const { return m_judged; }

    /// Each setter saves on every assignment; `changed` only when the value changed.
    void setReplacementPath(const std::optional<QString>& path);
    void setStartsPlayback(bool on);

    void setEnabled(bool on);
    /// Lets the user pick the replacement player's desktop entry (a modal dialog).
    void chooseReplacement();
    /// Stores `path` as the replacement unless it is no application entry
    /// (then a message says so); what the chooser does with its answer.
    bool acceptReplacement(const QString& path);

    /// The replacement's name for people: its entry's name without ".app"; empty when none.
    QString replacementName() const;
    /// Why media key presses cannot be seen here; empty while they can (or while off).
    QString unavailableReason() const { return m_unavailableReason; }

    // --- the steps, as the platform delivers their input -----------------------

    /// A system-defined event: records a media key press while no player runs.
    void handleSystemEvent(uint32_t type, int subtype, int64_t data1, double timestamp);
    /// A media key pressed (key type 16 to 20), as the tap saw it.
    void mediaKeyPressed(int keyType);
    /// A click or key press other than a media key, at `at` seconds of uptime.
    void recordInput(double at);
    /// A player that was not there before published itself.
    void judge(const Media::RemotePlayer& player);
    /// Opens the replacement for a blocked launch; whether a player is taken care of.
    bool openReplacement(bool playKey);

    // --- what tests replace -------------------------------------------------------

    void setClock(std::function<double()> uptime) { m_uptime = std::move(uptime); }
    void setTrust(std::function<bool()> trusted) { m_trusted = std::move(trusted); }
    /// Starts a desktop entry; the started process's id, or none.
    void setLauncher(std::function<std::optional<qint64>(const QString&)> launch) {
        m_launch = std::move(launch);
    }

Q_SIGNALS:
    /// A published value changed (count, last time, replacement, autoplay, on/off).
    void changed();

private:
    DefaultsStore& defaults() const;
    bool trusted() const;
    double uptime() const;
    bool anyPlayerRunning() const;
    /// Whether a player counts as one a key press could have started: any but the replacement.
    bool isMusic(const Media::RemotePlayer& player) const;
    /// Seconds between the last click or key press at or before `at` and `at`.
    double secondsSinceInput(double at) const;
    void grabKeys();
    void releaseKeys();
    void setBlocked(int count, const QDateTime& when);

    DefaultsStore* m_defaults;
    std::shared_ptr<Media> m_media;
    std::function<double()> m_uptime;
    std::function<bool()> m_trusted;
    std::function<std::optional<qint64>(const QString&)> m_launch;

    std::optional<QString> m_replacementPath;
    bool m_startsPlayback = false;
    int m_blockedCount = 0;
    std::optional<QDateTime> m_lastBlocked;
    bool m_isEnabled = false;
    LaunchEvidence m_evidence;
    int m_lastKey = 0;
    std::vector<int64_t> m_judged;
    std::vector<QMetaObject::Connection> m_observers;
    double m_lastReplacementOpen = -10.0;
    std::deque<double> m_inputs;  ///< recent input times, oldest first
    std::vector<uint64_t> m_keyRefs;
    int m_pressHandler = 0;
    QString m_unavailableReason;
};

}  // namespace quillmar
