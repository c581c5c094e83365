#include "Core/Preferences.h"

#include "Core/DefaultsStore.h"

namespace quillmar {

Preferences::Preferences(DefaultsStore& store) : defaults(store) {}

Preferences& Preferences::shared() {
    static Preferences preferences(DefaultsStore::standard());
    return preferences;
}

}  // namespace quillmar
