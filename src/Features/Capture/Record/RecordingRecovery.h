#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace quillmar {

/// Recordings that a crash (or a kill) cut short, or whose save failed: their segments
/// stay in the recorder's folder with the record of their order, and the next start
/// offers to save them, joined, in the save folder. Main thread only.
namespace RecordingRecovery {

/// One unfinished recording.
struct Pending {
    QString manifest;               ///< its record of the segments
    std::vector<QString> segments;  ///< the files that exist, in order
    std::optional<QString> app;
    QDateTime startedAt;
    /// Why saving it failed, when it ended and could not be saved (else it was cut short).
    std::optional<QString> saveFailure;
};

/// One record's text read: the segments it lists that exist in `folder`;
/// none when the text is no record.
std::optional<Pending> readRecord(const QByteArray& text, const QString& folder);

/// The unfinished recordings in `folder`, oldest first. A record whose
/// segments are all gone is removed on the way.
std::vector<Pending> pending(const QString& folder);

/// Asks about each unfinished recording of the shared recorder's folder (one
/// question at a time): "Recover" saves it, "Discard" deletes it; one whose save failed may
/// also be saved in a folder chosen then.
void offer();
/// Asks about the recording of the record `manifest` now, before any other: its save just
/// failed. A question still open gives way and is asked again after it.
void offerAgain(const QString& manifest);
/// The question shown now, if any (for tests).
QWidget* question();

/// Joins the segments into the save folder (or `folder`, when given) and delivers the movie;
/// the segments and the record go once it is saved. `done` gets the saved path or none (the
/// HUD has said why, and the question comes again: the recording is kept; one too short to
/// make a movie of is deleted instead).
void recover(const Pending& recording, std::function<void(std::optional<QString>)> done = {},
             const QString& folder = {});
/// Deletes the segments and the record.
void discard(const Pending& recording);

}  // namespace RecordingRecovery

}  // namespace quillmar
