#include "Core/HUD.h"
#include "Core/Preferences.h"
#include "Features/Files/DiskImages/AppInstallJob.h"
#include "Features/Files/DiskImages/DiskImageInstaller.h"
#include "Features/Files/DiskImages/DiskImagePrompt.h"
#include "Features/Files/DiskImages/DiskImageScan.h"
#include "Features/Files/DiskImages/PackageHandoff.h"
#include "Features/Files/FilesPreferences.h"
#include "Platform/Hardware/HostHardware.h"
#include "Platform/Hardware/SimHardware.h"
#include "Platform/SimMachine.h"
#include "Platform/Volumes/HostVolumes.h"
#include "Platform/Volumes/Volumes.h"
#include "Platform/Workspace/DesktopEntries.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/AppImageFixture.h"
#include "support/QuillmarTest.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

class DiskImageTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        general = std::make_unique<Preferences>(defaults());
        prefs = std::make_unique<FilesPreferences>(defaults(), *general);
        HUD::shared().isEnabled = [] { return true; };
        prefs->setDmgInstallLocation(FilesPreferences::InstallLocation::currentUser);
    }
    void TearDown() override {
        installer.reset();
        prefs.reset();
        general.reset();
        test::QuillmarTest::TearDown();
    }

    QString makeAppImage(const QString& folder, const QString& file, const QString& name,
                         const QString& version = {}) {
        const QString path = test::makeAppImage(folder, file, name, version, root());
        EXPECT_FALSE(path.isEmpty());
        EXPECT_EQ(DiskImageScan::appImageOffset(path), QFileInfo(u"/usr/bin/touch"_s).size());
        return path;
    }
    /// An application folder: AppRun and its desktop entry.
    QString makeAppFolder(const QString& folder, const QString& dir, const QString& name) {
        const QString path = folder + u'/' + dir;
        QDir().mkpath(path);
        test::writeText(path + u"/AppRun"_s, u"#!/bin/sh\nexit 0\n"_s);
        QFile::setPermissions(path + u"/AppRun"_s,
                              QFile::permissions(path + u"/AppRun"_s) | QFileDevice::ExeOwner);
        test::writeText(path + u"/app.desktop"_s,
                        u"[Desktop Entry]\nType=Application\nName="_s + name + u"\nExec=AppRun\n"_s);
        return path;
    }
    DiskImageInstaller& make() {
        DiskImageInstaller::Context c;
        c.preferences = prefs.get();
        c.volumes = volumes;
        c.workspace = std::shared_ptr<Platform::Workspace>(&machine().workspace(), [](auto*) {});
        c.hardware = host;  // running copies are real processes here
        c.home = root();
        c.scratch = root() + u"/scratch"_s;
        c.entriesFolder = root() + u"/applications"_s;
        c.iconsFolder = root() + u"/icons"_s;
        c.confirm = [this](const QString& title, const QString& message, const QString& action) {
            asked << title + u'|' + message + u'|' + action;
            return answer;
        };
        c.showPrompt = [this] { ++shows; };
        c.findProgram = [](const QString&) { return QString(); };
        c.closePrompt = [this] { ++closes; };
        c.recycle = [this](const QString& path, const QString& restoresTo) {
            trashed << (restoresTo.isEmpty() ? path : restoresTo);
            return QFile::rename(path, root() + u"/trash-"_s + QFileInfo(path).fileName());
        };
        installer = std::make_unique<DiskImageInstaller>(c);
        installer->setEnabled(true);
        return *installer;
    }
    QString installFolder() const { return root() + u"/Applications"_s; }

    std::unique_ptr<Preferences> general;
    std::unique_ptr<FilesPreferences> prefs;
    std::shared_ptr<Platform::SimVolumes> volumes = std::make_shared<Platform::SimVolumes>();
    std::shared_ptr<Platform::HostHardware> host = std::make_shared<Platform::HostHardware>();
    std::unique_ptr<DiskImageInstaller> installer;
    QStringList asked;
    QStringList trashed;
    bool answer = true;
    int shows = 0;
    int closes = 0;
};

