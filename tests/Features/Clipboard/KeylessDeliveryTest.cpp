#include "Core/HUD.h"
#include "Core/Preferences.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Features/Clipboard/Paster.h"
#include "Features/Clipboard/PlainPaste.h"
#include "Features/Snippets/SnippetMatcher.h"
#include "Features/Snippets/SnippetTyper.h"
#include "Platform/Events/SimEvents.h"
#include "Platform/Pasteboard/SimPasteboard.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <functional>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

// A desktop that lets no app press keys in another (a Wayland session): every way text goes
// to the program the user came from leaves it on the clipboard, says what to press, and never
// claims it was pasted.
class KeylessDeliveryTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        app = machine().workspace().launch(u"com.example.editor"_s, u"Editor"_s);
        machine().workspace().activate(app);
        machine().events().setPostingUnavailable(u"This desktop lets no app press keys in other programs."_s);
        preferences = std::make_unique<Preferences>(defaults());
        store = std::make_unique<ClipboardStore>(ClipboardStore::Setup{{}, preferences.get(), nullptr, {}});
        store->start();
    }
    void TearDown() override {
        store.reset();
        QuillmarTest::TearDown();
    }

    /// The history's item of `text`, once the history has it.
    ClipItem clip(const QString& text) {
        std::optional<ClipItem> found;
        test::waitUntil([&] {
            for (const ClipItem& item : store->items())
                if (item.text == text) found = item;
            return found.has_value();
        });
        EXPECT_TRUE(found) << text.toStdString() << " never reached the history";
        return found.value_or(ClipItem{});
    }

    Platform::AppRef app;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<ClipboardStore> store;
};

TEST_F(KeylessDeliveryTest, EveryDeliveryLeavesTheTextOnTheClipboardAndSaysWhatToPress) {
    EXPECT_FALSE(Paster::canPostKeys());
    EXPECT_FALSE(machine().events().createKeyboardEvent(9, true));
    struct Case {
        const char* name;
        QString expected;
        std::function<void(std::optional<bool>&)> run;
        QString title = u"Copied"_s;
    };
    const std::vector<Case> cases = {
        {"a clip chosen in the picker", u"older clip"_s,
         [this](std::optional<bool>&) {
             machine().pasteboard().copyString(u"older clip"_s);
             const ClipItem older = clip(u"older clip"_s);
             machine().pasteboard().copyString(u"newer clip"_s);
             clip(u"newer clip"_s);
             store->use(older, true);
         }},
        {"a clip as plain text", u"plain older"_s,
         [this](std::optional<bool>&) {
             machine().pasteboard().copyString(u"plain older"_s);
             const ClipItem older = clip(u"plain older"_s);
             machine().pasteboard().copyString(u"plain newer"_s);
             clip(u"plain newer"_s);
             store->usePlainText(older, true);
         }},
        {"a command bar answer", u"42"_s,
         [](std::optional<bool>& done) {
             Paster::deliver(Paster::lastTarget(), {u"42"_s}, [&done](bool ok) { done = ok; });
         }},
        {"a snippet after its typed trigger", u"Kind regards, Ada"_s,
         [](std::optional<bool>& done) {
             SnippetTyper::deliver(Paster::lastTarget(),
                                   SnippetVariables::Expansion{u"Kind regards, Ada"_s, std::nullopt}, 4, {},
                                   [&done](bool ok) { done = ok; });
         }},
        {"a snippet from the menu", u"menu snippet"_s,
         [](std::optional<bool>&) {
             SnippetTyper::insert(Paster::lastTarget(),
                                  SnippetVariables::Expansion{u"menu snippet"_s, std::nullopt});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HUD::show(u"before"_s, u"circle"_s);
        std::optional<bool> done;
        c.run(done);
        EXPECT_EQ(machine().pasteboard().string(), c.expected);
        EXPECT_EQ(HUD::shared().message(), c.title);
        EXPECT_EQ(HUD::shared().detail(), u"Press Ctrl+V to paste"_s);
        // Nothing is typed, erased or pasted, and no caller hears of a delivery.
        EXPECT_TRUE(machine().events().posted().empty());
        if (done) EXPECT_FALSE(*done);
    }
}

TEST_F(KeylessDeliveryTest, PlainPasteLeavesThePlainTextWithThePasteNotice) {
    machine().pasteboard().copy({{{Platform::Pasteboard::stringType, QByteArray("Hello world")},
                                  {Platform::Pasteboard::htmlType, QByteArray("<b>Hello</b> world")}}});
    PlainPaste::perform(*store);
    EXPECT_EQ(HUD::shared().message(), u"Formatting removed"_s);
    EXPECT_EQ(HUD::shared().detail(), u"Press Ctrl+V to paste"_s);
    EXPECT_EQ(machine().pasteboard().items(),
              (std::vector<Platform::PasteboardItem>{
                  {{Platform::Pasteboard::stringType, QByteArray("Hello world")}}}));
    EXPECT_EQ(PlainPaste::pendingCount(), 0);
    EXPECT_TRUE(machine().events().posted().empty());
}

}  // namespace
