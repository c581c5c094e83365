#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>

#include <vector>

struct _XDisplay;

namespace quillmar::Platform {

/// Reads of the X server's pixels that the capture of the screen needs beside its frames.

/// Whether a compositing manager draws the screen (and so keeps every window's image).
bool compositorRuns(_XDisplay* display);

/// The pixel a compositor shows the bare desktop in beside `desktop` (what our windows cover
/// of it): the most common one just around it, outside `blocked` (every window's place).
/// Black when none of the desktop shows there.
unsigned long desktopPixelAround(_XDisplay* display, unsigned long root, const QRegion& desktop,
                                 const QRegion& blocked, const QRect& screen);

/// A part of `drawable` as an image of its own; null when the server refused.
QImage readPart(_XDisplay* display, unsigned long drawable, const QRect& part);

/// A few rectangles that hold `region`: neighbouring bands (a rounded outline is one
/// per row) are read as one, without reading much that is not in it.
std::vector<QRect> readsFor(const QRegion& region);

}  // namespace quillmar::Platform
