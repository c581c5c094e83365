#pragma once

#include <QtGlobal>

namespace quillmar::DecodeLimits {

/// How deeply containers may nest in any stored or outside data we decode.
/// Nothing the application writes comes near it; deeper input is treated as
/// undecodable rather than walked recursively.
constexpr int maxDepth = 64;
/// How many values (containers and leaves) one document may hold.
constexpr qsizetype maxElements = qsizetype(1) << 20;
/// The most memory one decoded image may take, in megabytes: a photo of 200 million pixels
/// fits; a file whose header claims more is refused before anything is allocated.
constexpr int imageMegabytes = 1024;

}  // namespace quillmar::DecodeLimits
