#include "Base/Shortcut.h"

#include <QHash>
#include <QStringList>
#include <array>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

struct ActionInfo {
    ShortcutAction action;
    QString raw;
    QString title;
    std::optional<Shortcut> shortcut;
};

const std::array<ActionInfo, kShortcutActionCount>& actionTable() {
    static const std::array<ActionInfo, kShortcutActionCount> table{{
        {ShortcutAction::togglePanel, u"togglePanel"_s, u"Open Quillmar"_s,
         Shortcut{49, 0x1000 | 0x800, u"Space"_s}},
        {ShortcutAction::clipboardPicker, u"clipboardPicker"_s, u"Show clipboard history"_s,
         Shortcut{9, 0x1000 | 0x800, u"V"_s}},
        {ShortcutAction::plainPaste, u"plainPaste"_s, u"Paste as plain text"_s,
         Shortcut{9, 0x1000 | 0x800 | 0x200, u"V"_s}},
        {ShortcutAction::colorPicker, u"colorPicker"_s, u"Pick a color"_s,
         Shortcut{35, 0x1000 | 0x800, u"P"_s}},
        {ShortcutAction::textGrab, u"textGrab"_s, u"Copy text from screen"_s,
         Shortcut{31, 0x1000 | 0x800, u"O"_s}},
        {ShortcutAction::keepAwake, u"keepAwake"_s, u"Toggle keep awake"_s, std::nullopt},
        {ShortcutAction::leftHalf, u"leftHalf"_s, u"Left half"_s, Shortcut{123, 0x1000 | 0x800, u"←"_s}},
        {ShortcutAction::rightHalf, u"rightHalf"_s, u"Right half"_s, Shortcut{124, 0x1000 | 0x800, u"→"_s}},
        {ShortcutAction::topHalf, u"topHalf"_s, u"Top half"_s, Shortcut{126, 0x1000 | 0x800, u"↑"_s}},
        {ShortcutAction::bottomHalf, u"bottomHalf"_s, u"Bottom half"_s,
         Shortcut{125, 0x1000 | 0x800, u"↓"_s}},
        {ShortcutAction::topLeft, u"topLeft"_s, u"Top left"_s, Shortcut{32, 0x1000 | 0x800, u"U"_s}},
        {ShortcutAction::topRight, u"topRight"_s, u"Top right"_s, Shortcut{34, 0x1000 | 0x800, u"I"_s}},
        {ShortcutAction::bottomLeft, u"bottomLeft"_s, u"Bottom left"_s, Shortcut{38, 0x1000 | 0x800, u"J"_s}},
        {ShortcutAction::bottomRight, u"bottomRight"_s, u"Bottom right"_s,
         Shortcut{40, 0x1000 | 0x800, u"K"_s}},
        {ShortcutAction::firstThird, u"firstThird"_s, u"First third"_s, Shortcut{2, 0x1000 | 0x800, u"D"_s}},
        {ShortcutAction::centerThird, u"centerThird"_s, u"Center third"_s,
         Shortcut{3, 0x1000 | 0x800, u"F"_s}},
        {ShortcutAction::lastThird, u"lastThird"_s, u"Last third"_s, Shortcut{5, 0x1000 | 0x800, u"G"_s}},
        {ShortcutAction::firstTwoThirds, u"firstTwoThirds"_s, u"First two thirds"_s,
         Shortcut{14, 0x1000 | 0x800, u"E"_s}},
        {ShortcutAction::lastTwoThirds, u"lastTwoThirds"_s, u"Last two thirds"_s,
         Shortcut{17, 0x1000 | 0x800, u"T"_s}},
        {ShortcutAction::maximize, u"maximize"_s, u"Maximize"_s, Shortcut{36, 0x1000 | 0x800, u"↩"_s}},
        {ShortcutAction::almostMaximize, u"almostMaximize"_s, u"Almost maximize"_s, std::nullopt},
        {ShortcutAction::center, u"center"_s, u"Center"_s, Shortcut{8, 0x1000 | 0x800, u"C"_s}},
        {ShortcutAction::restore, u"restore"_s, u"Restore"_s, Shortcut{51, 0x1000 | 0x800, u"⌫"_s}},
        {ShortcutAction::nextDisplay, u"nextDisplay"_s, u"Next display"_s,
         Shortcut{124, 0x1000 | 0x800 | 0x100, u"→"_s}},
        {ShortcutAction::previousDisplay, u"previousDisplay"_s, u"Previous display"_s,
         Shortcut{123, 0x1000 | 0x800 | 0x100, u"←"_s}},
        {ShortcutAction::captureScreen, u"captureScreen"_s, u"Take a screenshot"_s,
         Shortcut{1, 0x1000 | 0x800, u"S"_s}},
        {ShortcutAction::recordScreen, u"recordScreen"_s, u"Record the screen"_s,
         Shortcut{15, 0x1000 | 0x800, u"R"_s}},
        {ShortcutAction::commandBar, u"commandBar"_s, u"Open the command bar"_s,
         Shortcut{49, 0x800, u"Space"_s}},
        {ShortcutAction::quickPanel, u"quickPanel"_s, u"Open the quick panel"_s,
         Shortcut{9, 0x1000 | 0x100, u"V"_s}},
        {ShortcutAction::radialMenu, u"radialMenu"_s, u"Open the radial menu"_s, std::nullopt},
        {ShortcutAction::micMute, u"micMute"_s, u"Mute the microphone"_s,
         Shortcut{46, 0x1000 | 0x800, u"M"_s}},
        {ShortcutAction::switchOutput, u"switchOutput"_s, u"Switch sound output"_s, std::nullopt},
        {ShortcutAction::cameraPreview, u"cameraPreview"_s, u"Show camera preview"_s, std::nullopt},
        {ShortcutAction::shelf, u"shelf"_s, u"Show the shelf"_s, std::nullopt},
        {ShortcutAction::cleaningMode, u"cleaningMode"_s, u"Start cleaning mode"_s, std::nullopt},
    }};
    return table;
}

