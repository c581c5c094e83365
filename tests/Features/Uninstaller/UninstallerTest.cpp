#include "Core/HUD.h"
#include "Design/ConfirmationDialog.h"
#include "Design/Theme.h"
#include "Features/AppUpdates/AppImageFixture.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/AppUpdates/Shared/AppsUI.h"
#include "Features/Uninstaller/Uninstaller.h"
#include "Features/Uninstaller/UninstallerView.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/LookCheck.h"
#include "support/QuillmarTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

/// Readable strings in failure messages.
static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quillmar {
namespace {

using Match = Uninstaller::Match;

/// The machine's own Trash, as the desktop's file manager keeps it.
class FreedesktopTrash : public Platform::SimWorkspace {
public:
    bool recycle(const QString& path, QString* error, const QString& restoresTo) override {
        if (refused.contains(path)) {
            if (error) *error = QStringLiteral("It is in use");
            return false;
        }
        return Workspace::recycle(path, error, restoresTo);
    }
    QStringList refused;
};

/// Waits for the next alert, runs `meanwhile` while it is open, then presses `button`.
void answerNextAlert(const QString& button, std::function<void()> meanwhile) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, button, meanwhile] {
        auto* box = qobject_cast<ConfirmationDialog*>(QApplication::activeModalWidget());
        if (!box) return;
        timer->stop();
        timer->deleteLater();
        if (meanwhile) meanwhile();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button) b->click();
    });
    timer->start();
}

class UninstallerTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        ASSERT_TRUE(m_home.isValid());
        TrashGuard::setHomeForTesting(m_home.path());
        m_data = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", home(QStringLiteral(".local/share")).toUtf8());
        AppsPreferences::shared().uninstallerSort.set(QStringLiteral("name"));
    }
    void TearDown() override {
        TrashGuard::setHomeForTesting({});
        qputenv("XDG_DATA_HOME", m_data);
        test::QuillmarTest::TearDown();
    }
    QString home(const QString& relative) const { return m_home.path() + u'/' + relative; }
    void file(const QString& relative, qint64 bytes = 5000) {
        const QString path = home(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
    }
    void entry(const QString& relative, const QString& name, const QString& extra = {}) {
        QDir().mkpath(QFileInfo(home(relative)).path());
        test::writeText(home(relative),
                        QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n%3")
                            .arg(name, name.toLower().remove(u' '), extra));
    }
    Uninstaller::Places places() const {
        Uninstaller::Places p;
        p.home = m_home.path();
        p.roots.applications = {home(QStringLiteral(".local/share/applications")), m_system.path(),
                                home(QStringLiteral(".local/share/flatpak/exports/share/applications"))};
        p.roots.flatpak = {home(QStringLiteral(".local/share/flatpak"))};
        p.roots.appImages = {home(QStringLiteral("Applications"))};
        p.roots.packageVersions = false;
        p.flatpak = home(QStringLiteral("bin/flatpak"));
        return p;
    }
    /// The leftovers as "relative path|kind|checked" lines.
    QStringList shown(const std::vector<Uninstaller::Leftover>& found) const {
        QStringList lines;
        for (const auto& l : found)
            lines << QString(l.path).remove(m_home.path() + u'/') + u'|' + l.kind +
                         (l.isSelected ? QStringLiteral("|on") : QStringLiteral("|off"));
        return lines;
    }
    /// A home with one user's editor, its leftovers and a neighbour's.
    void editorHome() {
        entry(QStringLiteral(".local/share/applications/org.example.Editor.desktop"),
              QStringLiteral("Example Editor"));
        file(QStringLiteral(".config/org.example.Editor/settings.ini"), 20000);
        file(QStringLiteral(".cache/org.example.Editor/blob"), 90000);
        file(QStringLiteral(".config/autostart/org.example.Editor.desktop"), 100);
        file(QStringLiteral(".local/share/icons/hicolor/48x48/apps/org.example.Editor.png"), 300);
        file(QStringLiteral(".config/org.example.Editor.helper/state"), 400);
        file(QStringLiteral(".local/share/Example Editor/notes.db"), 7000);
        // Matched by name only where names count: never in autostart.
        file(QStringLiteral(".config/autostart/Example Editor.desktop"), 100);
        // A link is never followed or listed, whatever it is called.
        QDir().mkpath(home(QStringLiteral("elsewhere")));
        QFile::link(home(QStringLiteral("elsewhere")),
                    home(QStringLiteral(".cache/org.example.Editor.link")));
        file(QStringLiteral(".config/org.other.Tool/x"), 100);
        test::writeText(
            home(QStringLiteral(".config/mimeapps.list")),
            QStringLiteral(
                "[Default Applications]\ntext/plain=org.example.Editor.desktop\n"
                "[Added Associations]\ntext/markdown=org.other.Tool.desktop;org.example.Editor.desktop;\n"));
    }

    QTemporaryDir m_home;
    QTemporaryDir m_system;  ///< the system's own entries, outside the home folder
    QByteArray m_data;
};