TEST_F(DiskImageTest, AVolumeOffersOneAppOrOnePackage) {
    const QString v = root() + u"/volumes"_s;
    const QString scratch = root() + u"/scratch"_s;
    const QString folder = root() + u"/Applications"_s;
    makeAppImage(v + u"/image"_s, u"Tool.AppImage"_s, u"Lumen Tool"_s, u"2.4.1"_s);
    test::writeText(v + u"/image/readme.deb"_s, u"x"_s);  // an app wins over packages
    for (const QString& dir : {u"deb"_s, u"fake"_s, u"packages"_s}) QDir().mkpath(v + u'/' + dir);
    test::writeText(v + u"/deb/tool_1.0_amd64.deb"_s, u"!<arch>"_s);
    makeAppImage(v + u"/two"_s, u"Tool.AppImage"_s, u"Tool"_s);
    makeAppFolder(v + u"/two"_s, u"Other"_s, u"Other"_s);
    makeAppFolder(v + u"/folder"_s, u"Editor"_s, u"Lumen Editor"_s);
    test::writeText(v + u"/fake/Fake.AppImage"_s, u"#!/bin/sh\n"_s);
    test::writeText(v + u"/packages/a.deb"_s, u"x"_s);
    test::writeText(v + u"/packages/b.rpm"_s, u"x"_s);
    QDir().mkpath(v + u"/linked"_s);
    QFile::link(v + u"/image/Tool.AppImage"_s, v + u"/linked/Tool.AppImage"_s);

    const auto image = DiskImageScan::contents(v + u"/image"_s, folder, scratch);
    ASSERT_TRUE(image && std::holds_alternative<DiskImageCandidate::App>(*image));
    const auto& app = std::get<DiskImageCandidate::App>(*image);
    EXPECT_EQ(app.info.name, u"Lumen Tool"_s) << "read from the desktop entry inside";
    EXPECT_EQ(app.info.version, u"2.4.1"_s);
    EXPECT_EQ(app.info.fileName, u"Tool.AppImage"_s);
    EXPECT_FALSE(app.info.iconPath.isEmpty());
    EXPECT_FALSE(app.info.isSigned) << "no signature is claimed without a verification";
    EXPECT_GT(app.info.bytes.value_or(0), 0);

    const auto deb = DiskImageScan::contents(v + u"/deb"_s, folder, scratch);
    ASSERT_TRUE(deb && std::holds_alternative<DiskImageCandidate::Package>(*deb));
    const auto editor = DiskImageScan::contents(v + u"/folder"_s, folder, scratch);
    ASSERT_TRUE(editor && std::holds_alternative<DiskImageCandidate::App>(*editor));
    EXPECT_EQ(std::get<DiskImageCandidate::App>(*editor).info.name, u"Lumen Editor"_s);
    for (const QString& none : {u"two"_s, u"fake"_s, u"packages"_s, u"linked"_s, u"missing"_s})
        EXPECT_FALSE(DiskImageScan::contents(v + u'/' + none, folder, scratch)) << none.toStdString();

    for (const auto& [path, offered] :
         std::vector<std::pair<QString, bool>>{{u"/tmp/a.iso"_s, true},
                                               {u"/tmp/A.IMG"_s, true},
                                               {u"/tmp/a.dmg"_s, false},
                                               {u"/tmp/a.iso.part"_s, false},
                                               {u"/var/cache/x/a.iso"_s, false}})
        EXPECT_EQ(DiskImageScan::isOfferedImage(path), offered) << path.toStdString();
}

