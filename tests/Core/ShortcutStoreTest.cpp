#include "Base/Json.h"
#include "Core/ShortcutStore.h"
#include "support/QuillmarTest.h"
#include "support/StoreNotices.h"

#include <set>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

using SA = ShortcutAction;
constexpr uint32_t kCtrlOpt = ShortcutModifier::control | ShortcutModifier::option;

class ShortcutStoreTest : public test::QuillmarTest {
protected:
    Json stored() {
        auto data = defaults().data(ShortcutStore::key);
        EXPECT_TRUE(data);
        return parseJson(data.value_or(QByteArray())).value_or(Json());
    }
    void store(const std::string& json) {
        defaults().set(ShortcutStore::key, QByteArray::fromStdString(json));
    }
};

TEST(ShortcutDisplay, CombinationsReadAsTheDesktopWritesThem) {
    const std::vector<std::pair<Shortcut, const char*>> cases{
        {Shortcut{49, kCtrlOpt, u"Space"_s}, "Ctrl+Alt+Space"},
        {Shortcut{46, kCtrlOpt, u"M"_s}, "Ctrl+Alt+M"},
        {Shortcut{124, kCtrlOpt | ShortcutModifier::command, u"→"_s}, "Ctrl+Alt+Super+Right"},
        {Shortcut{51, kCtrlOpt, u"⌫"_s}, "Ctrl+Alt+Backspace"},
        {Shortcut{9, ShortcutModifier::shift | ShortcutModifier::command, u"V"_s}, "Shift+Super+V"},
        {Shortcut{122, 0, u"F1"_s}, "F1"},
    };
    for (const auto& [shortcut, text] : cases) EXPECT_EQ(shortcut.display(), QString::fromUtf8(text));
}

// Every key glyph has the app's own word; a label that is no glyph stays as it is.
TEST(ShortcutDisplay, KeyGlyphsAreWrittenInTheAppsOwnWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"⎋", "Esc"},   {"↩", "Enter"}, {"⌤", "Enter"}, {"⌃", "Ctrl"},      {"⌥", "Alt"},
        {"⇧", "Shift"}, {"⌘", "Super"}, {"⇥", "Tab"},   {"⌫", "Backspace"}, {"⇞", "Page Up"},
        {"V", "V"},     {"F12", "F12"}, {"", ""},
    };
    for (const auto& [glyph, word] : cases)
        EXPECT_EQ(KeyNames::word(QString::fromUtf8(glyph)), QString::fromUtf8(word)) << glyph;
    EXPECT_EQ(KeyNames::combination({u"⇧"_s, u"⇥"_s}), u"Shift+Tab"_s);
    EXPECT_EQ(KeyNames::combination({u"Ctrl"_s, u"↩"_s}), u"Ctrl+Enter"_s);
}

// The one key table: each code once, and every text that names a key (glyph words, the
// display, recorded labels, function-key checks, sided modifier names) reads from it.
TEST(ShortcutDisplay, OneKeyTableNamesEveryKey) {
    std::set<uint32_t> codes;
    for (const KeyNames::NamedKey& k : KeyNames::table()) {
        const QString glyph = QString::fromUtf16(k.glyph), word = QString::fromUtf16(k.word);
        EXPECT_TRUE(codes.insert(k.code).second) << k.code;
        EXPECT_EQ(KeyNames::word(glyph), word) << k.code;
        const bool modifier = k.kind != KeyNames::KeyKind::key && k.kind != KeyNames::KeyKind::function;
        EXPECT_EQ(Shortcut::isFunctionKey(k.code), k.kind == KeyNames::KeyKind::function) << k.code;
        if (modifier) {
            EXPECT_EQ(Shortcut::label(k.code, std::nullopt), u"?"_s) << k.code;  // never a shortcut's key
            EXPECT_TRUE(KeyNames::forCode(k.code).endsWith(word)) << k.code;
            continue;
        }
        const QString label = Shortcut::label(k.code, std::nullopt);
        EXPECT_EQ(label, glyph) << k.code;
        EXPECT_EQ((Shortcut{k.code, ShortcutModifier::control, label}.display()), u"Ctrl+"_s + word)
            << k.code;
        EXPECT_EQ(KeyNames::forCode(k.code), word) << k.code;
    }
    const std::pair<uint32_t, const char*> words[] = {
        {36, "Enter"},       {76, "Enter"},     {51, "Backspace"},  {117, "Delete"},
        {53, "Esc"},         {116, "Page Up"},  {121, "Page Down"}, {115, "Home"},
        {119, "End"},        {106, "F16"},      {56, "Left Shift"}, {60, "Right Shift"},
        {54, "Right Super"}, {59, "Left Ctrl"}, {61, "Right Alt"},  {0, ""},
    };
    for (const auto& [code, word] : words)
        EXPECT_EQ(KeyNames::forCode(code), QString::fromUtf8(word)) << code;
    EXPECT_EQ(Shortcut::label(0, u"a"_s), u"A"_s);  // other keys are named by what they type
}

