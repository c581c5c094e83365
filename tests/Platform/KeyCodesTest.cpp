#include "Base/Shortcut.h"
#include "Platform/Events/KeyCodes.h"

#include <gtest/gtest.h>

// X11 last: its macros (None, ...) clash with other headers.
#include <X11/X.h>
#include <X11/keysym.h>

namespace quillmar::Platform {
namespace {

TEST(KeyCodesTest, QtKeysMapToStoredKeyCodes) {
    struct Case {
        int qt;
        Qt::KeyboardModifiers mods;
        std::optional<uint32_t> code;
    };
    const Case cases[] = {
        {Qt::Key_V, {}, 9},
        {Qt::Key_Space, {}, 49},
        {Qt::Key_Return, {}, 36},
        {Qt::Key_Enter, Qt::KeypadModifier, 76},
        {Qt::Key_Backspace, {}, 51},
        {Qt::Key_Delete, {}, 117},
        {Qt::Key_Left, {}, 123},
        {Qt::Key_F5, {}, 96},
        {Qt::Key_Plus, Qt::ShiftModifier, 24},  // shift + '=' on a US layout
        {Qt::Key_Plus, Qt::KeypadModifier, 69},
        {Qt::Key_Exclam, Qt::ShiftModifier, 18},
        {Qt::Key_0, Qt::KeypadModifier, 82},
        {Qt::Key_0, {}, 29},
        {Qt::Key_Backtab, Qt::ShiftModifier, 48},
        {Qt::Key_unknown, {}, std::nullopt},
        {0, {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyCodes::fromQtKey(c.qt, c.mods), c.code) << c.qt;
}

TEST(KeyCodesTest, EveryDefaultShortcutRoundTripsThroughQtAndX11) {
    for (ShortcutAction a : ShortcutActions::all()) {
        auto s = defaultShortcut(a);
        if (!s) continue;
        auto qt = KeyCodes::toQtKey(s->keyCode);
        ASSERT_TRUE(qt) << rawValue(a).toStdString();
        EXPECT_EQ(KeyCodes::fromQtKey(*qt), s->keyCode);
        EXPECT_EQ(KeyCodes::modifiersFromQt(KeyCodes::modifiersToQt(s->modifiers)), s->modifiers);
        auto sym = KeyCodes::toKeysym(s->keyCode);
        ASSERT_TRUE(sym) << rawValue(a).toStdString();
        EXPECT_EQ(KeyCodes::fromKeysym(*sym), s->keyCode);
        EXPECT_EQ(KeyCodes::modifiersFromX11(KeyCodes::modifiersToX11(s->modifiers) | LockMask | Mod2Mask),
                  s->modifiers);
        // The label recording would print matches the catalogue's.
        EXPECT_EQ(Shortcut::label(s->keyCode, KeyCodes::characters(s->keyCode)), s->keyLabel);
    }
    EXPECT_EQ(KeyCodes::fromKeysym(XK_V), 9u);  // either case of a letter
    EXPECT_FALSE(KeyCodes::toKeysym(10));       // no such key on the table
}

// Every named key that can be a shortcut's key is on the platform's table, so a key read
// by its toolkit name comes back to its word.
TEST(KeyCodesTest, NamedKeysRoundTripThroughKeysymNames) {
    for (const KeyNames::NamedKey& k : KeyNames::table()) {
        if (k.kind != KeyNames::KeyKind::key && k.kind != KeyNames::KeyKind::function) continue;
        const auto sym = KeyCodes::toKeysym(k.code);
        ASSERT_TRUE(sym) << k.code;
        EXPECT_EQ(KeyCodes::fromKeysym(*sym), k.code);
    }
    EXPECT_EQ(KeyCodes::keysymFromName(QStringLiteral("Page_Up")), XK_Page_Up);
    EXPECT_EQ(KeyCodes::keysymFromName(QStringLiteral("plus")), XK_plus);
    EXPECT_FALSE(KeyCodes::keysymFromName(QStringLiteral("NoSuchKey")));
    EXPECT_FALSE(KeyCodes::keysymFromName(QString()));
    EXPECT_EQ(KeyCodes::keysymCharacter(XK_plus), QStringLiteral("+"));
    EXPECT_EQ(KeyCodes::keysymCharacter(XK_eacute), QStringLiteral("é"));
    EXPECT_FALSE(KeyCodes::keysymCharacter(XK_Return));
    EXPECT_FALSE(KeyCodes::keysymCharacter(XK_space));  // named, not typed
}

TEST(KeyCodesTest, ModifierMasks) {
    EXPECT_EQ(KeyCodes::modifiersFromQt(Qt::ControlModifier | Qt::AltModifier), 0x1800u);
    EXPECT_EQ(KeyCodes::modifiersFromQt(Qt::MetaModifier | Qt::ShiftModifier | Qt::KeypadModifier), 0x300u);
    EXPECT_EQ(KeyCodes::modifiersToX11(0x1000 | 0x800 | 0x200 | 0x100),
              unsigned(ControlMask | Mod1Mask | ShiftMask | Mod4Mask));
}

}  // namespace
}  // namespace quillmar::Platform
