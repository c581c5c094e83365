#pragma once

#include <QImage>
#include <QString>

namespace quillmar::e2e {

/// The whole screen of X display `display` as the server holds it (what `import -window root`
/// saves, without the image file in between: quick enough to catch a window shown for a
/// moment on a busy machine). A null image when the display cannot be reached.
QImage grabScreen(const QString& display);

}  // namespace quillmar::e2e