// Inspections finish in any order: whichever comes first is offered, the others wait.
TEST_F(DiskImageTest, MountsAreOfferedOneAtATime) {
    DiskImageInstaller& d = make();
    for (int i = 0; i < 3; ++i) {
        const QString v = root() + u"/vol%1"_s.arg(i);
        makeAppFolder(v, u"App%1"_s.arg(i), u"App %1"_s.arg(i));
        volumes->mount(v, root() + u"/img%1.iso"_s.arg(i));
    }
    volumes->mount(root() + u"/vol1"_s, root() + u"/img1.iso"_s);  // mounted again: nothing new
    volumes->mount(root() + u"/disk"_s, QString());                // a disk, not an image
    ASSERT_TRUE(test::waitUntil([&] { return d.queued() == 2; }));
    QStringList offered{d.current()->displayName()};
    EXPECT_EQ(shows, 1);
    d.dismiss();
    EXPECT_FALSE(d.current());
    // Mounted while the next offer is on its way: it waits behind that one.
    makeAppFolder(root() + u"/vol3"_s, u"App3"_s, u"App 3"_s);
    volumes->mount(root() + u"/vol3"_s, root() + u"/img3.iso"_s);
    ASSERT_TRUE(test::waitUntil([&] { return d.current().has_value(); }));
    offered << d.current()->displayName();
    ASSERT_TRUE(test::waitUntil([&] { return d.queued() == 2; }));
    // Every image is offered, each once.
    for (int left = 2; left > 0; --left) {
        d.dismiss();
        ASSERT_TRUE(test::waitUntil([&] { return d.current().has_value(); }));
        offered << d.current()->displayName();
    }
    EXPECT_EQ(d.queued(), 0);
    EXPECT_EQ(QSet<QString>(offered.begin(), offered.end()),
              (QSet<QString>{u"App 0"_s, u"App 1"_s, u"App 2"_s, u"App 3"_s}))
        << offered.join(u", "_s).toStdString();

    d.setEnabled(false);
    EXPECT_FALSE(d.current());
    EXPECT_EQ(d.queued(), 0);
}

TEST_F(DiskImageTest, PickedImagesAreOfferedEvenWithoutAutomaticOffers) {
    prefs->dmgOfferAutomatically.set(false);
    DiskImageInstaller& d = make();
    makeAppFolder(root() + u"/auto"_s, u"A"_s, u"A"_s);
    volumes->mount(root() + u"/auto"_s, root() + u"/auto.iso"_s);
    QCoreApplication::processEvents();  // the mount is seen before anything is picked
    makeAppFolder(root() + u"/picked"_s, u"B"_s, u"Picked"_s);
    volumes->mountsOnAttach[root() + u"/b.iso"_s] = root() + u"/picked"_s;
    test::writeText(root() + u"/b.iso"_s, u"x"_s);
    d.open(root() + u"/b.iso"_s);
    ASSERT_TRUE(test::waitUntil([&] { return d.current().has_value(); }));
    EXPECT_EQ(d.current()->displayName(), u"Picked"_s);
    EXPECT_EQ(d.queued(), 0) << "the image mounted by itself was not offered";
    d.dismiss();

    QDir().mkpath(root() + u"/empty"_s);
    volumes->mountsOnAttach[root() + u"/e.iso"_s] = root() + u"/empty"_s;
    test::writeText(root() + u"/e.iso"_s, u"x"_s);
    d.open(root() + u"/e.iso"_s);
    ASSERT_TRUE(test::waitUntil([&] { return HUD::shared().message() == u"No app to install"_s; }));

    test::writeText(root() + u"/bad.iso"_s, u"x"_s);
    d.open(root() + u"/bad.iso"_s);
    ASSERT_TRUE(
        test::waitUntil([&] { return HUD::shared().message() == u"Couldn't open the disk image"_s; }));

    d.open(root() + u"/tool.rpm"_s);
    ASSERT_FALSE(machine().workspace().openedURLs().isEmpty());
    EXPECT_EQ(machine().workspace().openedURLs().back(), QUrl::fromLocalFile(root() + u"/tool.rpm"_s))
        << "a package goes to the software installer";
    // Where nothing here installs a package, it says so and opens nothing.
    d.open(root() + u"/tool.flatpakref"_s);
    EXPECT_EQ(HUD::shared().message(), u"Couldn't install tool"_s);
    EXPECT_EQ(HUD::shared().detail(), u"Flatpak isn't installed, so this package can't be installed"_s);
    EXPECT_EQ(machine().workspace().openedURLs().size(), 1);
}

