#include "Core/FeatureStore.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/AppsModule.h"
#include "Features/AppUpdates/AppsSettings.h"
#include "Features/AppUpdates/Shared/AppUpdates.h"
#include "Features/AppUpdates/Shared/AppsFiles.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/AppUpdates/Shared/AppsSchedule.h"
#include "Features/AppUpdates/Shared/AppsUI.h"
#include "Features/Ports/PortsStore.h"
#include "Platform/Notifications/SimNotifications.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "Settings/SettingsForm.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

namespace quillmar {
namespace {

class AppsKitTest : public test::QuillmarTest {};

QDateTime at(const QString& text) { return QDateTime::fromString(text, Qt::ISODate); }

void touch(const QString& path, int bytes = 10) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(bytes, 'x'));
}

TEST_F(AppsKitTest, PreferencesReadDefaultsClampsAndStrictTypes) {
    auto& fresh = AppsPreferences::shared();
    EXPECT_TRUE(fresh.updatesNotify.get());
    EXPECT_EQ(fresh.messagingApps.get(), AppsPreferences::chatAppRawValues());
    EXPECT_TRUE(fresh.updatesSkipped.get().isEmpty());
    EXPECT_FALSE(fresh.cleanerLastRun.get());
    EXPECT_EQ(fresh.cleanerFrequency(), ScheduleFrequency::off);

    defaults().set(QStringLiteral("apps.cleaner.hour"), 30);
    defaults().set(QStringLiteral("apps.cleaner.minute"), -5);
    defaults().set(QStringLiteral("apps.cleaner.weekday"), 9);
    defaults().set(QStringLiteral("apps.messaging.ageDays"), 0);
    defaults().set(QStringLiteral("apps.cleaner.frequency"), QStringLiteral("hourly"));
    defaults().set(QStringLiteral("apps.messaging.apps"), QVariantList{QStringLiteral("slack"), 3});
    defaults().set(QStringLiteral("apps.updates.skipped"), QVariantMap{{QStringLiteral("a"), 1}});
    AppsPreferences prefs(defaults());
    EXPECT_EQ(prefs.cleanerHour.get(), 23);
    EXPECT_EQ(prefs.cleanerMinute.get(), 0);
    EXPECT_EQ(prefs.cleanerWeekday.get(), 7);
    EXPECT_EQ(prefs.messagingAgeDays.get(), 1);
    EXPECT_EQ(defaults().integer(QStringLiteral("apps.cleaner.hour")), 30)
        << "clamped values are not written back";
    EXPECT_EQ(prefs.cleanerFrequency(), ScheduleFrequency::off);
    EXPECT_TRUE(prefs.messagingApps.get().isEmpty()) << "a mixed list reads empty, not as the default";
    EXPECT_TRUE(prefs.updatesSkipped.get().isEmpty());

    prefs.cleanerLastResult.set(QStringLiteral("Freed 2 GB"));
    prefs.cleanerLastResult.set(std::nullopt);
    EXPECT_FALSE(defaults().contains(QStringLiteral("apps.cleaner.lastResult")));
    prefs.updatesSkipped.set({{QStringLiteral("org.example.App"), QStringLiteral("2.0")}});
    EXPECT_EQ(AppsPreferences(defaults()).updatesSkipped.get().value(QStringLiteral("org.example.App")),
              u"2.0");
    QSignalSpy changed(&prefs.brewGreedy, &SettingSignals::changed);
    prefs.brewGreedy.set(false);
    EXPECT_EQ(changed.count(), 0) << "an equal value notifies nobody";
    prefs.setCleanerFrequency(ScheduleFrequency::weekly);
    prefs.cleanerHour.set(10);
    prefs.cleanerMinute.set(0);
    prefs.cleanerWeekday.set(1);
    EXPECT_EQ(prefs.cleanerSchedule(), (ScheduleRule{ScheduleFrequency::weekly, 10, 0, 1}));
}

