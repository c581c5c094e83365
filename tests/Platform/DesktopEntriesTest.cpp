#include "Platform/Workspace/DesktopEntries.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QFile>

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
}

}  // namespace
}  // namespace quillmar
