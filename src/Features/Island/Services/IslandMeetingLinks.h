#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace quillmar::IslandMeetingLinks {

/// A recognised online-meeting link and the name of its service.
struct Match {
    QUrl url;
    QString service;
    bool operator==(const Match&) const = default;
};

/// The first meeting link in `texts` (the event's address, location and notes,
/// in that order): the earliest text wins, then the earliest link in it, then
/// the service table's order. Only web links count; a service's domain matches
/// a host only as the whole host or after a dot, never inside another name.
std::optional<Match> find(const QStringList& texts);

}  // namespace quillmar::IslandMeetingLinks
