#pragma once

#include "Features/AppUpdates/Messaging/ChatFile.h"

#include <QTimeZone>

namespace quillmar {

/// Which chat downloads are suggested for removal: older than a number of
/// days, larger than a number of megabytes, or an extra copy; all of the rules
/// that are on, or any one of them.
struct RetentionRules {
    std::optional<int> ageDays;
    std::optional<qint64> minBytes;
    bool duplicates = false;
    bool matchAll = false;

    /// No rule is on: nothing is ever suggested.
    bool hasRule() const { return ageDays || minBytes || duplicates; }
    /// Age counts calendar days in `zone`; a file is old only when both its
    /// download and its last change are before the cutoff.
    bool matches(const ChatFile& file, bool isExtraCopy, const QDateTime& now,
                 const QTimeZone& zone = QTimeZone::systemTimeZone()) const;
};

}  // namespace quillmar