TEST_F(UninstallerTest, NamesAreClassifiedAgainstTheIdentifierAndItsOwnFiles) {
    const QString id = QStringLiteral("org.example.editor");
    const std::vector<std::pair<QString, Match>> cases{
        {QStringLiteral("org.example.editor"), Match::exact},
        {QStringLiteral("org.example.editor.desktop"), Match::exact},
        {QStringLiteral("org.example.editor.conf"), Match::exact},
        {QStringLiteral("org.example.editor.helper"), Match::related},
        {QStringLiteral("org.example.editor.helper.desktop"), Match::related},
        {QStringLiteral("org.example.editorx"), Match::unrelated},
        {QStringLiteral("org.example"), Match::unrelated},
    };
    for (const auto& [name, match] : cases)
        EXPECT_EQ(Uninstaller::classify(name, id), match) << name.toStdString();
    EXPECT_EQ(Uninstaller::classify(QStringLiteral("anything"), QString()), Match::unrelated);

    // Short names and stop words never become tokens; an AppImage's version is not part of its name.
    EXPECT_EQ(Uninstaller::nameTokens(QStringLiteral("Pix"), QStringLiteral("/a/Pix-1.0-x86_64.AppImage"),
                                      QStringLiteral("pix")),
              QSet<QString>());
    EXPECT_EQ(
        Uninstaller::nameTokens(QStringLiteral("Lumen Draw"), QStringLiteral("/a/Lumen-2.1-x86_64.AppImage"),
                                QStringLiteral("org.example.helper")),
        (QSet<QString>{QStringLiteral("lumendraw"), QStringLiteral("lumen")}));
    for (const auto* protectedID : {"org.freedesktop.Platform", "com.quillmar.Quillmar", "quillmar"})
        EXPECT_TRUE(Uninstaller::isProtected(QString::fromLatin1(protectedID))) << protectedID;
    EXPECT_FALSE(Uninstaller::isProtected(QStringLiteral("org.freedesktopish.App")));
    EXPECT_FALSE(Uninstaller::isProtected(QString()));
}

TEST_F(UninstallerTest, TheScanFindsExactlyTheLeftoversOfTheFixture) {
    editorHome();
    const Uninstaller::Identity editor{
        QStringLiteral("Example Editor"),
        home(QStringLiteral(".local/share/applications/org.example.Editor.desktop")),
        QStringLiteral("org.example.Editor")};
    const Uninstaller::Identity tool{QStringLiteral("Other Tool"),
                                     home(QStringLiteral("x/org.other.Tool.desktop")),
                                     QStringLiteral("org.other.Tool")};
    const auto found = Uninstaller::scan(editor, {tool}, m_home.path());
    // Exact ones first and checked, largest first; related ones unchecked; the app's own entry,
    // the link and the name match in autostart are not listed.
    EXPECT_EQ(shown(found),
              (QStringList{
                  QStringLiteral(".cache/org.example.Editor|Cache|on"),
                  QStringLiteral(".config/org.example.Editor|Settings|on"),
                  QStringLiteral(".config/autostart/org.example.Editor.desktop|Starts at login|on"),
                  QStringLiteral(".local/share/icons/hicolor/48x48/apps/org.example.Editor.png|Icon|on"),
                  QStringLiteral(".config/mimeapps.list|File associations|on"),
                  QStringLiteral(".local/share/Example Editor|App data · matched by name|off"),
                  QStringLiteral(".config/org.example.Editor.helper|Settings · related|off"),
              }));

    // The same app installed a second way (a Flatpak of the same id): the folders both answer to
    // are listed but never checked for the user.
    const Uninstaller::Identity twin{QStringLiteral("Example Editor (Flatpak)"),
                                     home(QStringLiteral("x/twin.desktop")),
                                     QStringLiteral("org.example.Editor")};
    for (const auto& l : Uninstaller::scan(editor, {twin}, m_home.path()))
        if (l.isExact && l.kind != Uninstaller::associationsKind()) {
            EXPECT_FALSE(l.isSelected) << l.path.toStdString();
            EXPECT_TRUE(l.kind.endsWith(QStringLiteral("also Example Editor (Flatpak)'s")))
                << l.kind.toStdString();
        }

    // No identifier, or a protected one: nothing is searched at all.
    EXPECT_TRUE(
        Uninstaller::scan({QStringLiteral("Editor"), editor.path, QString()}, {}, m_home.path()).empty());
    EXPECT_TRUE(Uninstaller::scan(
                    {QStringLiteral("Runtime"), editor.path, QStringLiteral("org.freedesktop.Platform")}, {},
                    m_home.path())
                    .empty());
}

TEST_F(UninstallerTest, AssociationsLoseOnlyTheRemovedAppsEntries) {
    // Every section loses the app's entries; a line naming others keeps them, spaces and all.
    const QByteArray file =
        "[Default Applications]\ntext/plain=org.example.Editor.desktop\n"
        "# keep=org.example.Editor.desktop\n"
        "[Added Associations]\ntext/markdown=org.other.Tool.desktop; org.example.Editor.desktop ;\n"
        "image/png=org.other.Tool.desktop;\n"
        "[Removed Associations]\ntext/html=org.example.Editor.desktop;org.other.Tool.desktop\n";
    int removed = -1;
    const auto edited =
        Uninstaller::withoutAssociations(file, QStringLiteral("org.example.Editor"), &removed);
    ASSERT_TRUE(edited);
    EXPECT_EQ(*edited, QByteArray("[Default Applications]\n# keep=org.example.Editor.desktop\n"
                                  "[Added Associations]\ntext/markdown=org.other.Tool.desktop;\n"
                                  "image/png=org.other.Tool.desktop;\n"
                                  "[Removed Associations]\ntext/html=org.other.Tool.desktop\n"));
    EXPECT_EQ(removed, 3);
    EXPECT_FALSE(Uninstaller::withoutAssociations(file, QStringLiteral("org.example"), &removed));
    EXPECT_EQ(removed, 0);
    EXPECT_FALSE(Uninstaller::withoutAssociations(file, QString()));

    // Line endings, each line's final ";" (or its absence) and the final-newline state stay as
    // they were.
    const struct {
        QByteArray in, out;
    } endings[] = {
        {"[A]\r\na=org.example.Editor.desktop;b.desktop;\r\nc=d.desktop",
         "[A]\r\na=b.desktop;\r\nc=d.desktop"},
        {"[A]\r\nc=d.desktop\r\na=b.desktop;org.example.Editor.desktop", "[A]\r\nc=d.desktop\r\na=b.desktop"},
        {"[A]\na=b.desktop;org.example.Editor.desktop;c.desktop\nx=org.example.Editor.desktop;y.desktop;\n",
         "[A]\na=b.desktop;c.desktop\nx=y.desktop;\n"},
        {"[A]\na=org.example.Editor.desktop\n", "[A]\n"},
    };
    for (const auto& c : endings)
        EXPECT_EQ(Uninstaller::withoutAssociations(c.in, QStringLiteral("org.example.Editor")).value_or("-"),
                  c.out)
            << c.in.toStdString();
}

