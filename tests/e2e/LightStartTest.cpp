#include "e2e/Session.h"
#include "e2e/SessionParts.h"
#include "e2e/SettingsWindow.h"

#include "Core/DefaultsStore.h"
#include "Core/FeatureID.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <functional>
#include <vector>

using namespace quillmar;
using quillmar::e2e::mappedLibraries;
using namespace Qt::StringLiterals;

namespace {

/// The mapped libraries that serve one feature only (recording and the media tools, text
/// and code recognition, the camera, the charts, a Wayland desktop's screen casts) and what they
/// bring.
std::string singleFeatureLibraries(qint64 pid) {
    static const QRegularExpression wanted(
        uR"(^(quillmar-media|quillmar-recognition|libav(codec|format|util)|libsw(scale|resample)|libx26[45]|)"
        uR"(libtesseract|libzbar|liblept|librsvg|libgnutls|libcrypto|quillmar-camera|libQt6Multimedia|)"
        uR"(quillmar-charts|libQt6Charts|quillmar-screencast|libpipewire-[\d.]+)\.so)"_s);
    QStringList found;
    for (const QString& name : mappedLibraries(pid))
        if (wanted.match(name).hasMatch()) found << name;
    return found.join(u", "_s).toStdString();
}

/// The process's threads whose names say they serve the input features.
std::string inputThreads(qint64 pid) {
    const QString tasks = u"/proc/%1/task"_s.arg(pid);
    QStringList found;
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + u'/' + tid + u"/comm"_s);
        if (!comm.open(QIODevice::ReadOnly)) continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (name.contains(u"input"_s)) found << name;
    }
    return found.join(u", "_s).toStdString();
}

}  // namespace

// A person who only starts the application pays for none of the codecs, recognisers, the
// camera framework, the charts or PipeWire's screen casts: the process maps none of their
// libraries once the status item is there, nor after the panel was opened and closed.
TEST(E2ELightStart, StartingMapsNoLibraryOfASingleFeature) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    EXPECT_EQ(singleFeatureLibraries(s.appPid()), "") << "mapped at ready";
    ASSERT_FALSE(mappedLibraries(s.appPid()).isEmpty()) << "the process's maps could not be read";

    s.clickStatusItem();
    ASSERT_FALSE(s.waitForWindow(u"Quillmar"_s).isEmpty()) << "a click on the status item opened no panel";
    s.key(u"Escape"_s);
    ASSERT_TRUE(s.waitForNoWindow(u"Quillmar"_s));
    EXPECT_EQ(singleFeatureLibraries(s.appPid()), "") << "mapped after the panel was used";
}

// Copying text from the screen loads the recognition library on first use and copies what
// the selected area reads.
TEST(E2ELightStart, CopyingTextFromTheScreenLoadsRecognitionAndCopiesTheWords) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    s.launch(u"xterm"_s,
             {u"-T"_s, u"words"_s, u"-fa"_s, u"DejaVu Sans Mono"_s, u"-fs"_s, u"22"_s, u"-geometry"_s,
              u"30x4+200+200"_s, u"-e"_s, u"sh"_s, u"-c"_s, u"echo LANTERN HARBOR; exec cat"_s});
    const QString window = s.waitForWindow(u"words"_s);
    ASSERT_FALSE(window.isEmpty()) << "the terminal did not open";
    const QRect frame = s.geometry(window);
    ASSERT_FALSE(s.waitForWord(frame, u"LANTERN"_s).isNull()) << "the terminal shows no text";
    ASSERT_EQ(singleFeatureLibraries(s.appPid()), "");

    const QStringList before = s.appWindows();
    ASSERT_TRUE(s.keyUntil(u"ctrl+alt+o"_s, [&] { return s.appWindows().size() > before.size(); }))
        << "Ctrl+Alt+O showed nothing to select with";
    s.drag(frame.topLeft(), frame.bottomRight());
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.clipboard().contains(u"LANTERN HARBOR"_s); }, 30000))
        << "the clipboard holds: " << s.clipboard().toStdString();
    EXPECT_TRUE(mappedLibraries(s.appPid()).contains(u"quillmar-recognition.so"_s));
}