TEST_F(AppsKitTest, ScheduleRulesFindTheNextMomentAndClamp) {
    const QTimeZone utc = QTimeZone::utc();
    struct Case {
        ScheduleRule rule;
        const char* after;
        const char* expected;  // empty: none
    } cases[] = {
        {{ScheduleFrequency::daily, 9, 0, 1}, "2026-03-10T08:00:00Z", "2026-03-10T09:00:00Z"},
        {{ScheduleFrequency::daily, 9, 0, 1}, "2026-03-10T09:00:00Z", "2026-03-11T09:00:00Z"},
        // 2026-03-10 is a Tuesday; weekday 2 is Monday.
        {{ScheduleFrequency::weekly, 6, 30, 2}, "2026-03-10T06:30:00Z", "2026-03-16T06:30:00Z"},
        {{ScheduleFrequency::daily, 25, -5, 1}, "2026-03-10T00:00:00Z", "2026-03-10T23:00:00Z"},
        {{ScheduleFrequency::weekly, 10, 0, 0}, "2026-03-10T00:00:00Z", "2026-03-15T10:00:00Z"},  // Sunday
        {{ScheduleFrequency::weekly, 10, 0, 9}, "2026-03-10T00:00:00Z", "2026-03-14T10:00:00Z"},  // Saturday
        {{ScheduleFrequency::off, 9, 0, 1}, "2026-03-10T00:00:00Z", ""},
    };
    for (const auto& c : cases) {
        const auto next = c.rule.nextRun(at(QString::fromLatin1(c.after)), utc);
        if (!*c.expected) {
            EXPECT_FALSE(next) << c.after;
        } else {
            ASSERT_TRUE(next) << c.after;
            EXPECT_EQ(next->toUTC(), at(QString::fromLatin1(c.expected))) << c.after;
        }
    }
    // A skipped hour in spring gives the first existing moment after it.
    const QTimeZone berlin("Europe/Berlin");
    const auto spring =
        ScheduleRule{ScheduleFrequency::daily, 2, 30, 1}.nextRun(at("2026-03-29T00:00:00+01:00"), berlin);
    ASSERT_TRUE(spring);
    EXPECT_EQ(spring->toUTC(), at("2026-03-29T01:00:00Z"));
    const ScheduleRule daily{ScheduleFrequency::daily, 9, 0, 1};
    EXPECT_FALSE(daily.isOverdue(at("2026-03-09T09:00:05Z"), at("2026-03-10T08:00:00Z"), utc));
    EXPECT_TRUE(daily.isOverdue(at("2026-03-09T09:00:05Z"), at("2026-03-10T10:00:00Z"), utc));
    EXPECT_FALSE(daily.isOverdue(std::nullopt, at("2026-03-10T10:00:00Z"), utc));
}

TEST_F(AppsKitTest, ScheduledJobRunsEachDueTimeOnceAcrossSleepRestartsAndInstances) {
    QDateTime now = at("2026-03-10T08:00:00Z");
    std::optional<QDateTime> lastRun = at("2026-03-09T09:00:05Z");
    int runs = 0;
    const auto makeJob = [&] {
        auto job = std::make_unique<ScheduledJob>(QStringLiteral("cleaner"));
        job->clock = [&] { return now; };
        job->zone = QTimeZone::utc();
        return job;
    };
    const ScheduleRule daily{ScheduleFrequency::daily, 9, 0, 1};
    auto job = makeJob();
    // The owner records its run only when the work is done, later than it starts.
    job->configure(
        daily, [&] { return lastRun; }, [&] { ++runs; });
    EXPECT_EQ(job->nextDate(), at("2026-03-10T09:00:00Z")) << "not overdue before nine";

    now = at("2026-03-10T10:00:00Z");  // slept through nine
    job->arm();                        // what a wake does
    EXPECT_EQ(job->nextDate(), now.addSecs(180));
    now = now.addSecs(180);
    job->timerFired();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(job->lastRecordedRun(), now);
    EXPECT_EQ(job->nextDate(), at("2026-03-11T09:00:00Z")) << "the recorded run moves the job on";

    // Firing again before the owner recorded its run, or in a restarted or second instance, runs nothing.
    job->timerFired();
    auto other = makeJob();
    other->configure(
        daily, [&] { return lastRun; }, [&] { ++runs; });
    EXPECT_EQ(other->nextDate(), at("2026-03-11T09:00:00Z"));
    other->timerFired();
    EXPECT_EQ(runs, 1);

    ScheduleRule changed = daily;
    changed.minute = 30;
    job->configure(
        changed, [&] { return lastRun; }, [&] { ++runs; });
    EXPECT_EQ(job->nextDate(), at("2026-03-11T09:30:00Z")) << "a changed rule re-arms from the recorded run";
    job->configure({ScheduleFrequency::off, 0, 0, 1}, {}, {});
    EXPECT_FALSE(job->nextDate());
    EXPECT_FALSE(job->isArmed());
}

