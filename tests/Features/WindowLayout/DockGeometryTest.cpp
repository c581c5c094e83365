#include "Features/WindowLayout/DockSupport.h"
#include "Features/WindowLayout/WindowsModule.h"
#include "WindowLayoutFixture.h"

using namespace Qt::StringLiterals;

namespace quillmar::test {
namespace {

/// A dock program with a window of the dock type, and a clock the geometry reads.
class DockGeometryTest : public WindowLayoutTest {
protected:
    void SetUp() override {
        WindowLayoutTest::SetUp();
        geometry().reset();
        geometry().now = [this] { return now; };
        DockAvailability::shared().forget();
        dockApp = machine().workspace().launch(u"org.example.dock"_s, u"Test Dock"_s,
                                               Platform::ActivationPolicy::accessory);
    }
    void TearDown() override {
        geometry().reset();
        geometry().now = [] { return 0.0; };
        WindowLayoutTest::TearDown();
    }
    static DockGeometry& geometry() { return DockGeometry::shared(); }
    int32_t dockPid() const { return int32_t(dockApp->processIdentifier()); }
    /// The dock window (top-left frame) and the screen with `visible` as its visible frame.
    void dock(QRectF frame, QRectF visible, bool forget = true) {
        for (const auto& w : world().windows())
            if (w->pid == dockPid()) world().removeWindow(w->id);
        world().addWindow(dockPid(), frame)->layer = 20;
        world().setScreens({{QRectF(0, 0, 1440, 900), visible}});
        if (forget) geometry().reset();
    }

