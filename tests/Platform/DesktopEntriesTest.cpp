#include "Platform/Workspace/DesktopEntries.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace quillmar {
namespace {

using Platform::DesktopEntries;

TEST(DesktopEntriesTest, ParsesTheApplicationGroupOnly) {
    const QByteArray file =
        "# comment\n"
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Text Editor\n"
        "Name[de]=Texteditor\n"
        "Name[de_AT]=Texteditor (AT)\n"
        "Icon=accessories-text-editor\n"
        "Exec=env LANG=C \"/opt/My Apps/editor\" %F\n"
        "StartupWMClass=Editor\n"
        "[Desktop Action new]\n"
        "Name=New Window\n"
        "Exec=other\n";
    struct Case {
        const char* locale;
        const char* name;
    };
    for (const Case& c :
         {Case{"de_AT", "Texteditor (AT)"}, Case{"de_DE", "Texteditor"}, Case{"fr_FR", "Text Editor"}}) {
        const auto entry =
            DesktopEntries::parse(file, QStringLiteral("org.example.Editor"), QString::fromLatin1(c.locale));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->name, QString::fromUtf8(c.name)) << c.locale;
        EXPECT_EQ(entry->program, QStringLiteral("editor"));
        EXPECT_EQ(entry->startupWMClass, QStringLiteral("Editor"));
        EXPECT_EQ(entry->icon, QStringLiteral("accessories-text-editor"));
        EXPECT_FALSE(entry->hidden);
    }
    // Links and entries without a name are no applications.
    EXPECT_FALSE(DesktopEntries::parse("[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n",
                                       "site", "C"));
    EXPECT_FALSE(DesktopEntries::parse("[Desktop Entry]\nType=Application\nExec=x\n", "x", "C"));
    // Escapes in values.
    const auto escaped = DesktopEntries::parse(
        "[Desktop Entry]\nType=Application\nName=A\\sB\\\\C\nNoDisplay=true\n", "ab", "C");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->name, QStringLiteral("A B\\C"));
    EXPECT_TRUE(escaped->hidden);
}

// The entry's Path is the folder the program starts in; a folder that is gone gives the home.
TEST(DesktopEntriesTest, LaunchStartsInTheEntrysFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("work")));
    struct Case {
        QString path;
        QString expected;
    };
    const QString work = QDir(dir.path()).filePath(QStringLiteral("work"));
    int n = 0;
    for (const Case& c : {Case{work, work}, Case{dir.filePath(QStringLiteral("gone")), QDir::homePath()}}) {
        const QString out = dir.filePath(QStringLiteral("pwd-%1").arg(++n));
        const QString entry = dir.filePath(QStringLiteral("probe-%1.desktop").arg(n));
        test::writeText(entry, QStringLiteral("[Desktop Entry]\nType=Application\nName=Probe\n"
                                              "Exec=sh -c \"pwd -P > %1\"\nPath=%2\n")
                                   .arg(out, c.path));
        ASSERT_TRUE(DesktopEntries::launch(entry));
        ASSERT_TRUE(test::waitUntil([&] { return test::readText(out).endsWith(u'\n'); }));
        EXPECT_EQ(test::readText(out).trimmed(), QDir(c.expected).canonicalPath());
    }
}

TEST(DesktopEntriesTest, MatchesByClassThenIdThenProgramAndUserEntriesWin) {
    QTemporaryDir user, system;
    auto write = [](const QString& dataDir, const QString& relative, const QByteArray& contents) {
        const QString path = dataDir + QStringLiteral("/applications/") + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    };
    write(system.path(), QStringLiteral("debian-xterm.desktop"),
          "[Desktop Entry]\nType=Application\nName=XTerm\nExec=xterm\nStartupWMClass=XTerm\n");
    write(system.path(), QStringLiteral("org.example.Notes.desktop"),
          "[Desktop Entry]\nType=Application\nName=Notes\nExec=notes-bin\n");
    write(system.path(), QStringLiteral("tools/calc.desktop"),
          "[Desktop Entry]\nType=Application\nName=Calculator\nExec=/usr/bin/qcalc\n");
    write(system.path(), QStringLiteral("calc-helper.desktop"),
          "[Desktop Entry]\nType=Application\nName=Calc helper\nExec=qcalc --daemon\nNoDisplay=true\n");
    // The user's own entry of the same id replaces the system's.
    write(user.path(), QStringLiteral("org.example.Notes.desktop"),
          "[Desktop Entry]\nType=Application\nName=My Notes\nExec=notes-bin\n");

    DesktopEntries entries({user.path(), system.path()});
    struct Case {
        DesktopEntries::Process process;
        const char* id;  // nullptr: no match
    };
    const Case cases[] = {
        {{QStringLiteral("XTerm"), QStringLiteral("xterm"), QStringLiteral("xterm"), {}}, "debian-xterm"},
        {{QStringLiteral("Notes"), QStringLiteral("notes"), QStringLiteral("notes-bin"), {}},
         "org.example.Notes"},
        {{QStringLiteral("Qcalc"), QStringLiteral("qcalc"), QStringLiteral("qcalc"), {}}, "tools-calc"},
        {{QStringLiteral("Other"), QStringLiteral("other"), QStringLiteral("python3"),
          QStringLiteral("qcalc")},
         "tools-calc"},
        {{QStringLiteral("Nothing"), QStringLiteral("nothing"), QStringLiteral("nothing"), {}}, nullptr},
    };
    for (const Case& c : cases) {
        const auto match = entries.match(c.process);
        if (!c.id) {
            EXPECT_FALSE(match) << c.process.wmClass.toStdString();
            continue;
        }
        ASSERT_TRUE(match) << c.process.wmClass.toStdString();
        EXPECT_EQ(match->id, QString::fromLatin1(c.id));
    }
    EXPECT_EQ(entries.match({QStringLiteral("Notes"), {}, {}, {}})->name, QStringLiteral("My Notes"));

    // An entry file's id by itself is the one the scan gives it.
    const QStringList dirs{user.path(), system.path() + u'/'};
    const std::pair<QString, const char*> ids[] = {
        {system.path() + QStringLiteral("/applications/tools/calc.desktop"), "tools-calc"},
        {system.path() + QStringLiteral("/applications/./tools/../tools/calc.desktop"), "tools-calc"},
        {user.path() + QStringLiteral("/applications/org.example.Notes.desktop"), "org.example.Notes"},
        {QStringLiteral("/elsewhere/kde/editor.desktop"), "editor"},
    };
    for (const auto& [path, id] : ids)
        EXPECT_EQ(DesktopEntries::fileId(path, dirs), QString::fromLatin1(id)) << path.toStdString();
}

}  // namespace
}  // namespace quillmar
