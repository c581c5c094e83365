#pragma once

#include "Platform/Workspace/Workspace.h"

#include <QPointF>
#include <QRectF>
#include <optional>

namespace quillmar {

/// The screen the launchers open on.
namespace CommandScreen {
/// The visible frame (feature coordinates, y up) of the screen under the
/// pointer, else of the primary screen; none only when there is no screen.
std::optional<QRectF> visibleFrameUnderPointer(QPointF pointer);
}  // namespace CommandScreen

/// The desktop's on-screen keyboard, which the launchers let the user type
/// into without closing.
namespace CommandAccessibilityKeyboard {
/// Whether a running application is an on-screen keyboard.
bool isKeyboard(const Platform::AppRef& app);
/// Whether a point (Qt's global coordinates) lies over a visible window of one.
bool contains(QPointF globalPosition);
}  // namespace CommandAccessibilityKeyboard

}  // namespace quillmar