TEST_F(DiskImageTest, InstallingAnAppImageCopiesItAndWritesAnEntryThatStartsIt) {
    prefs->dmgTrashImage.set(true);
    DiskImageInstaller& d = make();
    const QString v = root() + u"/vol"_s;
    makeAppImage(v, u"Tool.AppImage"_s, u"Lumen Tool"_s, u"3.0"_s);
    const QString image = root() + u"/Tool.iso"_s;
    test::writeText(image, u"image"_s);
    volumes->mount(v, image);
    ASSERT_TRUE(test::waitUntil([&] { return d.current().has_value(); }));
    EXPECT_EQ(DiskImagePromptView::primaryTitle(d), u"Install"_s);
    EXPECT_EQ(DiskImagePromptView::subtitle(d).section(u" \u00B7 "_s, 0, 0), u"Version 3.0"_s);
    EXPECT_TRUE(DiskImagePromptView::subtitle(d).endsWith(u"from Tool.iso"_s));
    // Its size in the app's one style of sizes.
    const QString size = DiskImagePromptView::subtitle(d).section(u" \u00B7 "_s, 1, 1);
    EXPECT_TRUE(QRegularExpression(u"^\\d+(\\.\\d+)? (bytes|KB|MB)$"_s).match(size).hasMatch())
        << size.toStdString();
    {
        DiskImagePromptView view(d);
        view.adjustSize();
        EXPECT_TRUE(view.findChild<QCheckBox*>(u"dmgTrashCheck"_s)->isChecked());
        for (bool dark : {false, true}) EXPECT_TRUE(test::renderToFile(view, u"disk-image-offer"_s, dark));
    }
    d.install();
    ASSERT_TRUE(test::waitUntil([&] { return d.phase() != DiskImageInstaller::Phase::installing; }, 30000));
    ASSERT_EQ(d.phase(), DiskImageInstaller::Phase::done) << d.failure().toStdString();
    const QString installed = installFolder() + u"/Tool.AppImage"_s;
    EXPECT_EQ(d.installedPath(), installed);
    EXPECT_TRUE(QFileInfo(installed).isExecutable());
    EXPECT_FALSE(d.stillMounted());
    EXPECT_EQ(volumes->ejects, 1);
    EXPECT_EQ(trashed, QStringList{image}) << "the very image that was attached";
    const QString entry = root() + u"/applications/quillmar-Tool.desktop"_s;
    ASSERT_TRUE(QFileInfo::exists(entry));
    EXPECT_TRUE(QFile::exists(root() + u"/icons/quillmar-Tool.png"_s));
    // The desktop's own launcher starts it: the program touches the file it is given.
    const QString marker = root() + u"/started"_s;
    EXPECT_EQ(test::runTool(u"gio"_s, {u"launch"_s, entry, marker}), 0);
    EXPECT_TRUE(test::waitUntil([&] { return QFileInfo::exists(marker); }));
}