const ActionInfo& info(ShortcutAction a) { return actionTable()[static_cast<size_t>(a)]; }

}  // namespace

const std::vector<KeyNames::NamedKey>& KeyNames::table() {
    using K = KeyKind;
    static const std::vector<NamedKey> rows{
        {36, u"↩", enter},
        {76, u"⌤", enter},
        {48, u"⇥", tab},
        {49, u"Space", u"Space"},
        {51, u"⌫", backspace},
        {117, u"⌦", u"Delete"},
        {53, u"⎋", escape},
        {123, u"←", u"Left"},
        {124, u"→", u"Right"},
        {126, u"↑", u"Up"},
        {125, u"↓", u"Down"},
        {115, u"↖", u"Home"},
        {119, u"↘", u"End"},
        {116, u"⇞", u"Page Up"},
        {121, u"⇟", u"Page Down"},
        {122, u"F1", u"F1", K::function},
        {120, u"F2", u"F2", K::function},
        {99, u"F3", u"F3", K::function},
        {118, u"F4", u"F4", K::function},
        {96, u"F5", u"F5", K::function},
        {97, u"F6", u"F6", K::function},
        {98, u"F7", u"F7", K::function},
        {100, u"F8", u"F8", K::function},
        {101, u"F9", u"F9", K::function},
        {109, u"F10", u"F10", K::function},
        {103, u"F11", u"F11", K::function},
        {111, u"F12", u"F12", K::function},
        {105, u"F13", u"F13", K::function},
        {107, u"F14", u"F14", K::function},
        {113, u"F15", u"F15", K::function},
        {106, u"F16", u"F16", K::function},
        {59, u"⌃", control, K::leftModifier},
        {62, u"⌃", control, K::rightModifier},
        {58, u"⌥", alt, K::leftModifier},
        {61, u"⌥", alt, K::rightModifier},
        {56, u"⇧", shift, K::leftModifier},
        {60, u"⇧", shift, K::rightModifier},
        {55, u"⌘", super, K::leftModifier},
        {54, u"⌘", super, K::rightModifier},
        {57, u"⇪", u"Caps Lock", K::modifier},
        {63, u"fn", u"Fn", K::modifier},
    };
    return rows;
}

const KeyNames::NamedKey* KeyNames::find(uint32_t code) {
    static const QHash<uint32_t, const NamedKey*> byCode = [] {
        QHash<uint32_t, const NamedKey*> h;
        for (const NamedKey& k : table()) h.insert(k.code, &k);
        return h;
    }();
    return byCode.value(code, nullptr);
}

QString KeyNames::forCode(uint32_t code) {
    const NamedKey* k = find(code);
    if (!k) return {};
    const QString w = QString::fromUtf16(k->word);
    switch (k->kind) {
        case KeyKind::leftModifier: return u"Left "_s + w;
        case KeyKind::rightModifier: return u"Right "_s + w;
        default: return w;
    }
}

