#include "Core/FeatureStore.h"
#include "Core/Preferences.h"
#include "Core/ShortcutStore.h"
#include "Core/StoreScoped.h"
#include "support/QuillmarTest.h"

using namespace quillmar;

namespace {

struct Owner {
    explicit Owner(int& alive) : alive(alive) { ++alive; }
    ~Owner() { --alive; }
    int& alive;
};

}  // namespace

TEST(StoreScoped, OneInstancePerStandardStoreGoneWithIt) {
    int alive = 0, made = 0;
    auto make = [&] {
        ++made;
        return new Owner(alive);
    };
    auto first = std::make_unique<DefaultsStore>();
    DefaultsStore::setStandard(first.get());
    StoreScoped<Owner> holder;
    EXPECT_FALSE(holder.exists());
    Owner* a = &holder.get(make);
    EXPECT_EQ(&holder.get(make), a);
    EXPECT_EQ(made, 1);

    auto second = std::make_unique<DefaultsStore>();
    DefaultsStore::setStandard(second.get());
    first.reset();
    EXPECT_FALSE(holder.exists());
    EXPECT_EQ(alive, 0);
    holder.get(make);
    EXPECT_EQ(made, 2) << "made again over the store that is standard now";

    // A holder that goes first leaves nothing behind for the store's end to call.
    {
        StoreScoped<Owner> shortLived;
        shortLived.get(make);
        EXPECT_EQ(alive, 2);
    }
    EXPECT_EQ(alive, 1);
    DefaultsStore::setStandard(nullptr);
    second.reset();
    EXPECT_EQ(alive, 0);
}

// The process's shared stores read the standard store of the moment: after a new one is
// installed (a fresh home) they never read the store that ended, nor keep its values.
TEST(StoreScoped, TheSharedStoresFollowTheStandardStore) {
    auto first = std::make_unique<DefaultsStore>();
    DefaultsStore::setStandard(first.get());
    FeatureStore::shared().set(FeatureID::radialMenu, true);
    Preferences::shared().showHUD.set(false);
    ShortcutStore::shared().set(std::nullopt, ShortcutAction::commandBar);
    ASSERT_TRUE(FeatureStore::shared().isEnabled(FeatureID::radialMenu));

    auto second = std::make_unique<DefaultsStore>();
    DefaultsStore::setStandard(second.get());
    first.reset();
    EXPECT_FALSE(FeatureStore::shared().isEnabled(FeatureID::radialMenu));
    EXPECT_TRUE(Preferences::shared().showHUD.get());
    EXPECT_TRUE(ShortcutStore::shared().shortcut(ShortcutAction::commandBar).has_value());
    DefaultsStore::setStandard(nullptr);
    second.reset();
}
