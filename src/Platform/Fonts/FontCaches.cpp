#include "Platform/Fonts/FontCaches.h"

#include <QtGui/private/qfont_p.h>

namespace quillmar::Platform {

void releaseFontCaches() {
    // Faces a live font still holds stay until that font lets go of them.
    QFontCache::instance()->clear();
}

}  // namespace quillmar::Platform