TEST_F(UninstallerTest, ListsTheUsersAppsFiltersSortsAndRefusesWhatItMayNotRemove) {
    editorHome();
    test::writeText(m_system.filePath(QStringLiteral("org.system.Calc.desktop")),
                    QStringLiteral("[Desktop Entry]\nType=Application\nName=Calculator\nExec=calc\n"));
    entry(QStringLiteral(".local/share/flatpak/exports/share/applications/org.example.Lumen.desktop"),
          QStringLiteral("Lumen Draw"), QStringLiteral("X-Flatpak=org.example.Lumen\n"));
    file(QStringLiteral(".local/share/flatpak/app/org.example.Lumen/current/active/files/bin/lumen"), 300000);
    Uninstaller u;
    u.setPlaces(places());
    u.loadApps();
    u.loadApps();  // a second call while the first runs searches once
    ASSERT_TRUE(test::waitUntil([&] { return !u.isLoadingApps() && !u.isMeasuringApps(); }, 10000));
    QStringList names;
    for (const auto& a : u.apps()) names << a.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("Calculator"), QStringLiteral("Example Editor"),
                                  QStringLiteral("Lumen Draw")}));
    EXPECT_EQ(u.apps()[0].kind, Uninstaller::Kind::systemPackage);
    EXPECT_EQ(u.apps()[1].kind, Uninstaller::Kind::desktopEntry);
    EXPECT_EQ(u.apps()[2].kind, Uninstaller::Kind::flatpak);
    EXPECT_EQ(u.apps()[2].installation, QStringLiteral("user"));
    EXPECT_GE(u.apps()[2].size.value_or(0), 300000);

    u.setQuery(QStringLiteral("  example.LUMEN \t"));
    ASSERT_EQ(u.filteredApps().size(), 1u);
    EXPECT_EQ(u.filteredApps()[0].name, QStringLiteral("Lumen Draw"));
    u.setQuery({});
    AppsPreferences::shared().uninstallerSort.set(QStringLiteral("size"));
    EXPECT_EQ(u.filteredApps()[0].name, QStringLiteral("Lumen Draw"));
    AppsPreferences::shared().uninstallerSort.set(QStringLiteral("nonsense"));
    EXPECT_EQ(u.filteredApps()[0].name, QStringLiteral("Calculator"));

    QFile::link(u.apps()[1].path, home(QStringLiteral("link.desktop")));
    file(QStringLiteral("notes.txt"));
    entry(QStringLiteral(".local/share/applications/quillmar.desktop"), QStringLiteral("Quillmar"));
    const std::vector<std::pair<QString, std::optional<QString>>> refusals{
        {home(QStringLiteral("link.desktop")), QStringLiteral("That's an alias. Drop the app itself.")},
        {home(QStringLiteral("notes.txt")), QStringLiteral("That isn't an app.")},
        {home(QStringLiteral("Applications")), QStringLiteral("That isn't an app.")},
        {home(QStringLiteral(".local/share/applications/quillmar.desktop")),
         QStringLiteral("Quillmar can't remove itself.")},
        {u.apps()[0].path, QStringLiteral("This app came with the system.")},
        {u.apps()[1].path, std::nullopt},
        {u.apps()[2].path, std::nullopt},
    };
    for (const auto& [path, why] : refusals) EXPECT_EQ(u.refusal(path), why) << path.toStdString();
}