// A library of a single feature cut short (a full disk during an install): using its feature
// says why it cannot work, and the rest of the application stays up (before, the process
// ended on a bus error the moment the feature was first used).
TEST(E2ELightStart, AFeatureWhoseLibraryIsCutShortSaysWhyAndTheAppStays) {
    struct Case {
        const char* what;
        QString library;
        /// Uses the feature; gives the application's windows just before its notice can come.
        std::function<QStringList(e2e::Session&)> use;
        QString notice;  ///< a word of the notice that says it cannot work
    };
    const std::vector<Case> cases{
        {"recording", u"quillmar-media.so"_s,
         [](e2e::Session& s) {
             // Pressed again only once a first press surely went unheard: a second press is a
             // request of its own, which closes the selector a busy machine was still opening.
             EXPECT_TRUE(s.openRecordingSelector()) << "Ctrl+Alt+R showed nothing to select with";
             const QStringList selecting = s.appWindows();
             s.key(u"Return"_s);
             return selecting;
         },
         u"start"_s},
    };
    const QFileInfo built(e2e::applicationBinary());
    const QByteArray givenBinary = qgetenv("QUILLMAR_E2E_APP");
    const auto restoreBinary = qScopeGuard([&] {
        if (givenBinary.isNull())
            qunsetenv("QUILLMAR_E2E_APP");
        else
            qputenv("QUILLMAR_E2E_APP", givenBinary);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::Session s;
        ASSERT_TRUE(s.start());
        // A copy of the application with its libraries beside it, that one cut to 64 KiB.
        const QString bin = s.homePath(u"bin"_s);
        ASSERT_TRUE(QDir().mkpath(bin));
        const QString copy = bin + u"/quillmar"_s;
        ASSERT_TRUE(QFile::copy(built.filePath(), copy));
        ASSERT_TRUE(QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner));
        for (const QString& library : QDir(built.path()).entryList({u"quillmar-*.so"_s}, QDir::Files)) {
            if (library != c.library) {
                ASSERT_TRUE(QFile::link(built.dir().filePath(library), bin + u'/' + library));
                continue;
            }
            QFile whole(built.dir().filePath(library)), cut(bin + u'/' + library);
            ASSERT_TRUE(whole.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly));
            cut.write(whole.read(65536));
        }
        qputenv("QUILLMAR_E2E_APP", QFile::encodeName(copy));
        ASSERT_TRUE(s.startApp());
        const QStringList before = c.use(s);
        // The notice shows for a moment: its pictures are kept and read afterwards.
        const QString said = s.readGlimpses([&](const QString& w) { return !before.contains(w); }, 20000);
        EXPECT_TRUE(said.contains(c.notice)) << "no notice says it cannot work: " << said.toStdString();
        EXPECT_TRUE(s.appRunning()) << s.appLog().toStdString();
        EXPECT_TRUE(s.appLog().contains(u"cut short"_s)) << s.appLog().toStdString();
    }
}