// The compact form never breaks between its keys (a narrow tile keeps "Ctrl Super V" on one
// line), a "+" key survives, and Space is written as a word like every other key.
TEST(ShortcutDisplay, CompactHintsStayOnOneLine) {
    const QChar narrow(0x202F);
    EXPECT_EQ((Shortcut{9, ShortcutModifier::control | ShortcutModifier::command, u"V"_s}.compactDisplay()),
              u"Ctrl"_s + narrow + u"Super"_s + narrow + u"V"_s);
    EXPECT_EQ((Shortcut{24, ShortcutModifier::control, u"+"_s}.compactDisplay()),
              u"Ctrl"_s + narrow + u"+"_s);
    EXPECT_EQ((Shortcut{49, ShortcutModifier::option, u"Space"_s}.compactDisplay()),
              u"Alt"_s + narrow + u"Space"_s);
}

TEST_F(ShortcutStoreTest, BindingTakenCombinationUnbindsTheOther) {
    ShortcutStore store(defaults());
    int changes = 0;
    store.setOnChange([&] { ++changes; });
    const Shortcut ctrlOptV{9, kCtrlOpt, QStringLiteral("V")};
    ASSERT_EQ(store.shortcut(SA::clipboardPicker), ctrlOptV);

    store.set(ctrlOptV, SA::plainPaste);
    EXPECT_EQ(store.shortcut(SA::plainPaste), ctrlOptV);
    EXPECT_FALSE(store.shortcut(SA::clipboardPicker));
    EXPECT_EQ(changes, 1);
    Json j = stored();
    EXPECT_TRUE(j["clipboardPicker"].is_null());
    EXPECT_EQ(j["plainPaste"]["keyCode"], 9);
    EXPECT_EQ(j["plainPaste"]["modifiers"], 6144);
    EXPECT_EQ(j["plainPaste"]["keyLabel"], "V");
    EXPECT_EQ(j.size(), size_t(kShortcutActionCount));

    // Same key and modifiers with another label is the same combination.
    store.set(Shortcut{9, kCtrlOpt, QStringLiteral("v (other label)")}, SA::micMute);
    EXPECT_FALSE(store.shortcut(SA::plainPaste));
    EXPECT_EQ(store.conflict(Shortcut{9, kCtrlOpt, QStringLiteral("x")}), SA::micMute);
    EXPECT_FALSE(store.conflict(Shortcut{9, kCtrlOpt, QStringLiteral("x")}, SA::micMute));

    // Rebinding an action to what it holds unbinds nothing else.
    const auto before = store.bindings();
    store.set(*store.shortcut(SA::togglePanel), SA::togglePanel);
    EXPECT_EQ(store.bindings(), before);

    store.set(std::nullopt, SA::togglePanel);
    EXPECT_FALSE(store.shortcut(SA::togglePanel));
    EXPECT_TRUE(stored()["togglePanel"].is_null());
}

TEST_F(ShortcutStoreTest, LoadsStoredObjectWithMissingAndNullMembers) {
    store(
        R"({"cameraPreview_": 1, "shelf": null, "togglePanel": {"keyCode": 3, "modifiers": 256, "keyLabel": "F"},
              "keepAwake": {"keyCode": 122, "modifiers": 0, "keyLabel": "F1"}})");
    ShortcutStore store(defaults());
    EXPECT_FALSE(store.shortcut(SA::cameraPreview));  // absent, and it has no default
    EXPECT_FALSE(store.shortcut(SA::shelf));
    EXPECT_EQ(store.shortcut(SA::textGrab),
              (Shortcut{31, kCtrlOpt, QStringLiteral("O")}));  // absent: default
    EXPECT_EQ(store.shortcut(SA::togglePanel), (Shortcut{3, 256, QStringLiteral("F")}));
    EXPECT_EQ(store.shortcut(SA::keepAwake), (Shortcut{122, 0, QStringLiteral("F1")}));
    EXPECT_FALSE(defaults().contains(ShortcutStore::unreadableKey));
}

