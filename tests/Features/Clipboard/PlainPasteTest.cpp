#include <QTest>
#include "Core/EventTap.h"
#include "Core/HUD.h"
#include "Core/Preferences.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Features/Clipboard/PlainPaste.h"
#include "Platform/Accessibility/SimAccessibility.h"
#include "Platform/Events/SimEvents.h"
#include "Platform/Pasteboard/SimPasteboard.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QSignalSpy>

using namespace quillmar;
using Platform::Pasteboard;
using Platform::PasteboardItem;
using Platform::SimUIElement;
using Platform::UIElementRef;

namespace {

const QString kConcealed = QStringLiteral("org.nspasteboard.ConcealedType");

class PlainPasteTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        PlainPaste::forgetMenuItems();
        app = machine().workspace().launch(QStringLiteral("com.example.editor"), QStringLiteral("Editor"));
        machine().workspace().activate(app);
        preferences = std::make_unique<Preferences>(defaults());
        store = std::make_unique<ClipboardStore>(ClipboardStore::Setup{{}, preferences.get(), nullptr, {}});
    }
    void TearDown() override {
        // Every synthetic paste ends before the next test's machine arrives.
        EXPECT_TRUE(test::waitUntil([] { return PlainPaste::pendingCount() == 0; }));
        store.reset();
        QuillmarTest::TearDown();
    }
    Platform::SimPasteboard& pasteboard() { return machine().pasteboard(); }
    Platform::SimEvents& events() { return machine().events(); }
    void expectHUD(const char* message, const char* symbol, std::optional<QString> detail) {
        EXPECT_EQ(HUD::shared().message(), QString::fromUtf8(message));
        EXPECT_EQ(HUD::shared().symbol(), QString::fromUtf8(symbol));
        EXPECT_EQ(HUD::shared().detail(), detail);
    }
    static bool finished() {
        return test::waitUntil([] { return PlainPaste::pendingCount() == 0; });
    }

    /// An Edit menu holding "Paste and Match Style" (⌥⇧⌘V) for the front application.
    std::shared_ptr<SimUIElement> giveMatchStyleItem(bool enabled) {
        auto item = std::make_shared<SimUIElement>();
        item->attributes[QStringLiteral("AXMenuItemCmdChar")] = QStringLiteral("v");
        item->attributes[QStringLiteral("AXMenuItemCmdModifiers")] = 3.0;
        item->attributes[QStringLiteral("AXEnabled")] = enabled;
        auto paste = std::make_shared<SimUIElement>();  // plain ⌘V comes first and is passed over
        paste->attributes[QStringLiteral("AXMenuItemCmdChar")] = QStringLiteral("V");
        paste->attributes[QStringLiteral("AXMenuItemCmdModifiers")] = 0.0;
        auto menu = std::make_shared<SimUIElement>();
        menu->attributes[QStringLiteral("AXChildren")] = std::vector<UIElementRef>{paste, item};
        auto editTitle = std::make_shared<SimUIElement>();
        editTitle->attributes[QStringLiteral("AXChildren")] = std::vector<UIElementRef>{menu};
        auto menuBar = std::make_shared<SimUIElement>();
        menuBar->attributes[QStringLiteral("AXChildren")] = std::vector<UIElementRef>{editTitle};
        auto application = std::make_shared<SimUIElement>();
        application->attributes[QStringLiteral("AXMenuBar")] = UIElementRef(menuBar);
        machine().accessibility().applications[app->processIdentifier()] = application;
        return item;
    }

    Platform::AppRef app;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<ClipboardStore> store;
};

const std::vector<PasteboardItem> kRich = {
    PasteboardItem{{Pasteboard::stringType, QByteArray("Hello world")},
                   {Pasteboard::htmlType, QByteArray("<b>Hello</b> world")}},
    PasteboardItem{{Pasteboard::pngType, QByteArray("second item")}},
};

TEST_F(PlainPasteTest, PastesThePlainTextThenPutsTheFormattedCopyBack) {
    store->start();
    pasteboard().copy(kRich);
    ASSERT_TRUE(test::waitUntil([&] { return store->items().size() == 1; }));

    PlainPaste::perform(*store);
    // For the moment of the paste the pasteboard holds the text alone.
    EXPECT_EQ(
        pasteboard().items(),
        (std::vector<PasteboardItem>{PasteboardItem{{Pasteboard::stringType, QByteArray("Hello world")}}}));
    EXPECT_EQ(store->lastChangeCount, pasteboard().changeCount());
    ASSERT_TRUE(test::waitUntil([&] { return events().posted().size() == 2; }));
    const auto posted = events().posted();
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(posted[i]->type, i == 0 ? Platform::EventType::keyDown : Platform::EventType::keyUp);
        EXPECT_EQ(posted[i]->keyCode, 9);
        EXPECT_EQ(posted[i]->flags, Platform::EventFlags::command);
        EXPECT_EQ(posted[i]->sourceUserData, kSyntheticEventMarker);
    }
    ASSERT_TRUE(finished());
    EXPECT_EQ(pasteboard().items(), kRich);
    EXPECT_EQ(store->lastChangeCount, pasteboard().changeCount());
    QCoreApplication::processEvents();
    // Neither the temporary text nor the restore is a copy.
    QTest::qWait(0);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(store->isReading());
    EXPECT_EQ(store->items().size(), 1u);
}

