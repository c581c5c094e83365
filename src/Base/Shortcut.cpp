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

QString specialKeyLabel(uint32_t keyCode) {
    switch (keyCode) {
        case 123: return u"←"_s;
        case 124: return u"→"_s;
        case 126: return u"↑"_s;
        case 125: return u"↓"_s;
        case 36: return u"↩"_s;
        case 76: return u"⌤"_s;
        case 49: return u"Space"_s;
        case 51: return u"⌫"_s;
        case 117: return u"⌦"_s;
        case 53: return u"⎋"_s;
        case 48: return u"⇥"_s;
        case 115: return u"↖"_s;
        case 119: return u"↘"_s;
        case 116: return u"⇞"_s;
        case 121: return u"⇟"_s;
        default: return {};
    }
}

QString functionKeyLabel(uint32_t keyCode) {
    switch (keyCode) {
        case 122: return u"F1"_s;
        case 120: return u"F2"_s;
        case 99: return u"F3"_s;
        case 118: return u"F4"_s;
        case 96: return u"F5"_s;
        case 97: return u"F6"_s;
        case 98: return u"F7"_s;
        case 100: return u"F8"_s;
        case 101: return u"F9"_s;
        case 109: return u"F10"_s;
        case 103: return u"F11"_s;
        case 111: return u"F12"_s;
        case 105: return u"F13"_s;
        case 107: return u"F14"_s;
        case 113: return u"F15"_s;
        case 106: return u"F16"_s;
        default: return {};
    }
}

}  // namespace

QString KeyNames::word(const QString& glyph) {
    static const QHash<QString, QString> words{
        {u"⌃"_s, QString::fromUtf16(control)},
        {u"⌥"_s, QString::fromUtf16(alt)},
        {u"⇧"_s, QString::fromUtf16(shift)},
        {u"⌘"_s, QString::fromUtf16(super)},
        {u"⎋"_s, QString::fromUtf16(escape)},
        {u"↩"_s, QString::fromUtf16(enter)},
        {u"⌤"_s, QString::fromUtf16(enter)},
        {u"⇥"_s, QString::fromUtf16(tab)},
        {u"⌫"_s, QString::fromUtf16(backspace)},
        {u"⌦"_s, u"Delete"_s},
        {u"←"_s, u"Left"_s},
        {u"→"_s, u"Right"_s},
        {u"↑"_s, u"Up"_s},
        {u"↓"_s, u"Down"_s},
        {u"↖"_s, u"Home"_s},
        {u"↘"_s, u"End"_s},
        {u"⇞"_s, u"Page Up"_s},
        {u"⇟"_s, u"Page Down"_s},
        {u"␣"_s, u"Space"_s},
    };
    return words.value(glyph, glyph);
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
    if (text.endsWith(u"+Space"_s)) text = text.chopped(5) + u"\u2423"_s;
    // A key of its own that is "+" stays; only the joins become narrow spaces.
    if (text.endsWith(u"++"_s)) return text.chopped(2).replace(u'+', narrow) + narrow + u'+';
    return text.replace(u'+', narrow);
}

QString Shortcut::label(uint32_t keyCode, const std::optional<QString>& characters) {
    if (QString special = specialKeyLabel(keyCode); !special.isEmpty()) return special;
    if (QString function = functionKeyLabel(keyCode); !function.isEmpty()) return function;
    if (characters) return characters->toUpper();
    return u"?"_s;
}

bool Shortcut::isFunctionKey(uint32_t keyCode) { return !functionKeyLabel(keyCode).isEmpty(); }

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
