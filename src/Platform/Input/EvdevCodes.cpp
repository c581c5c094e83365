#include "Platform/Input/EvdevCodes.h"

#include "Platform/Events/Events.h"

#include <linux/input-event-codes.h>

namespace quillmar::Platform::EvdevCodes {
namespace {

/// Each key once: the kernel code, the virtual key code and the HID usage (0 when none).
struct Row {
    uint16_t evdev;
    uint16_t keyCode;
    uint8_t usage;
};
constexpr uint16_t none = 0xFFFF;
constexpr Row kKeys[] = {
    {KEY_A, 0x00, 0x04},          {KEY_S, 0x01, 0x16},          {KEY_D, 0x02, 0x07},
    {KEY_F, 0x03, 0x09},          {KEY_H, 0x04, 0x0B},          {KEY_G, 0x05, 0x0A},
    {KEY_Z, 0x06, 0x1D},          {KEY_X, 0x07, 0x1B},          {KEY_C, 0x08, 0x06},
    {KEY_V, 0x09, 0x19},          {KEY_102ND, 0x0A, 0x64},      {KEY_B, 0x0B, 0x05},
    {KEY_Q, 0x0C, 0x14},          {KEY_W, 0x0D, 0x1A},          {KEY_E, 0x0E, 0x08},
    {KEY_R, 0x0F, 0x15},          {KEY_Y, 0x10, 0x1C},          {KEY_T, 0x11, 0x17},
    {KEY_1, 0x12, 0x1E},          {KEY_2, 0x13, 0x1F},          {KEY_3, 0x14, 0x20},
    {KEY_4, 0x15, 0x21},          {KEY_6, 0x16, 0x23},          {KEY_5, 0x17, 0x22},
    {KEY_EQUAL, 0x18, 0x2E},      {KEY_9, 0x19, 0x26},          {KEY_7, 0x1A, 0x24},
    {KEY_MINUS, 0x1B, 0x2D},      {KEY_8, 0x1C, 0x25},          {KEY_0, 0x1D, 0x27},
    {KEY_RIGHTBRACE, 0x1E, 0x30}, {KEY_O, 0x1F, 0x12},          {KEY_U, 0x20, 0x18},
    {KEY_LEFTBRACE, 0x21, 0x2F},  {KEY_I, 0x22, 0x0C},          {KEY_P, 0x23, 0x13},
    {KEY_ENTER, 0x24, 0x28},      {KEY_L, 0x25, 0x0F},          {KEY_J, 0x26, 0x0D},
    {KEY_APOSTROPHE, 0x27, 0x34}, {KEY_K, 0x28, 0x0E},          {KEY_SEMICOLON, 0x29, 0x33},
    {KEY_BACKSLASH, 0x2A, 0x31},  {KEY_COMMA, 0x2B, 0x36},      {KEY_SLASH, 0x2C, 0x38},
    {KEY_N, 0x2D, 0x11},          {KEY_M, 0x2E, 0x10},          {KEY_DOT, 0x2F, 0x37},
    {KEY_TAB, 0x30, 0x2B},        {KEY_SPACE, 0x31, 0x2C},      {KEY_GRAVE, 0x32, 0x35},
    {KEY_BACKSPACE, 0x33, 0x2A},  {KEY_ESC, 0x35, 0x29},        {KEY_RIGHTMETA, 0x36, 0xE7},
    {KEY_LEFTMETA, 0x37, 0xE3},   {KEY_LEFTSHIFT, 0x38, 0xE1},  {KEY_CAPSLOCK, 0x39, 0x39},
    {KEY_LEFTALT, 0x3A, 0xE2},    {KEY_LEFTCTRL, 0x3B, 0xE0},   {KEY_RIGHTSHIFT, 0x3C, 0xE5},
    {KEY_RIGHTALT, 0x3D, 0xE6},   {KEY_RIGHTCTRL, 0x3E, 0xE4},  {KEY_FN, 0x3F, 0},
    {KEY_F17, 0x40, 0x6C},        {KEY_KPDOT, 0x41, 0x63},      {KEY_KPASTERISK, 0x43, 0x55},
    {KEY_KPPLUS, 0x45, 0x57},     {KEY_NUMLOCK, 0x47, 0x53},    {KEY_VOLUMEUP, 0x48, 0},
    {KEY_VOLUMEDOWN, 0x49, 0},    {KEY_MUTE, 0x4A, 0},          {KEY_KPSLASH, 0x4B, 0x54},
    {KEY_KPENTER, 0x4C, 0x58},    {KEY_KPMINUS, 0x4E, 0x56},    {KEY_F18, 0x4F, 0x6D},
    {KEY_F19, 0x50, 0x6E},        {KEY_KPEQUAL, 0x51, 0x67},    {KEY_KP0, 0x52, 0x62},
    {KEY_KP1, 0x53, 0x59},        {KEY_KP2, 0x54, 0x5A},        {KEY_KP3, 0x55, 0x5B},
    {KEY_KP4, 0x56, 0x5C},        {KEY_KP5, 0x57, 0x5D},        {KEY_KP6, 0x58, 0x5E},
    {KEY_KP7, 0x59, 0x5F},        {KEY_F20, 0x5A, 0x6F},        {KEY_KP8, 0x5B, 0x60},
    {KEY_KP9, 0x5C, 0x61},        {KEY_YEN, 0x5D, 0x89},        {KEY_RO, 0x5E, 0x87},
    {KEY_KPJPCOMMA, 0x5F, 0x8C},  {KEY_F5, 0x60, 0x3E},         {KEY_F6, 0x61, 0x3F},
    {KEY_F7, 0x62, 0x40},         {KEY_F3, 0x63, 0x3C},         {KEY_F8, 0x64, 0x41},
    {KEY_F9, 0x65, 0x42},         {KEY_MUHENKAN, 0x66, 0x8B},   {KEY_F11, 0x67, 0x44},
    {KEY_HENKAN, 0x68, 0x8A},     {KEY_F13, 0x69, 0x68},        {KEY_F16, 0x6A, 0x6B},
    {KEY_F14, 0x6B, 0x69},        {KEY_F10, 0x6D, 0x43},        {KEY_COMPOSE, 0x6E, 0x65},
    {KEY_F12, 0x6F, 0x45},        {KEY_F15, 0x71, 0x6A},        {KEY_INSERT, 0x72, 0x49},
    {KEY_HOME, 0x73, 0x4A},       {KEY_PAGEUP, 0x74, 0x4B},     {KEY_DELETE, 0x75, 0x4C},
    {KEY_F4, 0x76, 0x3D},         {KEY_END, 0x77, 0x4D},        {KEY_F2, 0x78, 0x3B},
    {KEY_PAGEDOWN, 0x79, 0x4E},   {KEY_F1, 0x7A, 0x3A},         {KEY_LEFT, 0x7B, 0x50},
    {KEY_RIGHT, 0x7C, 0x4F},      {KEY_DOWN, 0x7D, 0x51},       {KEY_UP, 0x7E, 0x52},
    {KEY_SYSRQ, none, 0x46},      {KEY_SCROLLLOCK, none, 0x47}, {KEY_PAUSE, none, 0x48},
    {KEY_F21, none, 0x70},        {KEY_F22, none, 0x71},        {KEY_F23, none, 0x72},
    {KEY_F24, none, 0x73},
};

constexpr std::pair<uint16_t, uint64_t> kModifiers[] = {
    {KEY_LEFTSHIFT, EventFlags::shift},  {KEY_RIGHTSHIFT, EventFlags::shift},
    {KEY_LEFTCTRL, EventFlags::control}, {KEY_RIGHTCTRL, EventFlags::control},
    {KEY_LEFTALT, EventFlags::option},   {KEY_RIGHTALT, EventFlags::option},
    {KEY_LEFTMETA, EventFlags::command}, {KEY_RIGHTMETA, EventFlags::command},
};

constexpr uint16_t kButtons[] = {BTN_LEFT,  BTN_RIGHT,   BTN_MIDDLE, BTN_SIDE,
                                 BTN_EXTRA, BTN_FORWARD, BTN_BACK,   BTN_TASK};

}  // namespace

std::optional<uint16_t> keyCode(uint16_t evdev) {
    for (const Row& r : kKeys)
        if (r.evdev == evdev) return r.keyCode == none ? std::nullopt : std::optional<uint16_t>(r.keyCode);
    return std::nullopt;
}

std::optional<uint16_t> evdevKey(uint16_t code) {
    for (const Row& r : kKeys)
        if (r.keyCode == code) return r.evdev;
    return std::nullopt;
}

uint64_t modifierFlag(uint16_t evdev) {
    for (const auto& [key, flag] : kModifiers)
        if (key == evdev) return flag;
    return 0;
}

uint16_t modifierKey(uint64_t flag) {
    for (const auto& [key, f] : kModifiers)
        if (f == flag) return key;
    return 0;
}

bool isCapsLock(uint16_t evdev) { return evdev == KEY_CAPSLOCK; }

std::optional<int> buttonNumber(uint16_t evdev) {
    for (int i = 0; i < int(std::size(kButtons)); ++i)
        if (kButtons[i] == evdev) return i;
    return std::nullopt;
}

std::optional<uint16_t> buttonCode(int number) {
    if (number < 0 || number >= int(std::size(kButtons))) return std::nullopt;
    return kButtons[number];
}

std::optional<uint16_t> evdevOfUsage(uint64_t usage) {
    if ((usage >> 32) != 7) return std::nullopt;
    const uint64_t u = usage & 0xFFFFFFFFu;
    for (const Row& r : kKeys)
        if (r.usage != 0 && r.usage == u) return r.evdev;
    return std::nullopt;
}

uint64_t usageOfEvdev(uint16_t evdev) {
    for (const Row& r : kKeys)
        if (r.evdev == evdev && r.usage != 0) return (uint64_t(7) << 32) | r.usage;
    return 0;
}

}  // namespace quillmar::Platform::EvdevCodes
