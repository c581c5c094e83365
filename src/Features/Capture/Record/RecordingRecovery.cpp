#include "Features/Capture/Record/RecordingRecovery.h"

#include "Core/HUD.h"
#include "Design/ConfirmationDialog.h"
#include "Design/FileDialogs.h"
#include "Features/Capture/CaptureOutput.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/Media/Detached.h"
#include "Features/Capture/Media/MediaFiles.h"
#include "Features/Capture/Record/MovieWriter.h"
#include "Features/Capture/Record/ScreenRecorder.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <deque>

using namespace Qt::StringLiterals;

namespace quillmar::RecordingRecovery {

namespace {

constexpr qint64 kLargestRecord = 1 << 20;  // a record lists file names: far below this

QPointer<ConfirmationDialog>& current() {
    static QPointer<ConfirmationDialog> box;
    return box;
}

/// The recording the question shown now asks about.
Pending& asked() {
    static Pending recording;
    return recording;
}

std::deque<Pending>& queue() {
    static std::deque<Pending> list;
    return list;
}

void askNext();

}  // namespace

std::vector<Pending> pending(const QString& folder) {
    std::vector<Pending> out;
    const QDir dir(folder);
    for (const QFileInfo& info :
         dir.entryInfoList({u"recording-*.json"_s}, QDir::Files, QDir::Time | QDir::Reversed)) {
        QFile file(info.absoluteFilePath());
        if (info.size() > kLargestRecord || !file.open(QIODevice::ReadOnly)) continue;
        std::optional<Pending> read = readRecord(file.readAll(), folder);
        if (!read) continue;
        Pending p = std::move(*read);
        p.manifest = info.absoluteFilePath();
        if (!p.startedAt.isValid()) p.startedAt = info.lastModified();
        if (p.segments.empty()) {
            QFile::remove(p.manifest);
            continue;
        }
        out.push_back(std::move(p));
    }
    return out;
}

void recover(const Pending& recording, std::function<void(std::optional<QString>)> done,
             const QString& folder) {
    CaptureSettings& settings = CaptureSettings::shared();
    // Named like every other saved recording: by the moment it is saved.
    const QString name = settings.nextName(true, recording.app, QDateTime::currentDateTime());
    QString why;  // why the recording doesn't go to the chosen folder
    const QString destination = MediaFiles::freePath(
        folder.isEmpty() ? CaptureOutput::saveFolder(&why) : folder, name, MovieWriter::fileExtension());
    const std::optional<QString> elsewhere = why.isEmpty() ? std::nullopt : std::optional<QString>(why);
    const std::vector<QString> segments = recording.segments;
    runDetached<ScreenRecorder::JoinResult>(
        qApp,
        [segments, destination, record = recording.manifest] {
            return ScreenRecorder::join(segments, destination, record);
        },
        [recording, done, elsewhere](ScreenRecorder::JoinResult result) {
            if (!result.path && result.nothingRecorded) {
                // Too little to make a movie of: kept, it would only be offered at every start.
                discard(recording);
                HUD::show(u"Couldn't save the recording"_s, u"exclamationmark.triangle"_s, result.error,
                          HUD::Stay::failure);
                if (done) done(std::nullopt);
                return;
            }
            if (!result.path) {
                QString why = result.error.trimmed();
                if (!why.isEmpty() && !why.endsWith(u'.')) why += u'.';
                HUD::show(u"Couldn't save the recording"_s, u"exclamationmark.triangle"_s,
                          why + u" What was recorded is kept: choose where to save it."_s,
                          HUD::Stay::failure);
                if (done) done(std::nullopt);
                // Still kept: asked again, with the new reason, to be saved elsewhere.
                Pending again = recording;
                again.saveFailure = result.error;
                queue().push_front(std::move(again));
                QTimer::singleShot(0, qApp, [] { askNext(); });
                return;
            }
            discard(recording);
            CaptureOutput::deliverRecording(*result.path, recording.app, std::nullopt, elsewhere);
            if (done) done(result.path);
        });
}

void discard(const Pending& recording) {
    for (const QString& segment : recording.segments) QFile::remove(segment);
    QFile::remove(recording.manifest);
}

namespace {

void askNext() {
    if (current() || queue().empty()) return;
    const Pending next = queue().front();
    queue().pop_front();
    const QString started = QLocale().toString(next.startedAt.toLocalTime(), QLocale::ShortFormat);
    // A recording that ended but could not be saved is told as that, with why, not as one
    // that was cut short.
    QString why = next.saveFailure.value_or(QString()).trimmed();
    if (!why.isEmpty() && !why.endsWith(u'.')) why += u'.';
    auto* box =
        next.saveFailure
            ? new ConfirmationDialog(
                  ConfirmationDialog::Symbol::question, u"Save the recording again?"_s,
                  u"Quillmar couldn't save the recording started %1. %2 What was recorded can still be saved."_s
                      .arg(started, why),
                  {{u"Save"_s, ConfirmationDialog::Role::primary},
                   {u"Discard"_s, ConfirmationDialog::Role::destructive},
                   {u"Choose a Folder…"_s, ConfirmationDialog::Role::plain}})
            : new ConfirmationDialog(
                  ConfirmationDialog::Symbol::question, u"Recover the unfinished recording?"_s,
                  u"Quillmar stopped while it was recording (started %1). What was recorded up to then can still be saved."_s
                      .arg(started),
                  {{u"Recover"_s, ConfirmationDialog::Role::primary},
                   {u"Discard"_s, ConfirmationDialog::Role::destructive}});
    box->setObjectName(u"recordingRecovery"_s);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(next.saveFailure ? u"Unsaved recording"_s : u"Unfinished recording"_s);
    QObject::connect(box, &ConfirmationDialog::answered, box, [next, box](QAbstractButton*) {
        if (box->clickedIndex() == 0) {
            recover(next);
        } else if (box->clickedIndex() == 1) {
            discard(next);
        } else if (box->clickedIndex() == 2) {
            const QString folder = QFileDialog::getExistingDirectory(nullptr, u"Save the Recording In"_s,
                                                                     FileDialogs::startFolder());
            if (folder.isEmpty()) {
                queue().push_front(next);  // not chosen: asked again
            } else {
                FileDialogs::remember(folder);
                recover(next, {}, folder);
            }
        }
        // Closing without a choice keeps the recording for the next start.
        current() = nullptr;
        QTimer::singleShot(0, qApp, [] { askNext(); });
    });
    current() = box;
    asked() = next;
    box->present();
}

}  // namespace

void offerAgain(const QString& manifest) {
    bool found = false;
    for (Pending& p : pending(ScreenRecorder::shared().workFolder()))
        if (QFileInfo(p.manifest) == QFileInfo(manifest)) {
            queue().push_front(std::move(p));
            found = true;
            break;
        }
    // Asked now: a question still open gives way and comes again after it. One whose window the
    // desktop took away without a close ever reaching it (destroyed from outside, or unmapped)
    // counts as closed unanswered: kept for the next start. Either way it no longer holds back
    // the question of a save that just failed.
    if (ConfirmationDialog* open = current(); found && open) {
        const bool shown = open->isVisible() && open->windowHandle() && open->windowHandle()->isExposed();
        if (shown) queue().insert(queue().begin() + 1, asked());
        QObject::disconnect(open, &ConfirmationDialog::answered, nullptr, nullptr);
        current() = nullptr;
        open->hide();
        open->deleteLater();
    }
    askNext();
}

void offer() {
    queue().clear();
    // A recording started since the launch is running, not unfinished.
    const QString running = ScreenRecorder::shared().runningRecord();
    for (Pending& p : pending(ScreenRecorder::shared().workFolder()))
        if (running.isEmpty() || QFileInfo(p.manifest) != QFileInfo(running)) queue().push_back(std::move(p));
    askNext();
}

QWidget* question() { return current(); }

}  // namespace quillmar::RecordingRecovery
