#include "Platform/DesktopActions/HostDesktopActions.h"
#include "Platform/Events/Events.h"
#include "support/QuillmarTest.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

using Platform::DesktopAction;
using Platform::HostDesktopActions;
using Platform::KeyChord;
namespace F = Platform::EventFlags;

TEST(HostDesktopActions, BindingsBecomeTheChordsTheyType) {
    const std::pair<QString, std::optional<KeyChord>> cases[] = {
        {u"<Super>Page_Up"_s, KeyChord{116, F::command}},
        {u"<Control><Alt>Left"_s, KeyChord{123, F::control | F::option}},
        {u"<Primary><Shift>d"_s, KeyChord{2, F::control | F::shift}},
        {u"<Hyper>Left"_s, std::nullopt},
        {u"<Super>NoSuchKey"_s, std::nullopt},
        {u"Left<Super>"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const auto& [binding, chord] : cases)
        EXPECT_EQ(HostDesktopActions::chordOf(binding), chord) << binding.toStdString();
}

// Points the process's own GLib at a private store, which it chooses once per process.
TEST(HostDesktopActions, TheUsersShortcutsAreReadFromTheDesktopsSettings) {
    if (!test::inOwnProcess()) return;
    QTemporaryDir home;
    auto gsettings = [&](const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"GSETTINGS_BACKEND"_s, u"keyfile"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, home.path());
        p.setProcessEnvironment(env);
        p.start(u"gsettings"_s, args);
        p.waitForFinished(test::scaled(10000));
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const QString schema = u"org.gnome.desktop.wm.keybindings"_s;
    if (QStandardPaths::findExecutable(u"gsettings"_s).isEmpty() ||
        !gsettings({u"list-keys"_s, schema}).contains(u"show-desktop"_s))
        GTEST_SKIP() << "no gsettings with the window manager's keybindings schema";
    gsettings({u"set"_s, schema, u"switch-to-workspace-left"_s, u"['<Hyper>Left', '<Super>Page_Up']"_s});
    gsettings({u"set"_s, schema, u"show-desktop"_s, u"@as []"_s});
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());

    HostDesktopActions desktop(QDBusConnection::sessionBus());
    qputenv("XDG_CURRENT_DESKTOP", "XFCE");
    EXPECT_FALSE(desktop.shortcut(DesktopAction::previousDesktop).readable)
        << "another window manager keeps its shortcuts in files of its own";
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    const auto left = desktop.shortcut(DesktopAction::previousDesktop);
    EXPECT_TRUE(left.readable);
    EXPECT_EQ(left.chord, (KeyChord{116, F::command})) << "the first binding that can be typed";
    const auto show = desktop.shortcut(DesktopAction::showDesktop);
    EXPECT_TRUE(show.readable);
    EXPECT_EQ(show.chord, std::nullopt) << "switched off";
    // The shell's schema comes with the shell alone.
    if (!gsettings({u"list-schemas"_s}).contains(u"org.gnome.shell.keybindings"_s))
        EXPECT_FALSE(desktop.shortcut(DesktopAction::overview).readable);
}

}  // namespace
}  // namespace quillmar