TEST_F(ShortcutStoreTest, MalformedMemberFallsBackAloneAndOriginalIsKept) {
    test::StoreNotices notices;
    const std::string original =
        R"({"togglePanel": {"keyCode": 3, "modifiers": 256, "keyLabel": "F"},
            "clipboardPicker": {"keyCode": 9, "modifiers": 6144},
            "colorPicker": {"keyCode": -1, "modifiers": 6144, "keyLabel": "P"},
            "micMute": "M", "shelf": null})";
    store(original);
    ShortcutStore store(defaults());
    EXPECT_EQ(store.shortcut(SA::togglePanel), (Shortcut{3, 256, QStringLiteral("F")}));  // good member kept
    EXPECT_EQ(store.shortcut(SA::clipboardPicker), defaultShortcut(SA::clipboardPicker));
    EXPECT_EQ(store.shortcut(SA::colorPicker), defaultShortcut(SA::colorPicker));
    EXPECT_EQ(store.shortcut(SA::micMute), defaultShortcut(SA::micMute));
    EXPECT_FALSE(store.shortcut(SA::shelf));
    // Loading keeps a copy at once and leaves the value itself as it was.
    EXPECT_EQ(defaults().data(ShortcutStore::key), QByteArray::fromStdString(original));
    EXPECT_EQ(defaults().data(ShortcutStore::unreadableKey), QByteArray::fromStdString(original));
    ASSERT_TRUE(notices.setAside(ShortcutStore::storeName));
    EXPECT_EQ(notices.setAside(ShortcutStore::storeName)->lost,
              QStringLiteral("Shortcuts that couldn't be read are back to their defaults."));

    store.set(Shortcut{5, 256, QStringLiteral("G")}, SA::shelf);
    EXPECT_EQ(defaults().data(ShortcutStore::unreadableKey), QByteArray::fromStdString(original));
    EXPECT_EQ(stored()["togglePanel"]["keyCode"], 3);
}

TEST_F(ShortcutStoreTest, UnreadableValuesGiveDefaultsAndAreBackedUp) {
    const std::vector<QVariant> cases{QByteArray("not json"), QByteArray("[1,2]"),
                                      QStringLiteral("a string")};
    for (const QVariant& value : cases) {
        defaults().remove(ShortcutStore::unreadableKey);
        defaults().set(ShortcutStore::key, value);
        ShortcutStore store(defaults());
        EXPECT_EQ(store.bindings(), ShortcutStore::defaultBindings()) << value.toString().toStdString();
        store.resetAll();
        EXPECT_EQ(defaults().object(ShortcutStore::unreadableKey), value);
    }
}

TEST_F(ShortcutStoreTest, ResetAllStoresDefaultsWithNullForActionsWithoutOneAndNotifiesOnce) {
    ShortcutStore store(defaults());
    store.set(std::nullopt, SA::togglePanel);
    store.set(Shortcut{0, 256, QStringLiteral("A")}, SA::shelf);
    int changes = 0, signals_ = 0;
    store.setOnChange([&] { ++changes; });
    QObject::connect(&store, &ShortcutStore::bindingsChanged, [&] { ++signals_; });
    store.resetAll();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(signals_, 1);
    Json j = stored();
    for (SA a : ShortcutActions::all()) {
        const Json& member = j[rawValue(a).toStdString()];
        if (auto d = defaultShortcut(a)) {
            EXPECT_EQ(member["keyCode"], d->keyCode);
            EXPECT_EQ(member["modifiers"], d->modifiers);
            EXPECT_EQ(member["keyLabel"], d->keyLabel.toStdString());
        } else {
            EXPECT_TRUE(member.is_null());
        }
    }
    // Reloading gives the same bindings.
    ShortcutStore again(defaults());
    EXPECT_EQ(again.bindings(), store.bindings());
}

}  // namespace
}  // namespace quillmar