TEST_F(DiskImageTest, ReplacingAsksAndFailuresAreSaid) {
    DiskImageInstaller& d = make();
    const QString v = root() + u"/vol"_s;
    makeAppFolder(v, u"Editor"_s, u"Editor"_s);
    QDir().mkpath(installFolder() + u"/Editor"_s);
    volumes->mount(v, root() + u"/e.iso"_s);
    ASSERT_TRUE(test::waitUntil([&] { return d.current().has_value(); }));
    EXPECT_EQ(DiskImagePromptView::primaryTitle(d), u"Replace\u2026"_s);
    answer = false;
    d.install();
    EXPECT_EQ(asked,
              QStringList{u"Replace Editor?|The copy in Applications moves to the Trash and this one takes "
                          u"its place.|Replace"_s});
    EXPECT_EQ(d.phase(), DiskImageInstaller::Phase::offer) << "declined: nothing changes";
    {
        DiskImagePromptView view(d);
        // Sized as the panel sizes it: both buttons lie whole inside, clear of the margin.
        view.resize(372, std::max(150, view.fittingHeight()));
        view.show();
        QCoreApplication::processEvents();
        const QRect inside = view.rect().adjusted(0, 0, 0, -8);
        for (QPushButton* b : view.findChildren<QPushButton*>()) {
            if (!b->isVisible()) continue;
            const QRect r(b->mapTo(&view, QPoint(0, 0)), b->size());
            EXPECT_TRUE(inside.contains(r))
                << b->text().toStdString() << " at " << r.y() << "+" << r.height() << " in " << view.height();
            EXPECT_GE(r.height(), b->sizeHint().height()) << b->text().toStdString();
        }
        EXPECT_EQ(view.findChild<QPushButton*>(u"dmgPrimary"_s)->text(), u"Replace\u2026"_s);
        for (bool dark : {false, true}) EXPECT_TRUE(test::renderToFile(view, u"disk-image-replace"_s, dark));
    }
    answer = true;
    d.install();
    ASSERT_TRUE(test::waitUntil([&] { return d.phase() == DiskImageInstaller::Phase::done; }, 30000))
        << d.failure().toStdString();
    EXPECT_TRUE(QFileInfo(installFolder() + u"/Editor/AppRun"_s).isExecutable());
    EXPECT_EQ(trashed.first(), installFolder() + u"/Editor"_s);
    d.dismiss();

    // A name that cannot be installed safely fails with its sentence, and the image stays.
    const QString w = root() + u"/vol2"_s;
    makeAppFolder(w, u".Hidden"_s, u"Hidden"_s);
    AppInstallJob::Request r{
        w + u"/.Hidden"_s, u".Hidden"_s, installFolder(), std::nullopt, u"Hidden"_s, {}, {}, {}};
    const auto result = AppInstallJob::install(r, [](const QString&, const QString&) { return true; });
    ASSERT_TRUE(std::holds_alternative<QString>(result));
    EXPECT_EQ(std::get<QString>(result), u"The app's name isn't safe to install."_s);
}

// Installed names with the characters a desktop entry escapes: each entry loads and
// the desktop's own launcher starts the program from it; a line break is refused.
TEST_F(DiskImageTest, InstalledNamesGetEntriesThatTheLauncherStarts) {
    if (test::runTool(u"gio"_s, {u"help"_s, u"launch"_s}) != 0) GTEST_SKIP() << "gio launch is not installed";
    struct Case {
        QString name;
        bool installs;
    };
    const std::vector<Case> cases{
        {u"My $Tool"_s, true},       {u"Say \"Hi\""_s, true},      {u"Back`tick`"_s, true},
        {u"Back\\slash"_s, true},    {u"100% Done %U %f"_s, true}, {u"two  spaces"_s, true},
        {u" leading space"_s, true}, {u"it's $(touch x)"_s, true}, {u"all \"$`\\% \\\\$"_s, true},
        {u"line\nbreak"_s, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString source = root() + u"/src%1/tool.AppImage"_s.arg(++n);
        QDir().mkpath(QFileInfo(source).path());
        test::writeText(source, u"#!/bin/sh\n: > \"$1\"\n"_s);
        const QString folder = root() + u"/Apps%1"_s.arg(n);
        AppInstallJob::Request r{source, c.name + u".AppImage"_s,         folder, std::nullopt, c.name,
                                 {},     root() + u"/entries%1"_s.arg(n), {}};
        const auto result = AppInstallJob::install(r, [](const QString&, const QString&) { return false; });
        if (!c.installs) {
            ASSERT_TRUE(std::holds_alternative<QString>(result));
            EXPECT_EQ(std::get<QString>(result), u"The app's name isn't safe to install."_s);
            EXPECT_TRUE(QDir(folder).isEmpty()) << "nothing is left behind";
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<AppInstallJob::Success>(result))
            << std::get<QString>(result).toStdString();
        const auto& done = std::get<AppInstallJob::Success>(result);
        EXPECT_EQ(done.path, folder + u'/' + c.name + u".AppImage"_s);
        ASSERT_FALSE(done.entryPath.isEmpty()) << "the entry was written and read back";
        const auto entry = Platform::DesktopEntries::read(done.entryPath);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->name, c.name);
        const QString marker = root() + u"/started%1"_s.arg(n);
        EXPECT_EQ(test::runTool(u"gio"_s, {u"launch"_s, done.entryPath, marker}), 0)
            << test::readText(done.entryPath).toStdString();
        EXPECT_TRUE(test::waitUntil([&] { return QFileInfo::exists(marker); }, 20000))
            << test::readText(done.entryPath).toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(u"x"_s)) << "no name ever reached a shell";
}