TEST_F(PlainPasteTest, WaitsForTheModifiersAndGivesWayToANewCopy) {
    pasteboard().copy(kRich);
    events().setModifierFlags(Platform::EventFlags::command | Platform::EventFlags::option);
    PlainPaste::perform(*store);
    QCoreApplication::processEvents();
    // The user copies something else before letting go: no paste and no restore over it.
    pasteboard().copyString(QStringLiteral("newer copy"));
    events().setModifierFlags(0);
    ASSERT_TRUE(finished());
    EXPECT_TRUE(events().posted().empty());
    EXPECT_EQ(pasteboard().string(), QStringLiteral("newer copy"));
}

TEST_F(PlainPasteTest, WithoutTrustLeavesThePlainTextForTheUser) {
    machine().accessibility().setTrusted(false);
    pasteboard().copy(kRich);
    PlainPaste::perform(*store);
    expectHUD("Formatting removed", "doc.plaintext",
              QStringLiteral("Allow window control to paste automatically"));
    EXPECT_EQ(PlainPaste::pendingCount(), 0);
    EXPECT_EQ(
        pasteboard().items(),
        (std::vector<PasteboardItem>{PasteboardItem{{Pasteboard::stringType, QByteArray("Hello world")}}}));
    EXPECT_EQ(store->lastChangeCount, pasteboard().changeCount());
    EXPECT_TRUE(events().posted().empty());
}

TEST_F(PlainPasteTest, NothingTextualLeavesThePasteboardAlone) {
    const std::vector<std::vector<PasteboardItem>> contents = {
        {},
        {PasteboardItem{{Pasteboard::pngType, QByteArray("png")}}},
        {PasteboardItem{{Pasteboard::stringType, QByteArray()}, {Pasteboard::tiffType, QByteArray("tiff")}}},
    };
    for (const auto& content : contents) {
        pasteboard().copy(content);
        const qint64 count = pasteboard().changeCount();
        PlainPaste::perform(*store);
        expectHUD("Nothing to paste", "doc.plaintext", std::nullopt);
        EXPECT_EQ(pasteboard().changeCount(), count);
        EXPECT_EQ(pasteboard().items(), content);
    }
    EXPECT_EQ(PlainPaste::pendingCount(), 0);
}

TEST_F(PlainPasteTest, TakesTheTextOfRichTextAndHTMLAndKeepsTheConcealedMark) {
    machine().accessibility().setTrusted(false);  // the text then stays for inspection
    struct Case {
        PasteboardItem item;
        QString text;
        bool concealed;
    };
    const Case cases[] = {
        {{{Pasteboard::stringType, QByteArray("")},
          {Pasteboard::rtfType,
           QByteArray("{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0 Caf\\'e9 {\\b bold}\\par next}")}},
         QStringLiteral("Café bold\nnext"),
         false},
        {{{Pasteboard::htmlType, QByteArray("<p>A &amp; <i>B</i></p>")}}, QStringLiteral("A & B"), false},
        {{{Pasteboard::stringType, QByteArray("s3cret")}, {kConcealed, QByteArray()}},
         QStringLiteral("s3cret"),
         true},
    };
    for (const Case& c : cases) {
        pasteboard().copy({c.item});
        PlainPaste::perform(*store);
        PasteboardItem expected{{Pasteboard::stringType, c.text.toUtf8()}};
        if (c.concealed) expected.emplace_back(kConcealed, QByteArray(""));
        EXPECT_EQ(pasteboard().items(), std::vector<PasteboardItem>{expected}) << c.text.toStdString();
    }
}

