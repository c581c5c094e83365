#include "Core/Preferences.h"

#include "Core/DefaultsStore.h"
#include "Core/StoreScoped.h"

namespace quillmar {

Preferences::Preferences(DefaultsStore& store) : defaults(store) {}

Preferences& Preferences::shared() {
    // Built over the standard store and gone with it, so it never reads a store that ended.
    static StoreScoped<Preferences> holder;
    return holder.get([] { return new Preferences(DefaultsStore::standard()); });
}

}  // namespace quillmar