TEST_F(UninstallerTest, UninstallingMovesTheAppAndItsCheckedLeftoversToTheTrash) {
    auto services = Platform::services();
    auto trashWorkspace = std::make_shared<FreedesktopTrash>();
    services.workspace = trashWorkspace;
    Platform::install(services);
    editorHome();
    QDir().mkpath(home(QStringLiteral("Applications")));
    QTemporaryDir work;
    const QString image = test::makeAppImage(work.path(), QStringLiteral("Fixture-1.0-x86_64.AppImage"),
                                             QStringLiteral("1.0"), {});
    ASSERT_FALSE(image.isEmpty()) << "objcopy and mksquashfs make the AppImage";
    ASSERT_TRUE(QFile::copy(image, home(QStringLiteral("Applications/Fixture-1.0-x86_64.AppImage"))));
    file(QStringLiteral(".config/fixture/fixture.conf"), 3000);
    Uninstaller u;
    u.setPlaces(places());
    u.loadApps();
    ASSERT_TRUE(test::waitUntil([&] { return !u.isLoadingApps() && u.apps().size() == 2; }, 15000));
    const auto editor = u.apps()[0];
    ASSERT_EQ(editor.name, QStringLiteral("Example Editor"));
    EXPECT_EQ(u.apps()[1].name, QStringLiteral("Fixture App"));
    EXPECT_EQ(u.apps()[1].kind, Uninstaller::Kind::appImage);

    // The Trash refuses the cache (it is in use): it is not counted as freed.
    u.setSelectedApp(editor);
    ASSERT_TRUE(test::waitUntil([&] { return !u.isScanning(); }, 10000));
    ASSERT_EQ(u.exactLeftovers().size(), 5u);
    trashWorkspace->refused << home(QStringLiteral(".cache/org.example.Editor"));
    const QString associations = home(QStringLiteral(".config/mimeapps.list"));
    const QString before = test::readText(associations);
    const QFile::Permissions mode =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;  // 0644
    ASSERT_TRUE(QFile::setPermissions(associations, mode));
    std::optional<bool> result;
    u.remove(editor, true, [&](bool ok) { result = ok; });
    u.remove(editor, true, [&](bool) { ADD_FAILURE() << "a second removal while one runs is ignored"; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 15000));
    EXPECT_FALSE(*result);
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Some files couldn't be moved"));
    const QString trash = home(QStringLiteral(".local/share/Trash"));
    for (const auto* name : {"org.example.Editor.desktop", "org.example.Editor", "org.example.Editor.png"}) {
        EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/files/") + QString::fromLatin1(name))) << name;
        EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/info/") + QString::fromLatin1(name) +
                                      QStringLiteral(".trashinfo")))
            << name;
    }
    EXPECT_TRUE(QFileInfo::exists(home(QStringLiteral(".cache/org.example.Editor/blob"))));
    // Unchecked finds stay where they are; the associations lose only this app's entries.
    EXPECT_TRUE(QFileInfo::exists(home(QStringLiteral(".local/share/Example Editor/notes.db"))));
    EXPECT_TRUE(QFileInfo::exists(home(QStringLiteral(".config/org.example.Editor.helper/state"))));
    EXPECT_EQ(test::readText(home(QStringLiteral(".config/mimeapps.list"))),
              QStringLiteral(
                  "[Default Applications]\n[Added Associations]\ntext/markdown=org.other.Tool.desktop;\n"));
    // The file keeps its mode, and the file as it was waits in the Trash.
    EXPECT_EQ(QFileInfo(associations).permissions() & 0x7077, mode & 0x7077);
    EXPECT_EQ(test::readText(trash + QStringLiteral("/files/mimeapps.list")), before);
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/info/mimeapps.list.trashinfo")));
    EXPECT_EQ(u.apps().size(), 1u);
    EXPECT_FALSE(u.selectedApp());

    // The AppImage with its settings, everything moved: the freed size is reported.
    u.setSelectedApp(u.apps()[0]);
    ASSERT_TRUE(test::waitUntil([&] { return !u.isScanning(); }, 10000));
    EXPECT_EQ(shown(u.leftovers()), QStringList{QStringLiteral(".config/fixture|Settings|on")});
    const qint64 expected = u.appSize() + u.leftovers()[0].size;
    result.reset();
    u.remove(*u.selectedApp(), true, [&](bool ok) { result = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 15000));
    EXPECT_TRUE(*result);
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Fixture App moved to the Trash"));
    EXPECT_EQ(HUD::shared().detail(), UninstallerText::bytes(expected) + QStringLiteral(" freed"));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/files/Fixture-1.0-x86_64.AppImage")));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/files/fixture/fixture.conf")));
    EXPECT_TRUE(u.apps().empty());
}

// A user's entry that starts an AppImage (here through a link on the search path) is one app
// with it: listed once, measured with it, and both go to the Trash. An entry that names a
// program stays an entry alone.
TEST_F(UninstallerTest, AnEntryThatStartsAnAppImageIsOneAppWithIt) {
    auto services = Platform::services();
    services.workspace = std::make_shared<FreedesktopTrash>();
    Platform::install(services);
    QDir().mkpath(home(QStringLiteral("Applications")));
    QDir().mkpath(home(QStringLiteral(".local/bin")));
    QTemporaryDir work;
    const QString image =
        test::makeAppImage(work.path(), QStringLiteral("Sketch.AppImage"), QStringLiteral("2.1"), {});
    ASSERT_FALSE(image.isEmpty()) << "objcopy and mksquashfs make the AppImage";
    const QString appImage = home(QStringLiteral("Applications/Sketch.AppImage"));
    ASSERT_TRUE(QFile::copy(image, appImage));
    ASSERT_TRUE(QFile::link(appImage, home(QStringLiteral(".local/bin/sketch"))));
    entry(QStringLiteral(".local/share/applications/org.example.Notes.desktop"), QStringLiteral("Notes"));
    test::writeText(home(QStringLiteral(".local/share/applications/sketch.desktop")),
                    QStringLiteral("[Desktop Entry]\nType=Application\nName=Sketch\nExec=\"%1\" %U\n")
                        .arg(home(QStringLiteral(".local/bin/sketch"))));
    Uninstaller u;
    u.setPlaces(places());
    u.loadApps();
    ASSERT_TRUE(test::waitUntil([&] { return !u.isLoadingApps() && !u.isMeasuringApps(); }, 15000));
    ASSERT_EQ(u.apps().size(), 2u);
    const auto sketch = u.apps()[1];
    EXPECT_EQ(u.apps()[0].name, QStringLiteral("Notes"));
    EXPECT_TRUE(u.apps()[0].appFile.isEmpty());
    EXPECT_EQ(sketch.kind, Uninstaller::Kind::desktopEntry);
    EXPECT_EQ(sketch.appFile, appImage);
    EXPECT_EQ(sketch.version, QStringLiteral("2.1"));
    // Measured with its AppImage, not as the few bytes of its entry.
    ASSERT_TRUE(sketch.size);
    EXPECT_GE(*sketch.size, QFileInfo(appImage).size());

    u.setSelectedApp(sketch);
    ASSERT_TRUE(test::waitUntil([&] { return !u.isScanning(); }, 10000));
    std::optional<bool> result;
    u.remove(sketch, true, [&](bool ok) { result = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 15000));
    EXPECT_TRUE(*result);
    const QString trash = home(QStringLiteral(".local/share/Trash/files/"));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("sketch.desktop")));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("Sketch.AppImage")));
    EXPECT_FALSE(QFileInfo::exists(appImage));
    ASSERT_EQ(u.apps().size(), 1u);
}