// A replace keeps the old copy in place until the new one is, asks a running old copy
// to quit first, and a failed move to the Trash puts the old copy back.
TEST_F(DiskImageTest, ReplacingSwapsInPlaceAfterTheOldCopyQuits) {
    const QString folder = installFolder();
    const QString old = folder + u"/Editor"_s;
    makeAppFolder(root() + u"/volume"_s, u"Editor"_s, u"Editor"_s);
    test::writeText(
        root() + u"/volume/Editor/app.desktop"_s,
        u"[Desktop Entry]\nType=Application\nName=Editor\nExec=AppRun\nX-AppImage-Version=2.0\n"_s);
    QDir().mkpath(old);
    test::writeText(
        old + u"/app.desktop"_s,
        u"[Desktop Entry]\nType=Application\nName=Editor\nExec=AppRun\nX-AppImage-Version=1.0\n"_s);
    test::writeText(old + u"/AppRun"_s, u"#!/bin/sh\nwhile :; do sleep 0.2; done\n"_s);
    QFile::setPermissions(old + u"/AppRun"_s, QFile::permissions(old + u"/AppRun"_s) | QFileDevice::ExeOwner);
    QProcess running;
    running.start(old + u"/AppRun"_s, {});
    ASSERT_TRUE(running.waitForStarted());
    ASSERT_TRUE(test::waitUntil([&] { return !AppInstallJob::runningCopies(*host, old).empty(); }));

    DiskImageInstaller& d = make();
    volumes->mount(root() + u"/volume"_s, root() + u"/e.iso"_s);
    ASSERT_TRUE(test::waitUntil([&] { return d.current().has_value(); }));
    d.install();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first(),
              u"Replace Editor?|The copy in Applications moves to the Trash and this one takes its "
              u"place (1.0 \u2192 2.0). Editor is open, so it quits first.|Replace"_s)
        << "the installed copy's version is read";
    ASSERT_TRUE(test::waitUntil([&] { return d.phase() != DiskImageInstaller::Phase::installing; }, 30000));
    ASSERT_EQ(d.phase(), DiskImageInstaller::Phase::done) << d.failure().toStdString();
    EXPECT_TRUE(running.state() == QProcess::NotRunning || running.waitForFinished(10000))
        << "asked to quit before the swap";
    EXPECT_EQ(test::readText(old + u"/AppRun"_s), u"#!/bin/sh\nexit 0\n"_s) << "the new copy is in place";
    ASSERT_EQ(trashed.size(), 1);
    EXPECT_EQ(trashed.first(), old) << "the old copy went to the Trash named where it stood";
    EXPECT_EQ(test::readText(root() + u"/trash-Editor/AppRun"_s),
              u"#!/bin/sh\nwhile :; do sleep 0.2; done\n"_s);

    // The Trash refusing: the old copy comes back and the install fails with its sentence.
    const QString newer = root() + u"/newer"_s;
    makeAppFolder(newer, u"Editor"_s, u"Editor"_s);
    test::writeText(newer + u"/Editor/AppRun"_s, u"#!/bin/sh\nexit 3\n"_s);
    AppInstallJob::Request r{newer + u"/Editor"_s, u"Editor"_s, folder, old, u"Editor"_s, {}, {}, {}};
    const auto refused = AppInstallJob::install(r, [](const QString&, const QString&) { return false; });
    ASSERT_TRUE(std::holds_alternative<QString>(refused));
    EXPECT_EQ(std::get<QString>(refused), u"Couldn't move the old copy to the Trash."_s);
    EXPECT_EQ(test::readText(old + u"/AppRun"_s), u"#!/bin/sh\nexit 0\n"_s) << "nothing changed";
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"Editor"_s})
        << "no staging folder is left";
}

