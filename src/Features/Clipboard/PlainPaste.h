#pragma once

#include "Platform/Pasteboard/Pasteboard.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace quillmar {

class ClipboardStore;

/// A full copy of the pasteboard's items, every type with its data, so that a
/// temporary write can be undone.
struct PasteboardSnapshotCopy {
    std::vector<Platform::PasteboardItem> items;

    /// Copies every item and type. The facility hands over each item's
    /// representations whole, so a copy never fails part-way.
    static PasteboardSnapshotCopy copy(const Platform::Pasteboard& pasteboard);
    /// Writes the copy back in one call; a copy of an empty pasteboard leaves the
    /// pasteboard as it is, not even cleared.
    void restore(Platform::Pasteboard& pasteboard) const;
};

/// Pastes whatever is on the pasteboard into the frontmost application without
/// its formatting: through the application's own paste-and-match-style menu item
/// when it has one, else by putting the plain text on the pasteboard for a moment,
/// sending the paste keystroke and putting the earlier contents back.
namespace PlainPaste {

constexpr auto kConcealedType = "org.nspasteboard.ConcealedType";
/// The application's answer time for menu reads, in seconds.
constexpr double kMessagingTimeout = 0.35;
constexpr int kMaxMenuDepth = 3;

void perform(ClipboardStore& clipboard);

/// The plain text of the pasteboard: its string when not empty, else the text of
/// its rich text, else of its HTML; nullopt when there is none of these.
std::optional<QString> plainText(const Platform::Pasteboard& pasteboard);
/// The characters of RTF data; nullopt when the data is not RTF.
std::optional<QString> textOfRTF(const QByteArray& rtf);

/// Synthetic pastes whose restore is still to come.
int pendingCount();
/// Forgets which applications have the menu item (they are otherwise remembered
/// for the life of the process).
void forgetMenuItems();

}  // namespace PlainPaste
}  // namespace quillmar
