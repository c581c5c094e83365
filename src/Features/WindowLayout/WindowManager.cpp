#include "Features/WindowLayout/WindowManager.h"

#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Platform.h"

#include <array>

namespace quillmar {
namespace {

constexpr std::array<const char*, 16> kRaw = {
    "leftHalf",      "rightHalf",   "topHalf",        "bottomHalf",  "topLeft",   "topRight",
    "bottomLeft",    "bottomRight", "firstThird",     "centerThird", "lastThird", "firstTwoThirds",
    "lastTwoThirds", "maximize",    "almostMaximize", "center"};

}  // namespace

QString WindowManager::rawValue(Layout layout) { return QString::fromLatin1(kRaw[size_t(layout)]); }

std::optional<WindowManager::Layout> WindowManager::layoutFromRaw(const QString& raw) {
    for (size_t i = 0; i < kRaw.size(); ++i)
        if (raw == QLatin1String(kRaw[i])) return Layout(i);
    return std::nullopt;
}

std::optional<WindowManager::Failure> WindowManager::focusedWindowAccess() const {
    if (!Platform::services().accessibility->isProcessTrusted()) return Failure::accessibility;
    // Reading and moving other applications' windows needs the window access
    // layer; without it there is no focused window this process can move.
    return Failure::noWindow;
}

std::optional<WindowManager::Failure> WindowManager::apply(Layout) { return focusedWindowAccess(); }

std::optional<WindowManager::Failure> WindowManager::restore() { return focusedWindowAccess(); }

std::optional<WindowManager::Failure> WindowManager::moveToDisplay(bool) { return focusedWindowAccess(); }

}  // namespace quillmar
