#pragma once

#include <QRegion>

class QWidget;

/// What an always-on-top overlay of ours (the island) asks of the window system
/// beyond Qt: to be stacked as a dock above ordinary windows on every desktop,
/// and to take pointer input only in part of its window. Each call does nothing
/// where the window system lacks it (the offscreen platform of tests).
namespace quillmar::Platform::OverlayWindow {

/// Marks `window` (created, not yet shown) as a dock on every desktop, above
/// ordinary windows and left out of task lists.
void makeDock(QWidget* window);

/// Keeps `window` (created, not yet shown) above ordinary windows on every
/// desktop and out of task lists, still managed (moved and resized) as usual.
void makeFloating(QWidget* window);

/// Lets the pointer reach `window` only inside `region` (its own coordinates);
/// elsewhere clicks go to what lies below. An empty region passes every click.
void setInputRegion(QWidget* window, const QRegion& region);

}  // namespace quillmar::Platform::OverlayWindow
