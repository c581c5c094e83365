#include "Core/Preferences.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Platform/Pasteboard/SimPasteboard.h"
#include "support/QuillmarTest.h"

#include <QSignalSpy>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

class ClipboardBurstTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        preferences = std::make_unique<Preferences>(defaults());
        store = std::make_unique<ClipboardStore>(
            ClipboardStore::Setup{{}, preferences.get(), nullptr, root() + u"/ClipboardFolder"_s});
        QSignalSpy loaded(store.get(), &ClipboardStore::loaded);
        ASSERT_TRUE(store->isLoaded() || loaded.wait(5000));
    }
    void TearDown() override {
        store->drainForTesting();
        store.reset();
        preferences.reset();
        QuillmarTest::TearDown();
    }
    Platform::SimPasteboard& pasteboard() { return machine().pasteboard(); }
    QStringList texts() const {
        QStringList out;
        for (const ClipItem& c : store->items()) out << c.text.value_or(QString());
        return out;
    }
    bool settled() {
        return store->lastChangeCount == machine().pasteboard().changeCount() && !store->isReading();
    }
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<ClipboardStore> store;
};

}  // namespace

// Copies that come faster than they are read: where the pasteboard keeps each as it came, every
// one is recorded, oldest first (so the newest ends on top); one whose content went before it
// could be read is left out, and the others still come. Where only the current content can be
// read, the burst leaves its last copy.
TEST_F(ClipboardBurstTest, ABurstOfCopiesIsReadCopyByCopyWhereEachIsKept) {
    pasteboard().setKeepsEachCopy(true);
    store->start();
    for (const QString& text : {u"one"_s, u"two"_s, u"three"_s, u"four"_s}) pasteboard().copyString(text);
    pasteboard().forgetCopy(pasteboard().changeCount() - 1);  // "three"
    ASSERT_TRUE(test::waitUntil([&] { return settled(); }));
    EXPECT_EQ(texts(), (QStringList{u"four"_s, u"two"_s, u"one"_s}));
    EXPECT_TRUE(pasteboard().changesSince(0).empty()) << "copies read stay kept";

    pasteboard().setKeepsEachCopy(false);
    for (const QString& text : {u"five"_s, u"six"_s}) pasteboard().copyString(text);
    ASSERT_TRUE(test::waitUntil([&] { return settled(); }));
    EXPECT_EQ(texts(), (QStringList{u"six"_s, u"four"_s, u"two"_s, u"one"_s}));
}
