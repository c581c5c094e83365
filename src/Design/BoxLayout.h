#pragma once

#include <QBoxLayout>
#include <QMargins>

namespace quillmar {

/// A new row or column (`Box` is QHBoxLayout or QVBoxLayout) with its margins
/// and spacing set: laid on `owner`, or, without one, ready to nest in another
/// layout. The spacing is the design's own, never the style's default.
template <typename Box>
Box* boxLayout(QWidget* owner, QMargins margins = {}, int spacing = 0) {
    auto* box = new Box(owner);
    box->setContentsMargins(margins);
    box->setSpacing(spacing);
    return box;
}

}  // namespace quillmar
