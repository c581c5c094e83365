#include "Core/EventTap.h"
#include "Core/Permissions.h"
#include "Platform/Accessibility/SimAccessibility.h"
#include "Platform/Events/SimEvents.h"
#include "Platform/Privacy/SimPrivacy.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QFile>
#include <QPointer>

namespace quillmar {
namespace {

/// Timers on a clock the test moves by hand.
class ManualTimers : public TimerSource {
public:
    struct Repeating {
        int interval;
        qint64 next;
        std::function<void()> tick;
        bool alive = true;
    };
    class Handle : public TimerSource::Handle {
    public:
        explicit Handle(std::shared_ptr<Repeating> r) : m_r(std::move(r)) {}
        ~Handle() override { m_r->alive = false; }

    private:
        std::shared_ptr<Repeating> m_r;
    };

    std::unique_ptr<TimerSource::Handle> repeating(int intervalMs, std::function<void()> tick) override {
        auto r = std::make_shared<Repeating>(Repeating{intervalMs, now + intervalMs, std::move(tick)});
        m_repeating.push_back(r);
        return std::make_unique<Handle>(r);
    }
    void singleShot(int delayMs, QObject* context, std::function<void()> fn) override {
        m_shots.push_back({now + delayMs, QPointer<QObject>(context), std::move(fn)});
    }
    int liveRepeating() const {
        return int(std::count_if(m_repeating.begin(), m_repeating.end(), [](auto& r) { return r->alive; }));
    }
    /// Moves the clock, firing everything due in time order.
    void advance(qint64 ms) {
        const qint64 end = now + ms;
        for (;;) {
            qint64 due = end + 1;
            for (auto& r : m_repeating)
                if (r->alive) due = std::min(due, r->next);
            for (auto& s : m_shots) due = std::min(due, s.at);
            if (due > end) break;
            now = due;
            for (size_t i = 0; i < m_shots.size();) {
                if (m_shots[i].at == due) {
                    auto shot = std::move(m_shots[i]);
                    m_shots.erase(m_shots.begin() + i);
                    if (shot.context) shot.fn();
                } else {
                    ++i;
                }
            }
            for (auto r : std::vector(m_repeating))
                if (r->alive && r->next == due) {
                    r->next += r->interval;
                    r->tick();
                }
        }
        now = end;
    }
    qint64 now = 0;

private:
    struct Shot {
        qint64 at;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    std::vector<std::shared_ptr<Repeating>> m_repeating;
    std::vector<Shot> m_shots;
};

class PermissionsTest : public test::QuillmarTest {
protected:
    std::unique_ptr<Permissions> make(EventTap* tap = nullptr) {
        const auto& s = Platform::services();
        return std::make_unique<Permissions>(
            Permissions::Dependencies{s.accessibility, s.privacy, s.workspace, tap, &timers});
    }
    Platform::SimAccessibility& ax() { return machine().accessibility(); }
    Platform::SimPrivacy& privacy() { return machine().privacy(); }
    ManualTimers timers;
};

TEST_F(PermissionsTest, WatchPollsOnlyWhileWatchedAndTimedWatchesEnd) {
    auto p = make();
    const int before = privacy().preflightCount();
    auto probes = [&] { return privacy().preflightCount() - before; };

    p->beginWatching(60);
    EXPECT_EQ(probes(), 0);  // no refresh at once
    timers.advance(1499);
    EXPECT_EQ(probes(), 0);
    timers.advance(1);
    EXPECT_EQ(probes(), 1);  // every 1.5 s
    p->beginWatching();      // open-ended watch alongside
    EXPECT_EQ(timers.liveRepeating(), 1);
    timers.advance(60000 - 1500);
    EXPECT_EQ(p->watchers(), 1);
    EXPECT_TRUE(p->isPolling());  // the open-ended watch keeps it going
    timers.advance(3000);
    EXPECT_EQ(probes(), 42);
    p->endWatching();
    EXPECT_FALSE(p->isPolling());
    p->endWatching();  // unmatched: the count stays at 0
    EXPECT_EQ(p->watchers(), 0);
    timers.advance(10000);
    EXPECT_EQ(probes(), 42);

    // A request watches for 60 s and then stops by itself.
    p->request(PermissionKind::fullDiskAccess);
    EXPECT_TRUE(p->isPolling());
    timers.advance(60000);
    EXPECT_FALSE(p->isPolling());
    EXPECT_EQ(timers.liveRepeating(), 0);
}

TEST_F(PermissionsTest, TrustGrantedWhileWatchingInstallsTheTaps) {
    ax().setTrusted(false);
    EventTap tap(Platform::services().events, Platform::services().accessibility);
    tap.registerHandler(QStringLiteral("windows.switcher"), {Platform::EventType::keyDown},
                        [](uint32_t, const Platform::EventRef& e) { return e; });
    auto p = make(&tap);
    EXPECT_FALSE(p->accessibility());
    std::vector<bool> seen;
    QObject::connect(p.get(), &Permissions::accessibilityChanged, [&](bool on) { seen.push_back(on); });
    p->beginWatching();
    ax().setTrusted(true);
    timers.advance(1500);
    EXPECT_TRUE(p->accessibility());
    EXPECT_EQ(seen, std::vector<bool>{true});
    EXPECT_TRUE(test::waitUntil([&] { return machine().events().taps().size() == 1; }));
    timers.advance(1500);
    EXPECT_EQ(seen.size(), 1u);  // unchanged flags notify nobody
}

TEST_F(PermissionsTest, RequestsPromptOrOpenTheirPane) {
    ax().setTrusted(false);
    privacy().setScreenCaptureAllowed(false);
    auto p = make();
    p->request(PermissionKind::accessibility);
    EXPECT_EQ(ax().promptCount(), 1);
    privacy().setRequestGrantsScreenCapture(true);
    p->request(PermissionKind::screenRecording);  // granted by the request: no pane
    p->request(PermissionKind::fullDiskAccess);
    const auto opened = machine().workspace().openedURLs();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(
        opened[0].toString(),
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"));
    EXPECT_EQ(opened[1], settingsURL(PermissionKind::fullDiskAccess));
    EXPECT_EQ(p->watchers(), 3);
}

TEST_F(PermissionsTest, ResetRunsToolForBothServicesThenAsksAgain) {
    auto p = make();
    ASSERT_TRUE(p->accessibility());
    p->resetAndRequest();
    ASSERT_TRUE(test::waitUntil([&] { return p->watchers() == 1; }));
    EXPECT_EQ(privacy().resetRuns(), (QStringList{QStringLiteral("reset Accessibility com.quillmar.app"),
                                                  QStringLiteral("reset ScreenCapture com.quillmar.app")}));
    EXPECT_FALSE(p->accessibility());
    EXPECT_EQ(ax().promptCount(), 1);
    EXPECT_EQ(machine().workspace().openedURLs().size(), 1);

    // Without the tool nothing is reset, and the request still follows.
    privacy().setResetToolPresent(false);
    ax().setTrusted(true);
    p->resetAndRequest();
    ASSERT_TRUE(test::waitUntil([&] { return p->watchers() == 2; }));
    EXPECT_TRUE(p->accessibility());
    EXPECT_EQ(privacy().resetRuns().size(), 2);
}

TEST_F(PermissionsTest, ASessionThatKeepsNoGrantsIsNeverAskedAndSaysWhy) {
    // As on Linux: the session gives a permission or withholds it; there is no pane or reset.
    privacy().setKeepsGrants(false);
    ax().setTrusted(false);
    privacy().setScreenCaptureAllowed(false);
    auto p = make();
    EXPECT_FALSE(p->canAsk());
    for (PermissionKind kind : {PermissionKind::accessibility, PermissionKind::screenRecording})
        EXPECT_FALSE(p->unavailableReason(kind).isEmpty()) << rawValue(kind).toStdString();
    p->request(PermissionKind::accessibility);
    p->request(PermissionKind::fullDiskAccess);
    p->resetAndRequest();
    EXPECT_EQ(ax().promptCount(), 0);
    EXPECT_TRUE(machine().workspace().openedURLs().isEmpty());
    EXPECT_TRUE(privacy().resetRuns().isEmpty());
    EXPECT_EQ(p->watchers(), 0);

    // What the session does give is measured again on each ask.
    ax().setTrusted(true);
    p->request(PermissionKind::accessibility);
    EXPECT_TRUE(p->accessibility());
    EXPECT_TRUE(p->unavailableReason(PermissionKind::accessibility).isEmpty());
}

TEST_F(PermissionsTest, ScreenRecordingCacheAndWindowTitleProbe) {
    privacy().setScreenCaptureAllowed(false);
    const qint64 self = QCoreApplication::applicationPid();
    using W = Platform::PrivacyWindowInfo;
    privacy().setWindows(std::vector<W>{{self, QStringLiteral("Quillmar"), QStringLiteral("Settings")},
                                        {1, QStringLiteral("Dock"), QStringLiteral("Dock")},
                                        {2, QStringLiteral("Window Server"), QStringLiteral("Menubar")},
                                        {3, QStringLiteral("Control Center"), QStringLiteral("Wi-Fi")},
                                        {std::nullopt, QStringLiteral("Mail"), QStringLiteral("Inbox")},
                                        {4, QStringLiteral("Editor"), QString()}});
    EXPECT_FALSE(Permissions::screenRecordingAllowed(true));
    const int reads = privacy().windowListReads();
    EXPECT_FALSE(Permissions::screenRecordingAllowed(false));  // cached
    EXPECT_EQ(privacy().windowListReads(), reads);

    auto windows = *privacy().onScreenWindows();
    windows.push_back({5, QStringLiteral("Browser"), QStringLiteral("News")});
    privacy().setWindows(windows);
    EXPECT_TRUE(Permissions::screenRecordingAllowed(true));  // fresh probes and updates the cache
    privacy().setWindows(std::nullopt);
    EXPECT_TRUE(Permissions::screenRecordingAllowed(false));
    EXPECT_FALSE(Permissions::screenRecordingAllowed(true));  // no list at all
}

TEST_F(PermissionsTest, FullDiskProbeFollowsTheFolderOrder) {
    const QString library = root() + QStringLiteral("/Library");
    const QString safari = library + QStringLiteral("/Safari");
    const QString tccFolder = library + QStringLiteral("/Application Support/com.apple.TCC");
    privacy().setLibraryFolder(library);
    EXPECT_FALSE(privacy().probeFullDiskAccess());  // nothing there
    QDir().mkpath(library + QStringLiteral("/Mail"));
    EXPECT_TRUE(privacy().probeFullDiskAccess());
    QDir().mkpath(tccFolder);
    QFile db(tccFolder + QStringLiteral("/TCC.db"));
    ASSERT_TRUE(db.open(QIODevice::WriteOnly));
    db.close();
    QDir().mkpath(safari);
    QFile::setPermissions(safari, QFileDevice::WriteOwner);
    EXPECT_TRUE(privacy().probeFullDiskAccess());  // the database opens: nothing else matters
    ASSERT_TRUE(QFile::remove(tccFolder + QStringLiteral("/TCC.db")));
    // The first existing folder decides, even when a later one is readable. A superuser
    // reads every folder, so only others can see the refusal.
    if (!QFileInfo(safari).isReadable()) {
        EXPECT_FALSE(privacy().probeFullDiskAccess());
    }
    QFile::setPermissions(safari, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(privacy().probeFullDiskAccess());
}

TEST(PermissionKindTest, TableAndUsedBy) {
    EXPECT_EQ(rawValue(PermissionKind::screenRecording), QStringLiteral("screenRecording"));
    EXPECT_EQ(permissionKindFromRaw(QStringLiteral("fullDiskAccess")), PermissionKind::fullDiskAccess);
    EXPECT_FALSE(permissionKindFromRaw(QStringLiteral("camera")));
    EXPECT_EQ(requiringFeatures(PermissionKind::accessibility).size(), 26u);
    auto enabled = [](FeatureID f) { return f == FeatureID::screenshot || f == FeatureID::dockPreview; };
    EXPECT_EQ(usedBy(PermissionKind::screenRecording, enabled),
              (std::vector<FeatureID>{FeatureID::screenshot, FeatureID::dockPreview}));
    EXPECT_TRUE(usedBy(PermissionKind::fullDiskAccess, [](FeatureID) { return true; }).empty());
}

}  // namespace
}  // namespace quillmar
