#pragma once

class QObject;

namespace quillmar {

class CaptureItem;
class SerialQueue;

/// What the files of capture output share among themselves: one worker for
/// all their pixel and file work, and one owner of the items they create.
namespace CaptureOutput {

/// The worker that scales, encodes, writes and reads codes, in the order asked.
SerialQueue& worker();
/// Holds items and results whose neighbours have not taken them (yet).
QObject& itemOwner();
/// Gives `item` to `itemOwner()`; only the latest few items kept this way live on.
void keep(CaptureItem* item);

}  // namespace CaptureOutput

}  // namespace quillmar