// A copy runs from an installed app when its program, one of its arguments or (for an
// AppImage) its own name lies there; another user's programs and a folder that only
// shares the name's beginning don't count.
TEST(AppInstallJobTest, RunningCopiesAreFoundInTheProcessList) {
    auto state = std::make_shared<Platform::SimHardwareState>();
    const auto process = [](int32_t pid, const QString& exe, const QStringList& args, bool own = true) {
        Platform::SimProcess p;
        p.pid = pid;
        p.executablePath = exe;
        p.arguments = args;
        p.ownedByUser = own;
        return p;
    };
    Platform::SimProcess mounted = process(40, u"/tmp/.mount_EditorX/usr/bin/editor"_s, {u"editor"_s});
    mounted.environment = {{u"APPIMAGE"_s, u"/apps/Editor.AppImage"_s}};
    state->processes = std::vector<Platform::SimProcess>{
        process(10, u"/apps/Editor/usr/bin/editor"_s, {u"editor"_s}),
        process(20, u"/bin/sh"_s, {u"sh"_s, u"/apps/Editor/AppRun"_s}),
        process(30, u"/apps/Editor/usr/bin/editor"_s, {u"editor"_s}, false),
        mounted,
        process(50, u"/apps/Editor2/AppRun"_s, {u"/apps/Editor2/AppRun"_s, u"/apps/Editor.AppImage.old"_s}),
        process(int32_t(QCoreApplication::applicationPid()), u"/apps/Editor/AppRun"_s, {}),
    };
    Platform::SimHardware hardware(state);
    EXPECT_EQ(AppInstallJob::runningCopies(hardware, u"/apps/Editor/"_s), (std::vector<qint64>{10, 20}));
    EXPECT_EQ(AppInstallJob::runningCopies(hardware, u"/apps/Editor.AppImage"_s), (std::vector<qint64>{40}));
    state->processes.reset();  // a process list that can't be read
    EXPECT_TRUE(AppInstallJob::runningCopies(hardware, u"/apps/Editor"_s).empty());
}