TEST_F(PlainPasteTest, ReadsRichText) {
    const std::pair<const char*, const char*> cases[] = {
        {"{\\rtf1 plain}", "plain"},
        {"{\\rtf1\\ansi{\\*\\generator Writer;}{\\colortbl;\\red0\\green0\\blue0;}one\\tab two\\line three}",
         "one\ttwo\nthree"},
        {"{\\rtf1\\uc1 \\u8364?5 and \\{braces\\} \\\\}", "\u20ac5 and {braces} \\"},
        {"{\\rtf1 line\r\nbreaks in source}", "linebreaks in source"},
        {"{\\rtf1\\ansi\\ansicpg1252 \\'93quoted\\'94 \\'96 na\\'efve}",
         "\u201cquoted\u201d \u2013 na\u00efve"},
    };
    for (const auto& [rtf, text] : cases)
        EXPECT_EQ(PlainPaste::textOfRTF(QByteArray(rtf)), QString::fromUtf8(text)) << rtf;
    EXPECT_FALSE(PlainPaste::textOfRTF(QByteArray("plain text")));
}

TEST_F(PlainPasteTest, PressesTheApplicationsOwnMenuItem) {
    auto item = giveMatchStyleItem(true);
    pasteboard().copy(kRich);
    const qint64 count = pasteboard().changeCount();
    PlainPaste::perform(*store);
    EXPECT_EQ(item->performed, std::vector<QString>{QStringLiteral("AXPress")});
    EXPECT_EQ(machine().accessibility().applications[app->processIdentifier()]->messagingTimeout, 0.35);
    EXPECT_EQ(pasteboard().changeCount(), count);  // the application pastes without formatting itself
    EXPECT_EQ(PlainPaste::pendingCount(), 0);

    // A failed press drops the remembered item and the menus are searched again.
    item->actionsSucceed = false;
    PlainPaste::perform(*store);
    EXPECT_EQ(item->performed.size(), 3u);  // the cached try and the fresh one
    ASSERT_TRUE(finished());
    EXPECT_EQ(events().posted().size(), 2u);  // then the synthetic way
}

TEST_F(PlainPasteTest, DisabledItemFallsBackAndIsTriedAgainNextTime) {
    auto item = giveMatchStyleItem(false);
    pasteboard().copy(kRich);
    PlainPaste::perform(*store);
    EXPECT_TRUE(item->performed.empty());
    ASSERT_TRUE(finished());
    EXPECT_EQ(events().posted().size(), 2u);
    EXPECT_EQ(pasteboard().items(), kRich);

    item->attributes[QStringLiteral("AXEnabled")] = true;
    PlainPaste::perform(*store);
    EXPECT_EQ(item->performed.size(), 1u);
}

TEST_F(PlainPasteTest, ApplicationWithoutTheItemIsRememberedAndPastedIntoSynthetically) {
    // A menu bar whose item sits in a submenu, too deep to count.
    auto item = giveMatchStyleItem(true);
    auto application = machine().accessibility().applications[app->processIdentifier()];
    auto deep = std::make_shared<SimUIElement>();
    deep->attributes[QStringLiteral("AXChildren")] = std::vector<UIElementRef>{item};
    auto level = deep;
    for (int i = 0; i < 4; ++i) {
        auto parent = std::make_shared<SimUIElement>();
        parent->attributes[QStringLiteral("AXChildren")] = std::vector<UIElementRef>{level};
        level = parent;
    }
    application->attributes[QStringLiteral("AXMenuBar")] = UIElementRef(level);
    pasteboard().copy(kRich);
    PlainPaste::perform(*store);
    EXPECT_TRUE(item->performed.empty());
    ASSERT_TRUE(finished());
    EXPECT_EQ(events().posted().size(), 2u);

    // Remembered: even a readable item later is not searched for in this process.
    giveMatchStyleItem(true);
    PlainPaste::perform(*store);
    ASSERT_TRUE(finished());
    EXPECT_EQ(events().posted().size(), 4u);
}

TEST_F(PlainPasteTest, RefusedWriteSendsNoKeystroke) {
    pasteboard().copy(kRich);
    pasteboard().setAcceptsWrites(false);
    PlainPaste::perform(*store);
    expectHUD("Couldn't paste", "exclamationmark.triangle", QStringLiteral("The clipboard refused the text"));
    EXPECT_EQ(PlainPaste::pendingCount(), 0);
    EXPECT_TRUE(events().posted().empty());
}

TEST_F(PlainPasteTest, RestoringAnEmptyCopyLeavesThePasteboardAsItIs) {
    const PasteboardSnapshotCopy empty = PasteboardSnapshotCopy::copy(pasteboard());
    EXPECT_TRUE(empty.items.empty());
    pasteboard().copyString(QStringLiteral("later"));
    const qint64 count = pasteboard().changeCount();
    empty.restore(pasteboard());
    EXPECT_EQ(pasteboard().changeCount(), count);
    EXPECT_EQ(pasteboard().string(), QStringLiteral("later"));
}

}  // namespace