    double now = 100;
    Platform::AppRef dockApp;
};

// The band along the dock's edge: the reserved width plus 2 where the dock reserves more
// than 8 points, else an estimate from the icon size; a point off every screen is in none.
TEST_F(DockGeometryTest, TheStripIsTheReservedBandOrAnEstimate) {
    struct Case {
        const char* what;
        QRectF dockFrame, visible;
        bool magnify;
        QPointF inside, outside;
    } cases[] = {
        {"bottom, 70 reserved", {0, 830, 1440, 70}, {0, 70, 1440, 830}, false, {500, 72}, {500, 72.5}},
        {"bottom, 8 reserved", {0, 852, 1440, 48}, {0, 8, 1440, 892}, false, {500, 160}, {500, 160.5}},
        {"magnified", {0, 852, 1440, 48}, {0, 8, 1440, 892}, true, {500, 252}, {500, 252.5}},
        {"left, 60 reserved", {0, 0, 60, 900}, {60, 0, 1380, 900}, false, {62, 400}, {62.5, 400}},
        {"right, 60 reserved", {1380, 0, 60, 900}, {0, 0, 1380, 900}, false, {1378, 400}, {1377.5, 400}},
        {"top, 30 reserved", {0, 0, 1440, 30}, {0, 0, 1440, 870}, false, {500, 868}, {500, 867.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dock(c.dockFrame, c.visible);
        geometry().refreshIfStale();
        if (c.magnify) {
            geometry().magnification = true;
            geometry().largeSize = 128;
        }
        EXPECT_TRUE(geometry().isInStrip(c.inside));
        EXPECT_FALSE(geometry().isInStrip(c.outside));
        EXPECT_FALSE(geometry().isInStrip(QPointF(-5, 10)));
    }
}

// The dock is read again after 10 s, the screens after 2 s; a dock that moved while the screens
// keep the same free area shows at the dock's next read, one whose move changed the free area
// at the screens' next read.
TEST_F(DockGeometryTest, WhatIsReadIsKeptForItsTime) {
    dock({0, 830, 1440, 70}, {0, 70, 1440, 830});
    EXPECT_FALSE(geometry().isInStrip({500, 100}));  // the band is 72 high
    // Moved to the left edge, the screens unchanged: the old band until the dock's next read.
    for (const auto& w : world().windows())
        if (w->pid == dockPid()) world().removeWindow(w->id);
    world().addWindow(dockPid(), QRectF(0, 0, 60, 900))->layer = 20;
    now += 2.1;
    EXPECT_TRUE(geometry().isInStrip({500, 50}));
    EXPECT_EQ(geometry().orientation, DockGeometry::Orientation::bottom);
    now += 8;
    EXPECT_FALSE(geometry().isInStrip({500, 50}));
    EXPECT_EQ(geometry().orientation, DockGeometry::Orientation::left);
    // Back to the bottom, now with the free area changed: read at the screens' next turn.
    dock({0, 850, 1440, 50}, {0, 50, 1440, 850}, false);
    now += 1.9;
    EXPECT_TRUE(geometry().isInStrip({40, 500}));  // both as before
    now += 0.2;
    EXPECT_FALSE(geometry().isInStrip({40, 500}));
    EXPECT_TRUE(geometry().isInStrip({500, 30}));
    EXPECT_EQ(geometry().orientation, DockGeometry::Orientation::bottom);
}

// A dock along any edge counts, a task bar along the top among them; one along no edge is
// named but left alone, and a quit dock is found gone.
TEST_F(DockGeometryTest, OnlyADockAlongAnEdgeHasAProcess) {
    dock({300, 400, 800, 30}, {0, 0, 1440, 900});
    EXPECT_FALSE(geometry().dockPID());
    EXPECT_EQ(geometry().anyDockPID(), dockPid());
    EXPECT_EQ(geometry().orientation, DockGeometry::Orientation::bottom);
    dock({0, 0, 1440, 30}, {0, 0, 1440, 870});
    EXPECT_EQ(geometry().dockPID(), dockPid());
    EXPECT_EQ(geometry().orientation, DockGeometry::Orientation::top);
    dock({0, 850, 1440, 50}, {0, 50, 1440, 850});
    EXPECT_EQ(geometry().dockPID(), dockPid());
    machine().workspace().quit(dockApp);
    for (const auto& w : world().windows())
        if (w->pid == dockPid()) world().removeWindow(w->id);
    now += 1;
    EXPECT_FALSE(geometry().dockPID());
    EXPECT_EQ(DockGeometry::orientationFromRaw(u"top"_s), std::nullopt);
}

// A panel program with a task bar along the top and a launcher along the bottom, the launcher
// listed first: the pointer counts as over the dock in either band, and each band names its
// own edge, whichever window was read first.
TEST_F(DockGeometryTest, EveryEdgeThePanelProgramHoldsIsABand) {
    world().addWindow(dockPid(), QRectF(570, 852, 300, 48))->layer = 20;
    world().addWindow(dockPid(), QRectF(0, 0, 1440, 30))->layer = 20;
    world().setScreens({{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 870)}});
    geometry().reset();
    EXPECT_EQ(geometry().dockPID(), dockPid());
    EXPECT_EQ(geometry().edgeAt({200, 887}), DockGeometry::Orientation::top);    // on the task bar
    EXPECT_EQ(geometry().edgeAt({700, 20}), DockGeometry::Orientation::bottom);  // on the launcher
    EXPECT_TRUE(geometry().isInStrip({200, 887}));
    EXPECT_FALSE(geometry().isInStrip({700, 450}));
    EXPECT_EQ(geometry().edgeAt({700, 450}), std::nullopt);
}

// The processes of a dock icon's application are kept for a second, also after it quit;
// the cache starts afresh once it holds more than 32 URLs. An entry installed at another
// place is matched by its identifier.
TEST_F(DockGeometryTest, ProcessesOfAnIconAreCachedForASecond) {
    machine().workspace().installed[u"com.example.editor"_s] = {
        u"Editor"_s, {}, u"/usr/share/applications/com.example.editor.desktop"_s};
    const QUrl url = QUrl::fromLocalFile(u"/home/me/.local/share/applications/com.example.editor.desktop"_s);
    EXPECT_EQ(geometry().runningPIDs(url), std::vector<int32_t>{pid()});
    machine().workspace().quit(app);
    now += 0.9;
    EXPECT_EQ(geometry().runningPIDs(url), std::vector<int32_t>{pid()});
    now += 0.2;
    EXPECT_TRUE(geometry().runningPIDs(url).empty());

    for (int i = 0; geometry().appsByURL.size() < 33; ++i)
        geometry().runningPIDs(QUrl(u"application:org.example.%1"_s.arg(i)));
    geometry().runningPIDs(QUrl(u"application:org.example.last"_s));
    EXPECT_EQ(geometry().appsByURL.size(), 1u);
}

/// A chain of interface elements of the dock, from its application down.
struct Chain {
    std::shared_ptr<Platform::SimUIElement> make(const QString& role, const QString& title,
                                                 const std::shared_ptr<Platform::SimUIElement>& parent) {
        auto e = std::make_shared<Platform::SimUIElement>();
        e->pid = pid;
        e->attributes[u"AXRole"_s] = role;
        if (!title.isEmpty()) e->attributes[u"AXTitle"_s] = title;
        if (parent) e->attributes[u"AXParent"_s] = Platform::UIElementRef(parent);
        return e;
    }
    int64_t pid = 0;
};

// The walk from the element under the point looks at nine elements at most; a named
// button in the dock's list is an application's tile when its name is an installed
// application's, and a folder's or the Trash's otherwise; an icon inside a button is
// the button's.
TEST_F(DockGeometryTest, TheHitTestWalksUpToTheTile) {
    machine().workspace().installed[u"com.example.editor"_s] = {
        u"Editor"_s, {}, u"/usr/share/applications/com.example.editor.desktop"_s};
    Chain chain{dockPid()};
    auto appElement = chain.make(u"AXApplication"_s, {}, nullptr);
    machine().accessibility().applications[dockPid()] = appElement;
    auto list = chain.make(u"AXGroup"_s, {}, appElement);
    auto tile = [&](const QString& name) {
        auto t = chain.make(u"AXButton"_s, name, list);
        t->attributes[u"AXPosition"_s] = QPointF(600, 840);
        t->attributes[u"AXSize"_s] = QSizeF(56, 56);
        return t;
    };
    auto underneath = [&](std::shared_ptr<Platform::SimUIElement> top, int levels) {
        for (int i = 0; i < levels; ++i) top = chain.make(u"AXUnknown"_s, {}, top);
        return top;
    };
    struct Case {
        const char* what;
        Platform::UIElementRef hit;
        bool found;
        bool application;
    };
    const auto editor = tile(u"Editor"_s);
    const auto icon = chain.make(u"AXImage"_s, u"Editor"_s, editor);
    const Case cases[] = {
        {"the tile itself", editor, true, true},
        {"eight levels down", underneath(editor, 8), true, true},
        {"nine levels down", underneath(editor, 9), false, false},
        {"an icon in the button", icon, true, true},
        {"the Trash", tile(u"Trash"_s), true, false},
        {"the list between tiles", list, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        appElement->hit = [&](QPointF) { return c.hit; };
        const auto item = DockAX::item({620, 860}, dockPid());
        ASSERT_EQ(item.has_value(), c.found);
        if (!item) continue;
        EXPECT_EQ(item->isApplication, c.application);
        EXPECT_EQ(item->frame, QRectF(600, 840, 56, 56));
        EXPECT_TRUE(Platform::sameElement(item->element, editor) || !c.application);
        if (c.application)
            EXPECT_EQ(item->url,
                      QUrl::fromLocalFile(u"/usr/share/applications/com.example.editor.desktop"_s));
    }
    // A parent of another process ends the walk.
    auto stranger = chain.make(u"AXUnknown"_s, {}, editor);
    auto foreign = std::make_shared<Platform::SimUIElement>(*editor);
    foreign->pid = 1;
    stranger->attributes[u"AXParent"_s] = Platform::UIElementRef(foreign);
    appElement->hit = [&](QPointF) { return stranger; };
    EXPECT_FALSE(DockAX::item({620, 860}, dockPid()));
    // A description that names the desktop file wins over a name that matches nothing.
    auto described = tile(u"Text Editor 3"_s);
    described->attributes[u"AXDescription"_s] = u"com.example.editor.desktop"_s;
    appElement->hit = [&](QPointF) { return described; };
    EXPECT_TRUE(DockAX::item({620, 860}, dockPid())->isApplication);
}

// The windows module's reason follows what is really there: no dock, a dock whose icons
// cannot be read (named), and none once its icons are read.
TEST_F(DockGeometryTest, TheReasonFollowsTheDockThatRuns) {
    std::optional<bool> answer;
    int probes = 0;
    const auto saved = DockAvailability::shared().prober;
    DockAvailability::shared().prober = [&](int32_t, std::function<void(bool)> done) {
        ++probes;
        if (answer) done(*answer);
    };
    WindowsModule module;
    for (const auto& w : world().windows())
        if (w->pid == dockPid()) world().removeWindow(w->id);
    EXPECT_TRUE(module.unavailableReason(FeatureID::dockPreview).startsWith(u"No dock or task bar runs"_s));
    dock({0, 850, 1440, 50}, {0, 50, 1440, 850});
    answer = false;
    EXPECT_EQ(module.unavailableReason(FeatureID::dockClicks),
              u"Quillmar can't read which app's icon is under the pointer in Test Dock, so it can't act on "
              u"its icons."_s);
    answer = true;
    now += 11;
    EXPECT_TRUE(module.unavailableReason(FeatureID::dockPreview).isEmpty());
    EXPECT_GE(probes, 2);
    DockAvailability::shared().prober = saved;
}

}  // namespace
}  // namespace quillmar::test