TEST_F(UninstallerTest, AFlatpakIsRemovedWithFlatpakAndItsDataOnlyWhenChosen) {
    auto services = Platform::services();
    services.workspace = std::make_shared<FreedesktopTrash>();
    Platform::install(services);
    entry(QStringLiteral(".local/share/flatpak/exports/share/applications/org.example.Lumen.desktop"),
          QStringLiteral("Lumen Draw"), QStringLiteral("X-Flatpak=org.example.Lumen\n"));
    file(QStringLiteral(".local/share/flatpak/app/org.example.Lumen/current/active/files/bin/lumen"), 1000);
    file(QStringLiteral(".var/app/org.example.Lumen/config/lumen.conf"), 2000);
    // A stand-in for the Flatpak tool records how it was asked.
    QDir().mkpath(home(QStringLiteral("bin")));
    test::writeText(home(QStringLiteral("bin/flatpak")),
                    QStringLiteral("#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/args\"\nexit 0\n"));
    QFile::setPermissions(home(QStringLiteral("bin/flatpak")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Uninstaller u;
    u.setPlaces(places());
    u.loadApps();
    ASSERT_TRUE(test::waitUntil([&] { return !u.isLoadingApps() && u.apps().size() == 1; }, 10000));
    u.setSelectedApp(u.apps()[0]);
    ASSERT_TRUE(test::waitUntil([&] { return !u.isScanning(); }, 10000));
    EXPECT_EQ(shown(u.leftovers()),
              QStringList{QStringLiteral(".var/app/org.example.Lumen|Flatpak data|on")});

    // Unchecked: the data stays and flatpak keeps it too.
    u.setAll(true, false);
    std::optional<bool> result;
    u.remove(u.apps()[0], true, [&](bool ok) { result = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 15000));
    EXPECT_TRUE(*result);
    EXPECT_EQ(test::readText(home(QStringLiteral("bin/args"))).trimmed(),
              QStringLiteral("uninstall -y --noninteractive --user org.example.Lumen"));
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Lumen Draw removed"));
    EXPECT_TRUE(QFileInfo::exists(home(QStringLiteral(".var/app/org.example.Lumen/config/lumen.conf"))));
}

TEST_F(UninstallerTest, TheConfirmationActsOnlyOnTheAppItNamed) {
    editorHome();
    entry(QStringLiteral(".local/share/applications/org.other.Tool.desktop"), QStringLiteral("Other Tool"));
    Uninstaller u;
    u.setPlaces(places());
    u.loadApps();
    ASSERT_TRUE(test::waitUntil([&] { return !u.isLoadingApps() && u.apps().size() == 2; }, 10000));
    UninstallerView view(u);
    u.setSelectedApp(u.apps()[0]);
    ASSERT_TRUE(test::waitUntil([&] { return !u.isScanning(); }, 10000));
    const auto named = u.apps()[0];
    QCoreApplication::processEvents();
    view.resize(900, 620);
    EXPECT_TRUE(test::renderToFile(view, QStringLiteral("uninstaller-window"), false));
    EXPECT_TRUE(test::renderToFile(view, QStringLiteral("uninstaller-window"), true));
    // While the alert is open the selection moves to another app: confirming removes nothing.
    answerNextAlert(QStringLiteral("Move to Trash"), [&] { u.setSelectedApp(u.apps()[1]); });
    view.confirmUninstall(named);
    EXPECT_FALSE(u.isRemoving());
    EXPECT_EQ(u.apps().size(), 2u);
    EXPECT_TRUE(QFileInfo::exists(named.path));
}

// An app removed on the disk while the window is open leaves the list by itself; one pressed
// before the list noticed is said to be gone, without asking, and leaves the list too.
TEST_F(UninstallerTest, AnAppRemovedOnTheDiskLeavesTheListAndSaysSoWhenPressed) {
    editorHome();
    entry(QStringLiteral(".local/share/applications/org.other.Tool.desktop"), QStringLiteral("Other Tool"));
    Uninstaller u;
    u.setPlaces(places());
    u.loadApps();
    ASSERT_TRUE(test::waitUntil([&] { return !u.isLoadingApps() && u.apps().size() == 2; }, 10000));
    UninstallerView view(u);
    view.show();
    const auto editor = u.apps()[0];
    u.setSelectedApp(editor);
    ASSERT_TRUE(test::waitUntil([&] { return !u.isScanning(); }, 10000));

    ASSERT_TRUE(QFile::remove(editor.path));
    // An alert would be a question about something that is not there: it is counted and dismissed.
    bool asked = false;
    QTimer dismiss;
    dismiss.setInterval(20);
    QObject::connect(&dismiss, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<ConfirmationDialog*>(QApplication::activeModalWidget())) {
            asked = true;
            box->reject();
        }
    });
    dismiss.start();
    view.confirmUninstall(editor);
    EXPECT_FALSE(asked);
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Example Editor is already gone"));
    ASSERT_EQ(u.apps().size(), 1u);
    EXPECT_EQ(u.apps()[0].name, QStringLiteral("Other Tool"));
    EXPECT_FALSE(u.selectedApp());
    EXPECT_FALSE(u.isRemoving());

    ASSERT_TRUE(QFile::remove(u.apps()[0].path));
    EXPECT_TRUE(test::waitUntil([&] { return u.apps().empty(); }, 10000)) << "the list kept a removed app";
}

}  // namespace
}  // namespace quillmar

