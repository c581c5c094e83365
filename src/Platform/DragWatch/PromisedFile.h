#pragma once

#include <QString>

#include <optional>

/// Files a drag source writes only once the drop happened: X drags' direct-save
/// protocol. The source of the drag offers a file name; the target tells it where
/// to write (a file URL on the source's window) and then asks for the drag's
/// "XdndDirectSave0" data, which the source answers once the file is written:
/// "S" written, "F" send me the bytes instead ("application/octet-stream"), "E" failed.
/// Main thread only, during the drop.
namespace quillmar::Platform::PromisedFile {

/// The drag format of such an offer.
inline const QString format = QStringLiteral("XdndDirectSave0");
/// The format a source that answered "F" hands the bytes over in.
inline const QString bytesFormat = QStringLiteral("application/octet-stream");

/// The file name the source of the drag now being dropped offers; absent when it
/// offers none or there is no X display.
std::optional<QString> offeredName();

/// Tells that source to write its file at `path`; false when it could not be told.
bool direct(const QString& path);

}  // namespace quillmar::Platform::PromisedFile
