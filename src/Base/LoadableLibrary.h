#pragma once

#include <QString>

namespace quillmar {

/// Libraries of ours that each serve one feature and bring large dependencies
/// of their own (codecs, recognisers, charts): loaded when the feature first
/// needs them rather than at start. A library is looked for beside the
/// executable, in `lib/quillmar` beside it and in the folder above it (where the
/// test and benchmark programs of a build tree live), and never unloaded.
namespace LoadableLibrary {

/// The function `entry` of the library `name` (its file is `name.so`), loading
/// it on the first call (thread-safe). Null when it cannot be loaded or lacks
/// the entry; `why` then receives the loader's reason.
void* resolve(const QString& name, const char* entry, QString* why = nullptr);

}  // namespace LoadableLibrary

}  // namespace quillmar
