#pragma once

class QObject;
class QVariantAnimation;
class QWidget;

namespace quillmar::Platform {

/// A top-level window's opacity, set only where the desktop applies it. On X11 it is the
/// window's own; Qt's Wayland plugin has none to give (asking logs a warning each time), so
/// there the value is only kept: a layer surface of ours draws it into its buffers, and an
/// ordinary window shows whole (a fade is then a plain show or hide).
namespace WindowOpacity {

/// Whether the desktop shows a window of ours at the opacity it is given.
bool applies(const QWidget* window);
/// Sets it where the desktop applies it, and keeps it for `of` everywhere.
void set(QWidget* window, double opacity);
/// The opacity last given (1 for a window never given one).
double of(const QWidget* window);
/// An animation, owned by `parent`, whose values (numbers from 0 to 1) become the window's
/// opacity through `set`.
QVariantAnimation* animation(QWidget* window, QObject* parent);

}  // namespace WindowOpacity
}  // namespace quillmar::Platform
