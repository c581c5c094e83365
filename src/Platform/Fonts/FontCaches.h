#pragma once

namespace quillmar::Platform {

/// Drops the main thread's loaded font faces and the glyphs drawn with them. The
/// toolkit keeps them up to a few megabytes for the life of the process, whether or
/// not anything on screen still draws that face at that size; what is still shown
/// loads its faces again on its next paint (the font files' matching stays known).
/// Main thread only.
void releaseFontCaches();

}  // namespace quillmar::Platform
