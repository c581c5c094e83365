#pragma once

#include "Core/FeatureID.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <set>

namespace quillmar {

class DefaultsStore;

/// A set of features, iterated in catalogue order.
using FeatureSet = std::set<FeatureID>;

/// The features the user has switched on. Only the disabled ones are stored, so
/// a feature added by a later version starts on unless it is off by default, in
/// which case the upgrade rule switches it off. Main thread only.
class FeatureStore : public QObject {
    Q_OBJECT
public:
    /// Reads the stored lists from `defaults` and writes them back normalised.
    explicit FeatureStore(DefaultsStore& defaults, QObject* parent = nullptr);

    /// The process's store over the standard defaults, created on first use.
    static FeatureStore& shared();

    /// The features that stay off until the user turns them on (26).
    static const FeatureSet& offByDefault();
    /// The off-by-default features that existed before the known list was kept:
    /// a stored disabled list is taken to cover their state even without it.
    static const FeatureSet& originalFeatures();

    static inline const QString key = QStringLiteral("features.disabled");
    static inline const QString knownKey = QStringLiteral("features.known");

    const FeatureSet& enabled() const { return m_enabled; }
    bool isEnabled(FeatureID id) const { return m_enabled.contains(id); }

    /// Switches one feature. Switching it to the state it has does nothing at all.
    void set(FeatureID id, bool on);

    /// Called after each effective change made through `set`, after the write.
    std::function<void(FeatureID, bool)> onChange;

    /// The stored form of the disabled set: raw values in ascending code-point order.
    static QStringList sortedRawValues(const FeatureSet& features);

    /// Tells the views that whether `id` can work on this desktop may have changed (a task
    /// bar started, say), so those that show it ask its module again.
    void announceAvailability(FeatureID id) { Q_EMIT availabilityChanged(id); }

Q_SIGNALS:
    /// The enabled set changed: `id` is now `on`.
    void enabledChanged(quillmar::FeatureID id, bool on);
    /// Whether `id` can work here may have changed (`announceAvailability`).
    void availabilityChanged(quillmar::FeatureID id);

private:
    void writeDisabled();

    DefaultsStore& m_defaults;
    FeatureSet m_enabled;
};

}  // namespace quillmar
