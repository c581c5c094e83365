#include "Features/Capture/Selector/SelectorKeys.h"

#include <array>
#include <utility>

namespace quillmar::SelectorKeys {
namespace {

constexpr uint32_t shiftMask = 0x200;
constexpr uint32_t commandMasks = 0x1000 | 0x800 | 0x100;  // control, option, command

/// The digit keys of the top row by key code; their order on the keyboard is not the codes' order.
constexpr std::array<std::pair<uint32_t, int>, 9> digitKeys = {
    {{18, 1}, {19, 2}, {20, 3}, {21, 4}, {23, 5}, {22, 6}, {26, 7}, {28, 8}, {25, 9}}};

}  // namespace

Action action(uint32_t keyCode, uint32_t modifiers) {
    const bool command = modifiers & commandMasks;
    const double step = (modifiers & shiftMask) ? 10 : 1;
    switch (keyCode) {
        case 6: return {command ? Command::ignored : Command::toggleLoupe};
        case 8: return {command ? Command::ignored : Command::copyColor};
        case 15: return {command ? Command::ignored : Command::repeatLast};
        case 36:
        case 76: return {Command::confirm};
        case 48: return {Command::nextMode};
        case 49: return {Command::holdSpace};
        case 53: return {Command::cancel};
        case 123: return {Command::arrow, -1, 0, step};
        case 124: return {Command::arrow, 1, 0, step};
        case 125: return {Command::arrow, 0, -1, step};
        case 126: return {Command::arrow, 0, 1, step};
        default: break;
    }
    for (const auto& [code, digit] : digitKeys)
        if (code == keyCode) return command ? Action{} : Action{Command::selectMode, 0, 0, 1, digit};
    return {};
}

}  // namespace quillmar::SelectorKeys