TEST_F(AppsKitTest, NotificationsCarryTheRoutingPrefix) {
    AppsNotifier::post(QStringLiteral("cleaner"), QStringLiteral("Cleaned"), QStringLiteral("2 GB"));
    ASSERT_FALSE(machine().notifications->posted.isEmpty());
    EXPECT_EQ(machine().notifications->posted.last().identifier, u"quillmar.apps.cleaner");
}

TEST_F(AppsKitTest, TrashGuardRefusesProtectedOutsideAndLinkedPaths) {
    QTemporaryDir dir;
    const QString home = dir.path() + QStringLiteral("/home");
    QDir().mkpath(home + QStringLiteral("/.config"));
    touch(home + QStringLiteral("/.config/user-dirs.dirs"));
    test::writeText(home + QStringLiteral("/.config/user-dirs.dirs"),
                    QStringLiteral("XDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"\n"));
    TrashGuard::setHomeForTesting(home);
    QDir().mkpath(home + QStringLiteral("/.cache/app"));
    QDir().mkpath(home + QStringLiteral("/real"));
    QFile::link(home + QStringLiteral("/real"), home + QStringLiteral("/.cache/linked"));
    struct Case {
        QString path;
        bool safe;
    } cases[] = {
        {QStringLiteral("/"), false},
        {QStringLiteral("/usr/share/applications/x.desktop"), false},
        {QStringLiteral("/tmp/anything"), false},
        {home, false},
        {home + QStringLiteral("/.cache"), false},
        {home + QStringLiteral("/.local/share/Trash"), false},
        {home + QStringLiteral("/Documents"), false},
        {home + QStringLiteral("/Telechargements"), false},
        {home + QStringLiteral("/.cache/app"), true},
        {home + QStringLiteral("/.cache/../.cache/app"), true},
        {home + QStringLiteral("/Telechargements/file.zip"), true},
        {home + QStringLiteral("/.cache/linked"), false},
        {home + QStringLiteral("/.cache/linked/inside"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(TrashGuard::isSafeToTrash(c.path), c.safe) << c.path.toStdString();
    EXPECT_TRUE(TrashGuard::isExcluded(QStringLiteral("/a"), {QStringLiteral("/a")}));
    EXPECT_TRUE(TrashGuard::isExcluded(QStringLiteral("/a/b"), {QStringLiteral("/a")}));
    EXPECT_FALSE(TrashGuard::isExcluded(QStringLiteral("/ab"), {QStringLiteral("/a")}));
    EXPECT_FALSE(TrashGuard::isExcluded(QStringLiteral("/a"), {QStringLiteral("/a/")}));
    EXPECT_TRUE(TrashGuard::isExcluded(QStringLiteral("/a/b"), {QStringLiteral("/a/")}));
    TrashGuard::setHomeForTesting({});
}

TEST_F(AppsKitTest, RecyclerBatchesReportsProgressCancelsAndNeverTrashesAProtectedFolder) {
    QTemporaryDir dir;
    TrashGuard::setHomeForTesting(dir.path());
    QStringList paths;
    for (int i = 0; i < 85; ++i) {
        paths << dir.filePath(QStringLiteral("f%1").arg(i));
        touch(paths.last());
    }
    paths[3] = dir.path() + QStringLiteral("/Documents");  // protected: never handed to the Trash
    QDir().mkpath(paths[3]);
    paths[5] = dir.filePath(QStringLiteral("missing"));
    std::vector<double> progress;
    std::optional<Recycler::Outcome> outcome;
    QObject context;
    Recycler::recycle(
        paths, 40, &context, [&](double f) { progress.push_back(f); }, [] { return false; },
        [&](Recycler::Outcome o) { outcome = o; });
    ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(progress, (std::vector<double>{40.0 / 85, 80.0 / 85, 1.0}));
    EXPECT_EQ(outcome->failed, (QStringList{paths[3], paths[5]}));
    EXPECT_EQ(outcome->trashed.size(), 83);
    EXPECT_TRUE(QFileInfo::exists(paths[3]));
    EXPECT_FALSE(outcome->cancelled);

    int asked = 0;
    outcome.reset();
    Recycler::recycle(
        paths.mid(6), 40, &context, {}, [&] { return ++asked > 1; },
        [&](Recycler::Outcome o) { outcome = o; });
    ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->cancelled);
    EXPECT_EQ(outcome->trashed.size() + outcome->failed.size(), 40) << "the rest is in neither list";

    outcome.reset();
    asked = 0;
    Recycler::recycle(
        {}, 40, &context, [&](double) { ++asked; }, [&] { return ++asked > 0; },
        [&](Recycler::Outcome o) { outcome = o; });
    ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(asked, 0);
    TrashGuard::setHomeForTesting({});
}

TEST_F(AppsKitTest, MoverPicksFreeNamesAndSizesCountAllocatedBlocks) {
    QTemporaryDir dir;
    const QString into = dir.filePath(QStringLiteral("into"));
    touch(into + QStringLiteral("/a.txt"));
    touch(into + QStringLiteral("/a 2.txt"));
    EXPECT_EQ(FileMover::uniqueDestination(QStringLiteral("a.txt"), into), into + QStringLiteral("/a 3.txt"));
    touch(into + QStringLiteral("/README"));
    EXPECT_EQ(FileMover::uniqueDestination(QStringLiteral("README"), into),
              into + QStringLiteral("/README 2"));
    touch(into + QStringLiteral("/archive.tar.gz"));
    EXPECT_EQ(FileMover::uniqueDestination(QStringLiteral("archive.tar.gz"), into),
              into + QStringLiteral("/archive.tar 2.gz"));
    touch(dir.filePath(QStringLiteral("src/a.txt")), 5);
    const auto moved = FileMover::moveNow({dir.filePath(QStringLiteral("src/a.txt"))}, into);
    EXPECT_EQ(moved.moved.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(into + QStringLiteral("/a 3.txt")));
    EXPECT_EQ(test::readText(into + QStringLiteral("/a.txt")).size(), 10) << "nothing is overwritten";

    const QString tree = dir.filePath(QStringLiteral("tree"));
    for (int i = 0; i < 2000; ++i) touch(tree + QStringLiteral("/f%1").arg(i), 100);
    QFile::link(tree, dir.filePath(QStringLiteral("link")));
    const qint64 block = DiskUsage::size(tree + QStringLiteral("/f0"));
    EXPECT_GT(block, 0);
    // The folder's own blocks count too, as du counts them.
    struct stat folderStat {};
    ASSERT_EQ(::lstat(QFile::encodeName(tree).constData(), &folderStat), 0);
    const qint64 folder = qint64(folderStat.st_blocks) * 512;
    EXPECT_EQ(DiskUsage::size(tree), folder + block * 2000);
    EXPECT_EQ(DiskUsage::size(dir.filePath(QStringLiteral("link"))), 0);
    CancelFlag cancel;
    cancel.cancel();
    EXPECT_EQ(DiskUsage::size(tree, &cancel), folder + block * 511);
    // A second name of a file is not counted again.
    ASSERT_EQ(::link(QFile::encodeName(tree + QStringLiteral("/f1")).constData(),
                     QFile::encodeName(tree + QStringLiteral("/f1-again")).constData()),
              0);
    ASSERT_EQ(::lstat(QFile::encodeName(tree).constData(), &folderStat), 0);
    EXPECT_EQ(DiskUsage::size(tree), qint64(folderStat.st_blocks) * 512 + block * 2000);
}

TEST_F(AppsKitTest, ModuleTextsPagesAndMissingTools) {
    EXPECT_EQ(AppsModule::updatesActionTitle(0), u"App updates");
    EXPECT_EQ(AppsModule::updatesActionTitle(1), u"1 app update");
    EXPECT_EQ(AppsModule::updatesActionTitle(2), u"2 app updates");
    EXPECT_EQ(AppsModule::updatesActionSymbol(2), u"arrow.down.app.fill");
    EXPECT_EQ(AppsModule::portsActionSubtitle(0), u"Listening ports");
    EXPECT_EQ(AppsModule::portsActionSubtitle(1), u"1 port open");
    EXPECT_EQ(AppsModule::portsActionSubtitle(3), u"3 ports open");
    auto& module = AppsModule::shared();
    const auto pages = module.settingsPages();
    ASSERT_EQ(pages.size(), 6u);
    EXPECT_EQ(pages[2].id, u"apps.cleaner");
    EXPECT_FALSE(module.perform(ShortcutAction::togglePanel));

    FeatureStore::shared().set(FeatureID::cleaner, false);
    std::unique_ptr<QWidget> page(AppsSettings::makePage(FeatureID::cleaner));
    auto* note = page->findChild<QWidget*>(QStringLiteral("missingToolNote"));
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->isVisibleTo(page.get())) << "only the switch while the feature is off";
    FeatureStore::shared().set(FeatureID::cleaner, true);
    EXPECT_TRUE(note->isVisibleTo(page.get()));
    // Before a first scan the chat downloads action says what it is for.
    const auto actions = module.panelActions();
    const auto chat = std::find_if(actions.begin(), actions.end(),
                                   [](const PanelAction& a) { return a.id == u"messagingDownloads"; });
    ASSERT_NE(chat, actions.end());
    EXPECT_EQ(chat->subtitle.value_or(QString()), QStringLiteral("Files saved by chat apps"));
}

TEST_F(AppsKitTest, UpdatesAndPortsPagesFollowTheirPreferences) {
    auto& prefs = AppsPreferences::shared();
    FeatureStore::shared().set(FeatureID::appUpdates, true);
    std::unique_ptr<QWidget> page(AppsSettings::makePage(FeatureID::appUpdates));
    auto* notify = page->findChild<SwitchButton*>(QStringLiteral("notify"));
    ASSERT_TRUE(notify);
    EXPECT_FALSE(notify->isEnabled()) << "greyed out while the daily check is off";
    auto* daily = page->findChild<SwitchButton*>(QStringLiteral("checkDaily"));
    daily->click();
    EXPECT_TRUE(prefs.updatesBackground.get());
    EXPECT_TRUE(notify->isEnabled());
    EXPECT_TRUE(AppsModule::shared().updates().backgroundChecksOn()) << "the switch applies the module again";
    EXPECT_FALSE(page->findChild<SwitchButton*>(QStringLiteral("useHomebrew"))->isEnabled())
        << "no package manager on this computer: its switch cannot change anything";
    {
        // With one, the switch can be used.
        AppUpdates::PackageChannel channel;
        channel.available = [] { return true; };
        AppsModule::shared().updates().setPackageChannel(channel);
        std::unique_ptr<QWidget> withPackages(AppsSettings::makePage(FeatureID::appUpdates));
        EXPECT_TRUE(withPackages->findChild<SwitchButton*>(QStringLiteral("useHomebrew"))->isEnabled());
        AppsModule::shared().updates().setPackageChannel({});
    }
    const auto nothing = [&] {
        auto* label = findVisible<TextLabel>(page.get(), QStringLiteral("nothingHidden"));
        return label != nullptr;
    };
    EXPECT_TRUE(nothing());
    prefs.updatesIgnored.set({QStringLiteral("formula:jq")});
    prefs.updatesSkipped.set({{QStringLiteral("formula:jq"), QStringLiteral("1.7")}});
    QCoreApplication::processEvents();
    EXPECT_FALSE(nothing());
    EXPECT_TRUE(findVisible<QWidget>(page.get(), QStringLiteral("stopIgnoring")));
    EXPECT_TRUE(findVisible<QWidget>(page.get(), QStringLiteral("showAgain")));
    AppsModule::shared().updates().setBackgroundChecks(false);

    PortsStore ports(prefs);
    int runs = 0;
    ports.setRunner([&](const QString&, const QStringList& args, double) {
        ++runs;
        return PortsStore::ToolResult{1, {}, {}, false};
    });
    AppsModule::shared().setPorts(&ports);
    FeatureStore::shared().set(FeatureID::ports, true);
    std::unique_ptr<QWidget> portsPage(AppsSettings::makePage(FeatureID::ports));
    portsPage->findChild<SwitchButton*>(QStringLiteral("portsShowUDP"))->click();
    EXPECT_TRUE(prefs.portsShowUDP.get());
    ASSERT_TRUE(test::waitUntil([&] { return !ports.isLoading() && runs > 0; }));
    EXPECT_EQ(runs, 2) << "the listing the switch starts includes UDP: a run for each protocol";
    portsPage->findChild<SwitchButton*>(QStringLiteral("portsAutoRefresh"))->click();
    EXPECT_FALSE(prefs.portsAutoRefresh.get());
    EXPECT_FALSE(ports.isAutoRefreshing()) << "nothing watches, so only the value is stored";
    AppsModule::shared().setPorts(nullptr);
}

}  // namespace
}  // namespace quillmar

namespace quillmar {
namespace {

// A kit view made in one appearance and switched to the other paints as one made in the other:
// the big number, a banner's card and symbol, and a symbol button follow the change.
TEST_F(AppsKitTest, ViewsFollowAnAppearanceChange) {
    const std::function<QWidget*()> makers[] = {
        [] {
            return new HeroHeader(QStringLiteral("12"), std::nullopt, QStringLiteral("listening"), {},
                                  Theme::label());
        },
        [] {
            return new NoticeBanner(QStringLiteral("questionmark.circle"),
                                    QStringLiteral("Couldn't check 1 app"), QStringLiteral("Editor"),
                                    Theme::secondaryLabel());
        },
        [] {
            return new NoticeBanner(QStringLiteral("exclamationmark.triangle.fill"),
                                    QStringLiteral("This list may be incomplete"), std::nullopt,
                                    Theme::orange());
        },
        [] {
            auto* menu = new QMenu;
            QToolButton* button = moreButton(menu);
            QObject::connect(button, &QObject::destroyed, [menu] { delete menu; });
            return button;
        },
    };
    const auto picture = [](QWidget* w) {
        w->resize(360, w->sizeHint().height());
        return w->grab().toImage();
    };
    for (bool fromDark : {false, true}) {
        for (size_t i = 0; i < std::size(makers); ++i) {
            Theme::setDarkOverride(fromDark);
            std::unique_ptr<QWidget> switched(makers[i]());
            const QImage before = picture(switched.get());
            Theme::setDarkOverride(!fromDark);
            QCoreApplication::processEvents();
            std::unique_ptr<QWidget> fresh(makers[i]());
            const QImage after = picture(switched.get());
            EXPECT_NE(after, before) << i << " did not change";
            EXPECT_EQ(after, picture(fresh.get())) << i << (fromDark ? " dark to light" : " light to dark");
        }
    }
    Theme::setDarkOverride(std::nullopt);
}

}  // namespace
}  // namespace quillmar