namespace quillmar {
namespace {

// A user's entry that stands in for a system application of the same id goes alone: the
// system's application stays, so none of the files it uses is checked; and another installed
// application's own menu entry is never one of its leftovers.
TEST_F(UninstallerTest, AUserEntryOverridingASystemAppChecksNothingOfIt) {
    editorHome();
    // Renamed by the user: the leftovers still name the system's application by its own name.
    entry(QStringLiteral(".local/share/applications/org.example.Editor.desktop"),
          QStringLiteral("Example Editor (mine)"));
    test::writeText(m_system.filePath(QStringLiteral("org.example.Editor.desktop")),
                    QStringLiteral("[Desktop Entry]\nType=Application\nName=Example Editor\nExec=editor\n"));
    entry(QStringLiteral(".local/share/applications/org.example.Editor.Viewer.desktop"),
          QStringLiteral("Example Viewer"));
    Uninstaller u;
    u.setPlaces(places());
    u.loadApps();
    ASSERT_TRUE(test::waitUntil([&] { return !u.isLoadingApps() && u.apps().size() == 2; }, 15000));
    const auto editor = u.apps()[0];
    ASSERT_EQ(editor.path, home(QStringLiteral(".local/share/applications/org.example.Editor.desktop")));
    EXPECT_TRUE(editor.overridesSystemEntry);
    u.setSelectedApp(editor);
    ASSERT_TRUE(test::waitUntil([&] { return !u.isScanning(); }, 10000));
    ASSERT_FALSE(u.leftovers().empty());
    for (const auto& l : u.leftovers()) {
        EXPECT_FALSE(l.isSelected) << l.path.toStdString() << " is checked";
        EXPECT_NE(l.path, u.apps()[1].path) << "the viewer's own entry is listed";
        EXPECT_TRUE(l.kind.endsWith(QStringLiteral(" · also the system's Example Editor's")))
            << l.kind.toStdString();
    }
    EXPECT_EQ(u.leftoverSize(), 0);
    // The confirmation counts only what goes: the entry alone. The system's editor runs, but
    // nothing of it goes, so it is not asked to quit.
    auto services = Platform::services();
    auto workspace = std::make_shared<FreedesktopTrash>();
    services.workspace = workspace;
    Platform::install(services);
    workspace->launch(QStringLiteral("org.example.Editor"), QStringLiteral("Example Editor"));
    EXPECT_EQ(UninstallerText::uninstall(u, editor).informative,
              UninstallerText::bytes(u.appSize()) +
                  QStringLiteral(", no leftovers selected. The system's Example Editor stays installed. You "
                                 "can restore everything from the Trash."));
    // Its settings checked: it quits before they go.
    u.toggle(u.leftovers()[0]);
    EXPECT_EQ(UninstallerText::uninstall(u, editor).informative,
              UninstallerText::bytes(u.appSize() + u.leftovers()[0].size) +
                  QStringLiteral(" including leftovers. The system's Example Editor stays installed. Example "
                                 "Editor quits first. You can restore everything from the Trash."));
    u.toggle(u.leftovers()[0]);
    std::optional<bool> result;
    u.remove(editor, true, [&](bool ok) { result = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 15000));
    EXPECT_TRUE(*result);
    EXPECT_TRUE(workspace->terminations().empty()) << "the system's running editor was asked to quit";
}

// Ticked by hand for an entry that stands in for a system app, the associations still lose only
// that app's entries: the file stays in place with its mode and the other apps' lines, and the
// file as it was goes to the Trash. The row says how many entries go, not a size.
TEST_F(UninstallerTest, TickedAssociationsOfAnOverridingEntryAreEditedNotTrashed) {
    auto services = Platform::services();
    services.workspace = std::make_shared<FreedesktopTrash>();
    Platform::install(services);
    editorHome();
    entry(QStringLiteral(".local/share/applications/org.example.Editor.desktop"),
          QStringLiteral("Example Editor (mine)"));
    test::writeText(m_system.filePath(QStringLiteral("org.example.Editor.desktop")),
                    QStringLiteral("[Desktop Entry]\nType=Application\nName=Example Editor\nExec=editor\n"));
    const QString associations = home(QStringLiteral(".config/mimeapps.list"));
    const QString before = test::readText(associations);
    const QFile::Permissions mode =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;  // 0644
    ASSERT_TRUE(QFile::setPermissions(associations, mode));
    Uninstaller u;
    u.setPlaces(places());
    u.loadApps();
    ASSERT_TRUE(test::waitUntil([&] { return !u.isLoadingApps() && !u.apps().empty(); }, 15000));
    const auto editor = u.apps()[0];
    ASSERT_TRUE(editor.overridesSystemEntry);
    u.setSelectedApp(editor);
    ASSERT_TRUE(test::waitUntil([&] { return !u.isScanning(); }, 10000));
    const auto found = std::find_if(u.leftovers().begin(), u.leftovers().end(),
                                    [&](const auto& l) { return l.path == associations; });
    ASSERT_NE(found, u.leftovers().end());
    EXPECT_EQ(UninstallerText::leftoverTrailing(*found), QStringLiteral("2 associations"));
    u.toggle(*found);
    std::optional<bool> result;
    u.remove(editor, true, [&](bool ok) { result = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 15000));
    EXPECT_TRUE(*result);
    EXPECT_EQ(test::readText(associations),
              QStringLiteral(
                  "[Default Applications]\n[Added Associations]\ntext/markdown=org.other.Tool.desktop;\n"));
    EXPECT_EQ(QFileInfo(associations).permissions() & 0x7077, mode & 0x7077);
    EXPECT_EQ(test::readText(home(QStringLiteral(".local/share/Trash/files/mimeapps.list"))), before);
}

// A list linked in from a dotfiles folder is edited where it lives: the link stays, the Trash gets
// a real copy of the old contents, and the mode, line endings and missing final newline stay.
TEST_F(UninstallerTest, ALinkedAssociationsListIsEditedAtItsTarget) {
    auto services = Platform::services();
    services.workspace = std::make_shared<FreedesktopTrash>();
    Platform::install(services);
    const QByteArray before =
        "[Default Applications]\r\ntext/plain=org.example.Editor.desktop;b.desktop;\r\n"
        "image/png=b.desktop;";
    const QString target = home(QStringLiteral("dotfiles/mimeapps.list"));
    QDir().mkpath(home(QStringLiteral("dotfiles")));
    QDir().mkpath(home(QStringLiteral(".config")));
    QDir().mkpath(home(QStringLiteral(".local/share")));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;  // 0640
    ASSERT_TRUE(QFile::setPermissions(target, mode));
    const QString link = home(QStringLiteral(".config/mimeapps.list"));
    ASSERT_EQ(::symlink("../dotfiles/mimeapps.list", QFile::encodeName(link).constData()), 0);

    ASSERT_TRUE(Uninstaller::editAssociations(link, QStringLiteral("org.example.Editor")));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).canonicalFilePath(), QFileInfo(target).canonicalFilePath());
    QFile edited(target);
    ASSERT_TRUE(edited.open(QIODevice::ReadOnly));
    EXPECT_EQ(edited.readAll(),
              QByteArray("[Default Applications]\r\ntext/plain=b.desktop;\r\nimage/png=b.desktop;"));
    EXPECT_EQ(QFileInfo(target).permissions() & 0x7077, mode & 0x7077);
    const QFileInfo trashed(home(QStringLiteral(".local/share/Trash/files/mimeapps.list")));
    EXPECT_FALSE(trashed.isSymLink());
    QFile old(trashed.filePath());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), before);
}