QString KeyNames::word(const QString& glyph) {
    static const QHash<QString, QString> words = [] {
        QHash<QString, QString> h;
        for (const NamedKey& k : table()) h.insert(QString::fromUtf16(k.glyph), QString::fromUtf16(k.word));
        h.insert(u"␣"_s, QString::fromUtf16(u"Space"));  // the compact display's space bar
        return h;
    }();
    return words.value(glyph, glyph);
}

QString KeyNames::forModifier(const QString& raw) {
    if (raw == u"control") return QString::fromUtf16(control);
    if (raw == u"option") return QString::fromUtf16(alt);
    if (raw == u"shift") return QString::fromUtf16(shift);
    if (raw == u"command") return QString::fromUtf16(super);
    return {};
}

QString KeyNames::combination(std::initializer_list<QString> keys) {
    QStringList parts;
    for (const QString& key : keys) parts << word(key);
    return parts.join(u'+');
}

QString Shortcut::display() const {
    // The desktop's own way of writing a combination: modifier words joined
    // with "+", the command modifier being the Super key here. Stored labels
    // keep their symbols; only the display names the keys in words.
    QStringList parts;
    if (modifiers & ShortcutModifier::control) parts << QString::fromUtf16(KeyNames::control);
    if (modifiers & ShortcutModifier::option) parts << QString::fromUtf16(KeyNames::alt);
    if (modifiers & ShortcutModifier::shift) parts << QString::fromUtf16(KeyNames::shift);
    if (modifiers & ShortcutModifier::command) parts << QString::fromUtf16(KeyNames::super);
    parts << KeyNames::word(keyLabel);
    return parts.join(u'+');
}

QString Shortcut::compactDisplay() const {
    // Narrow no-break spaces: a hint in a small corner stays on one line.
    const QChar narrow(0x202F);
    QString text = display();
    // A key of its own that is "+" stays; only the joins become narrow spaces.
    if (text.endsWith(u"++"_s)) return text.chopped(2).replace(u'+', narrow) + narrow + u'+';
    return text.replace(u'+', narrow);
}

QString Shortcut::label(uint32_t keyCode, const std::optional<QString>& characters) {
    // Modifier keys never stand in a shortcut as its key: they are named by their masks.
    if (const KeyNames::NamedKey* k = KeyNames::find(keyCode);
        k && (k->kind == KeyNames::KeyKind::key || k->kind == KeyNames::KeyKind::function))
        return QString::fromUtf16(k->glyph);
    if (characters) return characters->toUpper();
    return u"?"_s;
}

bool Shortcut::isFunctionKey(uint32_t keyCode) {
    const KeyNames::NamedKey* k = KeyNames::find(keyCode);
    return k && k->kind == KeyNames::KeyKind::function;
}

std::optional<Shortcut> Shortcut::fromEvent(uint32_t keyCode, KeyEventModifiers flags,
                                            const std::optional<QString>& charactersIgnoringModifiers) {
    uint32_t mods = 0;
    if (flags.control) mods |= ShortcutModifier::control;
    if (flags.option) mods |= ShortcutModifier::option;
    if (flags.shift) mods |= ShortcutModifier::shift;
    if (flags.command) mods |= ShortcutModifier::command;
    const bool hasPrimary = flags.control || flags.option || flags.command;
    if (!isFunctionKey(keyCode) && !hasPrimary) return std::nullopt;
    return Shortcut{keyCode, mods, label(keyCode, charactersIgnoringModifiers)};
}

namespace ShortcutActions {
const std::vector<ShortcutAction>& all() {
    static const std::vector<ShortcutAction> list = [] {
        std::vector<ShortcutAction> v;
        for (const auto& a : actionTable()) v.push_back(a.action);
        return v;
    }();
    return list;
}
}  // namespace ShortcutActions

QString rawValue(ShortcutAction action) { return info(action).raw; }

std::optional<ShortcutAction> shortcutActionFromRaw(const QString& raw) {
    static const QHash<QString, ShortcutAction> byRaw = [] {
        QHash<QString, ShortcutAction> h;
        for (const auto& a : actionTable()) h.insert(a.raw, a.action);
        return h;
    }();
    auto it = byRaw.constFind(raw);
    if (it == byRaw.cend()) return std::nullopt;
    return it.value();
}

QString title(ShortcutAction action) { return info(action).title; }
std::optional<Shortcut> defaultShortcut(ShortcutAction action) { return info(action).shortcut; }

}  // namespace quillmar
