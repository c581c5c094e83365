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