// A removal asks the app's running program to quit first, and the question says so only then.
TEST_F(UninstallerTest, TheQuestionSaysTheAppQuitsOnlyWhenItRuns) {
    auto services = Platform::services();
    auto workspace = std::make_shared<FreedesktopTrash>();
    services.workspace = workspace;
    Platform::install(services);
    entry(QStringLiteral(".local/share/applications/org.example.Editor.desktop"),
          QStringLiteral("Example Editor"));
    Uninstaller u;
    u.setPlaces(places());
    u.loadApps();
    ASSERT_TRUE(test::waitUntil([&] { return !u.isLoadingApps() && u.apps().size() == 1; }, 15000));
    const auto editor = u.apps()[0];
    u.setSelectedApp(editor);
    ASSERT_TRUE(test::waitUntil([&] { return !u.isScanning(); }, 10000));
    EXPECT_FALSE(UninstallerText::uninstall(u, editor).informative.contains(QStringLiteral("quits")));
    const auto running =
        workspace->launch(QStringLiteral("org.example.Editor"), QStringLiteral("Example Editor"));
    EXPECT_TRUE(UninstallerText::uninstall(u, editor).informative.contains(
        QStringLiteral(". Example Editor quits first. You can restore everything from the Trash.")));
    std::optional<bool> result;
    u.remove(editor, true, [&](bool ok) { result = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 15000));
    ASSERT_EQ(workspace->terminations().size(), 1u);
    EXPECT_EQ(workspace->terminations()[0].pid, running->processIdentifier());
}

// The shown list follows its folders: an entry added is listed and measured, one removed
// leaves, and a system entry that a removed user entry stood in for is listed again, while
// the apps that stayed keep their measurements and the selection stays.
TEST_F(UninstallerTest, LookingAgainFollowsWhatWasAddedAndRemoved) {
    entry(QStringLiteral(".local/share/applications/org.example.Editor.desktop"),
          QStringLiteral("Example Editor (mine)"));
    test::writeText(m_system.filePath(QStringLiteral("org.example.Editor.desktop")),
                    QStringLiteral("[Desktop Entry]\nType=Application\nName=Example Editor\nExec=editor\n"));
    entry(QStringLiteral(".local/share/applications/org.other.Tool.desktop"), QStringLiteral("Other Tool"));
    Uninstaller u;
    u.setPlaces(places());
    u.loadApps();
    ASSERT_TRUE(test::waitUntil([&] { return !u.isLoadingApps() && !u.isMeasuringApps(); }, 15000));
    const auto names = [&] {
        QStringList list;
        for (const auto& a : u.apps()) list << a.name;
        return list;
    };
    ASSERT_EQ(names(), (QStringList{QStringLiteral("Example Editor (mine)"), QStringLiteral("Other Tool")}));
    const auto tool = u.apps()[1];
    u.setSelectedApp(tool);
    ASSERT_TRUE(tool.size);

    ASSERT_TRUE(QFile::remove(u.apps()[0].path));
    entry(QStringLiteral(".local/share/applications/org.example.Viewer.desktop"), QStringLiteral("Viewer"));
    // Two changes close together: the one that comes while a search runs is not lost.
    u.refreshApps();
    u.refreshApps();
    ASSERT_TRUE(test::waitUntil(
        [&] { return names().size() == 3 && !u.isMeasuringApps() && u.apps()[2].size.has_value(); }, 15000))
        << names().join(u',').toStdString();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Example Editor"), QStringLiteral("Other Tool"),
                                    QStringLiteral("Viewer")}));
    EXPECT_EQ(u.apps()[0].path, m_system.filePath(QStringLiteral("org.example.Editor.desktop")));
    EXPECT_EQ(u.apps()[1].size, tool.size);
    ASSERT_TRUE(u.selectedApp());
    EXPECT_EQ(u.selectedApp()->path, tool.path);
}

