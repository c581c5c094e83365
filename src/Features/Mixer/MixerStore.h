#pragma once

#include "Core/CoalescedSave.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace quillmar {

class DefaultsStore;

/// What the user set per application in the volume mixer: levels, mutes,
/// output routes, pinned apps, remembered names and opt-ins, plus the boost
/// limit and whether silent apps are listed. Apps are keyed by their bundle
/// identifier, or "name:" and their name when they have none.
///
/// Persisted as one JSON record in the preference "mixer.store"; a change is
/// written 0.4 s after the last one (at the latest a second after the first
/// unsaved one). What cannot be read of a stored record loads as the defaults;
/// the record is copied to "mixer.store.corrupt" at once, and the user told.
class MixerStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kKey = "mixer.store";
    static constexpr const char* kCorruptKey = "mixer.store.corrupt";
    static constexpr int kSaveDelayMs = 400;
    /// What the user calls this store in notices.
    static inline const QString storeName = QStringLiteral("volume mixer settings");

    /// Loads from `defaults`, or from the standard store at the time of each
    /// access when none is given.
    explicit MixerStore(DefaultsStore* defaults = nullptr, QObject* parent = nullptr);
    /// The one store of the process, created on first use.
    static MixerStore& shared();

    const QMap<QString, double>& levels() const { return m_levels; }
    const QSet<QString>& muted() const { return m_muted; }
    const QMap<QString, QString>& routes() const { return m_routes; }
    const QStringList& favorites() const { return m_favorites; }
    const QMap<QString, QString>& names() const { return m_names; }
    const QSet<QString>& optedIn() const { return m_optedIn; }
    double boostLimit() const { return m_boostLimit; }
    bool showsSilentApps() const { return m_showsSilentApps; }
    /// Stores the limit (the caller keeps to 1...2, then calls applyBoostLimit()).
    void setBoostLimit(double limit);
    void setShowsSilentApps(bool on);

    /// Whether `level` counts as 100 %: within 0.005 of 1.
    static bool isAtFull(double level);
    bool isCustomized(const QString& key) const;
    std::optional<QString> route(const QString& key) const;

    void remember(const QString& name, const QString& key);
    /// Clamps to 0...boost limit (non-finite means 100 %); 100 % removes the entry.
    void setPosition(double position, const QString& key);
    void setMuted(bool muted, const QString& key);
    /// Stores the sanitised UID, or removes the route for none or an empty one.
    void setRoute(const std::optional<QString>& uid, const QString& key);
    /// Removes the app's level, mute and route; always notifies and saves.
    void reset(const QString& key);
    void toggleFavorite(const QString& key);
    /// Replaces the favourites' order (no change, no save when it is the same).
    void setFavorites(const QStringList& order);
    void setOptedIn(bool on, const QString& key);
    /// Lowers every level above the boost limit to it (or to 100 % at a limit of 100 %).
    void applyBoostLimit();

    /// Trims, drops control characters and keeps at most 512 characters; none when empty.
    static std::optional<QString> sanitize(const QString& uid);

    /// Saves 0.4 s from now; a pending save is put off again.
    void scheduleSave();
    /// Writes the record now and cancels a pending save.
    void flush();
    bool hasPendingSave() const { return m_save.isPending(); }
    /// Whether the last load found a stored value it could not read.
    bool loadFailed() const { return m_loadFailed; }

Q_SIGNALS:
    /// Any stored value changed.
    void changed();

private:
    DefaultsStore& defaults() const;
    void load();

    DefaultsStore* m_defaults;
    QMap<QString, double> m_levels;
    QSet<QString> m_muted;
    QMap<QString, QString> m_routes;
    QStringList m_favorites;
    QMap<QString, QString> m_names;
    QSet<QString> m_optedIn;
    double m_boostLimit = 2.0;
    bool m_showsSilentApps = true;
    CoalescedSave m_save;
    bool m_loadFailed = false;
};

}  // namespace quillmar
