#pragma once

#include <QString>

namespace quillmar::URLCleaner {

/// True when `text`, trimmed of whitespace and line breaks, holds no further
/// whitespace and is one http or https URL with a host.
bool isSingleLink(const QString& text);

}  // namespace quillmar::URLCleaner
