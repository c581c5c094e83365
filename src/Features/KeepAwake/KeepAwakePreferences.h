#pragma once

#include "Core/DefaultsStore.h"
#include "Core/Setting.h"

namespace quillmar {

/// The keep-awake feature's own preferences.
class KeepAwakePreferences {
public:
    explicit KeepAwakePreferences(DefaultsStore& store)
        : clickMinutes(store, QStringLiteral("keepAwake.clickMinutes"), 0) {}
    static KeepAwakePreferences& shared() {
        static KeepAwakePreferences s(DefaultsStore::standard());
        return s;
    }

    /// How long a click (or the shortcut) keeps the machine awake; 0 or less: until turned off.
    Setting<int> clickMinutes;
};

}  // namespace quillmar