// At the window's smallest size the welcome page and an app's page show every text whole and
// every button within reach, in both appearances.
TEST_F(UninstallerTest, AtTheSmallestSizeEveryTextAndButtonFits) {
    editorHome();
    entry(QStringLiteral(".local/share/applications/org.other.Tool.desktop"),
          QStringLiteral("Markdown Viewer Tool"));
    Uninstaller u;
    u.setPlaces(places());
    u.loadApps();
    ASSERT_TRUE(test::waitUntil([&] { return !u.isLoadingApps() && !u.isMeasuringApps(); }, 15000));
    UninstallerView view(u);
    view.resize(520, 400);
    view.show();
    ASSERT_EQ(view.size(), QSize(520, 400)) << "the content asks for a larger window";
    const auto check = [&](const char* page) {
        QStringList problems;
        test::waitUntil(
            [&] {
                QWidget* pane = view.paneWidget();
                if (!pane || pane->objectName() != QLatin1String(page)) return false;
                problems = test::clippedTexts(&view) + test::unreachable(&view);
                if (pane->mapTo(&view, QPoint(pane->width(), 0)).x() > view.width())
                    problems << QStringLiteral("the pane runs past the window");
                return problems.isEmpty();
            },
            5000);
        EXPECT_EQ(view.paneWidget()->objectName(), QLatin1String(page));
        EXPECT_TRUE(problems.isEmpty()) << page << ": " << problems.join(u", ").toStdString();
    };
    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        u.setSelectedApp(std::nullopt);
        check("welcome");
        EXPECT_TRUE(test::renderToFile(view, QStringLiteral("uninstaller-smallest-welcome"), dark));
        u.setSelectedApp(u.apps()[0]);
        ASSERT_TRUE(test::waitUntil([&] { return !u.isScanning(); }, 10000));
        check("detail");
        EXPECT_TRUE(test::renderToFile(view, QStringLiteral("uninstaller-smallest-app"), dark));
    }
    Theme::setDarkOverride(std::nullopt);
}

// An app added while the window is open joins the list where it belongs; the list stays where it
// was scrolled and the chosen app stays chosen.
TEST_F(UninstallerTest, AnAppAddedWhileOpenKeepsTheListsPlaceAndSelection) {
    for (int i = 0; i < 40; ++i)
        entry(
            QStringLiteral(".local/share/applications/org.example.App%1.desktop").arg(i, 2, 10, QChar(u'0')),
            QStringLiteral("App %1").arg(i, 2, 10, QChar(u'0')));
    Uninstaller u;
    u.setPlaces(places());
    u.loadApps();
    ASSERT_TRUE(test::waitUntil([&] { return !u.isLoadingApps() && u.apps().size() == 40; }, 15000));
    UninstallerView view(u);
    view.resize(900, 620);
    view.show();
    const auto rows = [&] {
        QList<QWidget*> shown;
        for (QWidget* row : view.findChildren<QWidget*>(QStringLiteral("appRow")))
            if (row->isVisibleTo(&view)) shown << row;
        return shown;
    };
    ASSERT_TRUE(test::waitUntil([&] { return rows().size() == 40; }, 10000));
    QScrollArea* scroll = nullptr;
    for (QWidget* w = rows().first(); w && !scroll; w = w->parentWidget())
        scroll = qobject_cast<QScrollArea*>(w);
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_TRUE(test::waitUntil([&] { return bar->maximum() > 0; }));
    bar->setValue(bar->maximum());
    const int scrolled = bar->value();
    u.setSelectedApp(u.apps().back());

    // "App 395" sorts last, one row below the chosen app.
    entry(QStringLiteral(".local/share/applications/org.example.Added.desktop"), QStringLiteral("App 395"));
    ASSERT_TRUE(test::waitUntil([&] { return rows().size() == 41; }, 15000)) << "the new app was not listed";
    QCoreApplication::processEvents();
    EXPECT_GE(bar->value(), scrolled) << "the list went back up";
    ASSERT_TRUE(u.selectedApp());
    EXPECT_EQ(u.selectedApp()->name, QStringLiteral("App 39"));
    // The last rows are still in view.
    const QWidget* last = rows().back();
    const QRect inView(last->mapTo(scroll->viewport(), QPoint()), last->size());
    EXPECT_TRUE(scroll->viewport()->rect().intersects(inView));
}

}  // namespace
}  // namespace quillmar

// An app whose icon cannot be drawn (a name no icon theme has, a picture that is gone, no
// entry at all) shows our own application symbol, never a blank square.
TEST(UninstallerIcons, AnIconThatCannotBeDrawnFallsBackToOurOwnSymbol) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto entry = [&](const QString& name, const QByteArray& icon) {
        const QString path = dir.filePath(name + QStringLiteral(".desktop"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("[Desktop Entry]\nType=Application\nName=" + name.toUtf8() +
                       "\nExec=true\nIcon=" + icon + "\n");
        return path;
    };
    const QStringList paths{entry(QStringLiteral("tangerine"), "quillmar-tangerine-no-such-icon"),
                            entry(QStringLiteral("gone"), dir.filePath(QStringLiteral("gone.png")).toUtf8()),
                            dir.filePath(QStringLiteral("missing.desktop"))};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const QImage image = quillmar::IconStore::shared().icon(path).pixmap(QSize(32, 32)).toImage();
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) drawn += qAlpha(image.pixel(x, y)) > 0x40;
        EXPECT_GT(drawn, 20) << "the icon is blank";
    }
}