// Installer packages go to what installs them here, as argument lists; where nothing
// can, the reason is said.
TEST(PackageHandoffTest, EachPackageGoesToWhatInstallsItHere) {
    using Kind = PackageHandoff::Plan::Kind;
    struct Case {
        QString file;
        QStringList programs;
        bool desktopInstaller;
        Kind kind;
        QStringList command;
        bool administrator = false;
        bool prompt = true;  // a command can be run as administrator here
    };
    const QString dir = u"/home/u/Downloads/"_s;
    const std::vector<Case> cases{
        {u"App.flatpakref"_s,
         {u"flatpak"_s},
         false,
         Kind::run,
         {u"/usr/bin/flatpak"_s, u"install"_s, u"--user"_s, u"--noninteractive"_s, u"--from"_s,
          dir + u"App.flatpakref"_s}},
        {u"App.flatpakref"_s, {}, false, Kind::unavailable, {}},
        {u"tool $(x) \"1\".deb"_s,
         {u"apt-get"_s},
         false,
         Kind::run,
         {u"/usr/bin/apt-get"_s, u"install"_s, u"-y"_s, dir + u"tool $(x) \"1\".deb"_s},
         true},
        {u"-rf.deb"_s,
         {u"apt-get"_s},
         false,
         Kind::run,
         {u"/usr/bin/apt-get"_s, u"install"_s, u"-y"_s, dir + u"-rf.deb"_s},
         true},
        {u"tool.deb"_s, {u"apt-get"_s}, true, Kind::open, {}},
        {u"tool.deb"_s, {u"apt-get"_s}, false, Kind::unavailable, {}, false, false},
        {u"tool.deb"_s, {}, false, Kind::unavailable, {}},
        {u"tool.rpm"_s, {}, false, Kind::open, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const auto plan = PackageHandoff::plan(
            dir + c.file,
            [&](const QString& name) {
                return c.programs.contains(name) ? u"/usr/bin/"_s + name : QString();
            },
            [&](const QString& type) {
                EXPECT_EQ(type, u"application/vnd.debian.binary-package"_s);
                return c.desktopInstaller;
            },
            c.prompt);
        EXPECT_EQ(plan.kind, c.kind);
        if (c.kind == Kind::run) EXPECT_EQ(QStringList{plan.program} + plan.arguments, c.command);
        EXPECT_EQ(plan.asAdministrator, c.administrator);
        if (c.kind == Kind::unavailable) EXPECT_FALSE(plan.reason.isEmpty());
    }
    EXPECT_EQ(PackageHandoff::failureText(1, "note\nerror: No remote refs found\n\n"),
              u"error: No remote refs found"_s);
    EXPECT_EQ(PackageHandoff::failureText(3, {}), u"The installer stopped with code 3"_s);
}

// The client of the disk service, against a stand-in of the service on the test's bus:
// a generated image is attached, found mounted, and ejected again.
TEST_F(DiskImageTest, TheDiskServiceAttachesAndEjectsAnImage) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) GTEST_SKIP() << "no session bus in this test run";
    // The service starts after its client, as a disk service activated later does.
    Platform::HostVolumes host(bus);
    ASSERT_TRUE(test::waitUntil([&] { return host.isLoaded(); }));
    const QString mounts = root() + u"/media"_s;
    QDir().mkpath(mounts);
    QProcess service;
    service.start(u"/usr/bin/python3"_s,
                  {QStringLiteral(QUILLMAR_SOURCE_DIR) + u"/tests/support/udisks-standin.py"_s, mounts});
    ASSERT_TRUE(service.waitForReadyRead(test::scaled(20000)))
        << service.readAllStandardError().toStdString();
    const QString content = root() + u"/content"_s;
    makeAppFolder(content, u"Editor"_s, u"Editor"_s);
    const QString iso = root() + u"/Editor.iso"_s;
    ASSERT_EQ(
        test::runTool(u"xorriso"_s, {u"-as"_s, u"mkisofs"_s, u"-quiet"_s, u"-R"_s, u"-o"_s, iso, content}),
        0);
    ASSERT_TRUE(test::waitUntil([&] { return host.isAvailable(); }))
        << host.unavailableReason().toStdString();
    QStringList announced;
    QObject::connect(&host, &Platform::Volumes::mounted, [&](const QString& p) { announced << p; });
    std::optional<QString> point;
    QString error = u"pending"_s;
    host.attach(iso, [&](std::optional<QString> p, QString e) {
        point = p;
        error = e;
    });
    ASSERT_TRUE(test::waitUntil([&] { return error != u"pending"_s; }, 20000));
    ASSERT_TRUE(point) << error.toStdString();
    EXPECT_TRUE(QFileInfo(*point + u"/Editor/AppRun"_s).isFile());
    EXPECT_EQ(host.imagePath(*point), iso);
    EXPECT_EQ(host.mountPoint(iso), point);
    EXPECT_EQ(announced, QStringList{*point});
    EXPECT_FALSE(host.imagePath(root()));

    std::optional<bool> ejected;
    host.eject(*point, [&](bool ok) { ejected = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return ejected.has_value(); }, 20000));
    EXPECT_TRUE(*ejected);
    EXPECT_FALSE(host.mountPoint(iso));
    EXPECT_FALSE(QFileInfo::exists(*point));
    service.kill();
    service.waitForFinished();
}

}  // namespace
}  // namespace quillmar
