#pragma once

#include "Core/Setting.h"
#include "Features/Input/Logic/InputBasics.h"
#include "Features/Input/Logic/MouseBindings.h"
#include "Features/Input/Logic/SuperKeyLogic.h"

#include <QObject>
#include <map>
#include <set>
#include <vector>

namespace quillmar {

/// Every setting of the input engine, under keys beginning with "input.". Each
/// property is read once (clamped to its range) and written through at once; every
/// write, also of an equal value, asks the engine for one coalesced refresh. Observers
/// hear of a property only when its value changed. Main thread.
class InputPreferences : public QObject {
    Q_OBJECT
public:
    explicit InputPreferences(DefaultsStore& store);
    /// The instance over the standard defaults store.
    static InputPreferences& shared();

    static constexpr const char* kBindingsKey = "input.buttons.bindings";
    static constexpr const char* kPerKeyKey = "input.debounce.perKey";

    // The settings, each with its own change signal.
    Setting<double> scrollStep;
    Setting<double> scrollSmoothness;
    Setting<double> scrollAcceleration;
    Setting<int> linesPerNotch;
    Setting<bool> invertVertical;
    Setting<bool> invertHorizontal;
    Setting<QString> sidewaysModifierRaw;
    Setting<bool> wheelZoom;
    Setting<QString> zoomModifierRaw;
    Setting<QStringList> excludedApps;
    Setting<bool> keepDirectionInExcluded;
    Setting<double> focusDelay;
    Setting<bool> focusRaises;
    Setting<bool> focusWaitsForStop;
    Setting<int> dragButton;
    Setting<bool> dragFollowsHand;
    Setting<bool> middleTap;
    Setting<double> clickThreshold;
    Setting<double> debounceThreshold;
    Setting<QString> superSourceRaw;
    Setting<QStringList> superModifiersRaw;
    Setting<QString> superTapActionRaw;
    Setting<QStringList> superExcluded;

    /// Writes a setting and asks for a refresh (also when the value is equal).
    template <typename T, typename V>
    void write(Setting<T>& setting, V value) {
        setting.set(T(std::move(value)));
        changed();
    }

    ModifierKey sidewaysModifier() const;
    void setSidewaysModifier(ModifierKey key);
    ModifierKey zoomModifier() const;
    void setZoomModifier(ModifierKey key);
    SuperKeySource superSource() const;
    void setSuperSource(SuperKeySource source);
    std::set<ModifierKey> superModifiers() const;
    /// Stores the set as its raw values in ascending order; an empty set is not stored.
    void setSuperModifiers(const std::set<ModifierKey>& keys);
    SuperTapAction superTapAction() const;
    void setSuperTapAction(SuperTapAction action);

    const std::vector<MouseBinding>& bindings() const { return m_bindings; }
    void setBindings(std::vector<MouseBinding> list);
    /// Binds `action` to `trigger`, replacing its binding; none removes it. The list
    /// stays sorted: buttons by number, then tilt left, then tilt right.
    void setBinding(std::optional<MouseAction> action, const MouseTrigger& trigger);

    const std::map<int, int>& debouncePerKey() const { return m_perKey; }
    void setDebouncePerKey(std::map<int, int> map);

    GlideTuning glideTuning() const;
    /// The event flags of the super modifiers.
    uint64_t superFlags() const;

Q_SIGNALS:
    void bindingsChanged();
    void perKeyChanged();

private:
    void changed();

    DefaultsStore& m_store;
    std::vector<MouseBinding> m_bindings;
    std::map<int, int> m_perKey;
};

}  // namespace quillmar