// Closed, the drop-down panel, the quick panel, the clipboard picker and the command bar keep
// no window: the X server holds the same windows of the process as before they were opened
// (hidden ones count too), and each opens again as before. The command bar keeps its widgets
// but gives its window back once it has faded out, and comes back at once on its shortcut.
TEST(E2ELightStart, ClosedWindowsLeaveNoWindowBehind) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const auto allWindows = [&] {
        return s.run(u"xdotool"_s, {u"search"_s, u"--pid"_s, QString::number(s.appPid())})
            .split(u'\n', Qt::SkipEmptyParts);
    };
    QStringList withBar;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(s.openCommandBar()) << "the command bar did not open (round " << round + 1 << ")";
        const QString bar = s.window(u"Command bar"_s);
        withBar = allWindows();
        ASSERT_TRUE(withBar.contains(bar)) << "the command bar is no window of the process";
        s.key(u"Escape"_s);
        ASSERT_TRUE(s.waitForNoWindow(u"Command bar"_s));
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return !allWindows().contains(bar); }, 5000))
            << "the closed command bar kept its window (round " << round + 1 << ")";
    }
    const QStringList atRest = allWindows();
    ASSERT_FALSE(atRest.isEmpty()) << "the process shows no window";
    EXPECT_LT(atRest.size(), withBar.size());

    struct Opening {
        const char* what;
        std::function<void()> open;
    };
    const std::vector<Opening> openings{
        {"the panel", [&] { s.clickStatusItem(); }},
        {"the quick panel", [&] { s.key(u"ctrl+super+v"_s); }},
        {"the clipboard picker", [&] { s.key(u"ctrl+alt+v"_s); }},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Opening& opening : openings) {
            const qsizetype shown = s.appWindows().size();
            bool opened = false;
            for (int tries = 0; tries < 5 && !opened; ++tries) {
                opening.open();
                opened = e2e::Session::waitUntil([&] { return s.appWindows().size() > shown; }, 3000);
            }
            ASSERT_TRUE(opened) << opening.what << " did not open (round " << round + 1 << ")";
            for (int tries = 0; tries < 5 && s.appWindows().size() > shown; ++tries) {
                s.key(u"Escape"_s);
                e2e::Session::waitUntil([&] { return s.appWindows().size() == shown; }, 3000);
            }
            ASSERT_EQ(s.appWindows().size(), shown) << "Escape left " << opening.what << " open";
            EXPECT_TRUE(e2e::Session::waitUntil([&] { return allWindows().size() <= atRest.size(); }, 5000))
                << opening.what << " left windows behind: " << allWindows().size() << " beside "
                << atRest.size() << " at rest";
        }
    }
}

// The input features are off at first, and nothing of them runs: the process has no thread
// of theirs. Switched on in the settings, focus follows the mouse at once: a terminal the
// pointer comes to rest on takes the focus.
TEST(E2ELightStart, AnInputFeatureSwitchedOnInTheSettingsWorksAtOnce) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.settings().set(u"input.focus.delay"_s, 0.1);
    ASSERT_TRUE(s.startApp());
    ASSERT_TRUE(QDir(u"/proc/%1/task"_s.arg(s.appPid())).exists());
    EXPECT_EQ(inputThreads(s.appPid()), "") << "input threads run while every input feature is off";

    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";
    ASSERT_TRUE(e2e::showFeature(s, w, title(FeatureID::focusFollowsMouse)));
    // The inspector's switch, as a person would use it.
    s.click(QPoint(w.inspector.right() - 44, w.inspector.top() + 52));

    const e2e::Terminal target = s.openTerminal(u"pointed at"_s);
    ASSERT_FALSE(target.window.isEmpty());
    s.run(u"xdotool"_s, {u"windowmove"_s, u"--sync"_s, target.window, u"700"_s, u"450"_s});
    const e2e::Terminal other = s.openTerminal(u"typed in"_s);
    ASSERT_FALSE(other.window.isEmpty());
    s.run(u"xdotool"_s, {u"windowmove"_s, u"--sync"_s, other.window, u"60"_s, u"450"_s});
    ASSERT_EQ(s.activeWindow(), other.window);
    const QPoint rest = s.frameGeometry(target.window).center();
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        return s.frameGeometry(target.window).contains(rest) && !s.frameGeometry(other.window).contains(rest);
    })) << "the terminals overlap";

    // The pointer arrives as a hand moves it and rests there.
    EXPECT_TRUE(s.restPointerUntil(rest, [&] { return s.activeWindow() == target.window; }))
        << "the terminal under the pointer did not take the focus";
}
