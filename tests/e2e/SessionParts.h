#pragma once

#include "Core/FeatureID.h"

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace quillmar {
class DefaultsStore;
class Preferences;
}  // namespace quillmar

/// What the X11 and the Wayland sessions of the end-to-end cases share.
namespace quillmar::e2e {

/// The current case's name ("Suite.Case"), for files a person looks at after a run;
/// `fallback` outside a case.
QString caseName(const QString& fallback);
/// The last `lines` lines of a text.
QString tail(const QString& text, int lines);
/// Saves a picture among the run's output for a person to look at.
void keepPicture(const QImage& image, const QString& name);

/// Starts the application in `app` (made by the session, not started yet) with its
/// output in `log`: the binary named by QUILLMAR_E2E_APP where one is (a build under
/// AddressSanitizer, say), else this build's; false, with a test failure, when it did not start.
bool startApplication(QProcess& app, const QString& log);
/// A program of a session, not started yet: its environment and arguments set, its output
/// thrown away.
std::unique_ptr<QProcess> quietProcess(const QProcessEnvironment& environment, const QString& program,
                                       const QStringList& arguments);
/// Ends a session's processes, newest first (the application before its desktop), each
/// asked to end and then killed when it does not.
void stopProcesses(std::vector<std::unique_ptr<QProcess>>& processes);
/// Asks the application `app` (null when none was started) to end as a desktop does at logout
/// (SIGTERM) and gives its exit code; -1 when it crashed or had to be killed.
int stopApplication(QProcess* app);
/// The application binary the cases run.
QString applicationBinary();
/// The shared libraries process `pid` has mapped now, by file name; empty when its maps
/// cannot be read.
QStringList mappedLibraries(qint64 pid);

/// The application's settings file in a session's home, opened on first use, for
/// seeding before the application starts.
class HomeSettings {
public:
    explicit HomeSettings(QString home);
    ~HomeSettings();
    DefaultsStore& store();
    Preferences& preferences();
    void setFeature(FeatureID feature, bool on);
    /// Writes what was seeded, with the welcome marked as done unless a case set it, and
    /// lets go of the file: the application owns it from now on.
    void writeForApplication();
    /// Forgets the open store (the application may have written the file since).
    void reset();

private:
    QString m_home;
    std::unique_ptr<DefaultsStore> m_store;
    std::unique_ptr<Preferences> m_preferences;
};

/// The slider under the label at `label` on `screen`: the first dark band below it (the track's
/// fill), as wide as it runs dark on that row; empty when there is none.
QRect sliderBelow(const QImage& screen, QPoint label);

/// Reading a screen as a person does, with tesseract: grey and enlarged `scale` times,
/// its ink split from the background by local contrast (which reads small grey interface
/// text beside icons and on panels of several shades), one thread.
namespace Ocr {
/// Tesseract's text for `area` of `screen` (its words with their boxes, one a line, with the
/// option "tsv"), trying scattered words first and then blocks of text until `enough` (when
/// given) accepts what was read.
QString read(const QImage& screen, const QRect& area, int scale, const QStringList& options = {},
             const std::function<bool(const QString&)>& enough = {});
/// Where in `area` a "tsv" reading of it at `scale` shows `word` (also as the start of a
/// longer word when `prefix`); a null point when nowhere.
QPoint find(const QString& tsv, const QRect& area, int scale, const QString& word, bool prefix = false);
}  // namespace Ocr

}  // namespace quillmar::e2e
