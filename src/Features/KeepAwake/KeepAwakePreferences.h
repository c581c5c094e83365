#pragma once

#include "Core/DefaultsStore.h"
#include "Core/Setting.h"

#include <memory>

namespace quillmar {

/// The keep-awake feature's own preferences.
class KeepAwakePreferences {
public:
    explicit KeepAwakePreferences(DefaultsStore& store)
        : clickMinutes(store, QStringLiteral("keepAwake.clickMinutes"), 0) {}
    /// The instance over the standard store (made again when the standard store is replaced).
    static KeepAwakePreferences& shared() {
        static std::unique_ptr<KeepAwakePreferences> s;
        static DefaultsStore* over = nullptr;
        if (!s || over != &DefaultsStore::standard()) {
            over = &DefaultsStore::standard();
            s = std::make_unique<KeepAwakePreferences>(*over);
        }
        return *s;
    }

    /// How long a click (or the shortcut) keeps the machine awake; 0 or less: until turned off.
    Setting<int> clickMinutes;
};

}  // namespace quillmar
