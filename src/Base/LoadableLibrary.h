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

/// What a library's entry made: its interface, or why there is none.
template <class Interface>
struct Loaded {
    Interface* library = nullptr;
    QString reason;
};

/// `message` with the loader's reason for %1, also written to the log.
QString unloadable(const QString& message, const QString& why);

/// The interface the entry `entry` (a function taking nothing and returning `Interface*`)
/// of the library `name` makes; where there is none, `reason` is `message` with the
/// loader's reason for %1. Callers keep the answer, made once.
template <class Interface>
Loaded<Interface> load(const QString& name, const char* entry, const QString& message) {
    Loaded<Interface> out;
    QString why;
    if (auto make = reinterpret_cast<Interface* (*)()>(resolve(name, entry, &why))) out.library = make();
    if (!out.library) out.reason = unloadable(message, why);
    return out;
}

/// Hands the resident pages of the loaded libraries' code and read-only data (theirs and
/// those of the libraries they brought) back to the page cache; what is used again comes back
/// from there on first touch. The libraries stay loaded: unloading codecs whose static state
/// other libraries may still refer to is not safe. Returns the bytes of the ranges given back.
qint64 releaseCodePages();

}  // namespace LoadableLibrary

}  // namespace quillmar
