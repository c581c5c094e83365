#include "Platform/WindowServer/HostWindowServer.h"
#include "Platform/X11/X11Connection.h"
#include "support/QuillmarTest.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quillmar {
namespace {

using namespace Qt::StringLiterals;
using Platform::X11::Connection;
using Platform::X11::WindowId;

/// Two connections to the test's X display: `x` is the one under test, `other` plays
/// another client that owns windows and changes properties.
class X11ConnectionTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X11 display";
        test::waitUntil([&] { return (x = Connection::open()) && (other = Connection::open()); }, 3000);
        ASSERT_TRUE(x && other) << "DISPLAY is set but cannot be opened";
    }
    void TearDown() override {
        if (other && window) XDestroyWindow(other->display(), window);
        if (other) other->sync();
        QuillmarTest::TearDown();
    }
    WindowId createWindow() {
        window = XCreateSimpleWindow(other->display(), other->root(), 10, 20, 120, 80, 0, 0, 0);
        other->sync();
        return window;
    }
    void setLongs(WindowId w, const char* property, Atom type, const std::vector<long>& values) {
        XChangeProperty(other->display(), w, other->atom(property), type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()),
                        static_cast<int>(values.size()));
        other->sync();
    }
    void setBytes(WindowId w, const char* property, Atom type, const QByteArray& value) {
        XChangeProperty(other->display(), w, other->atom(property), type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value.constData()),
                        static_cast<int>(value.size()));
        other->sync();
    }

    std::shared_ptr<Connection> x, other;
    WindowId window = 0;
};

// Connections and the window server opened in turn each take the process's X error
// handler; an error on a display none of them knows must reach the handler that was there
// before them, once, not bounce between theirs.
TEST_F(X11ConnectionTest, AnErrorOnAnotherDisplayReachesTheEarlierHandlerOnce) {
    static int earlierCalls = 0;
    earlierCalls = 0;
    const XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) {
        ++earlierCalls;
        return 0;
    });
    auto first = Connection::open();
    auto windows = Platform::HostWindowServer::open();
    auto second = Connection::open();
    ASSERT_TRUE(first && windows && second);
    Display* foreign = XOpenDisplay(nullptr);
    ASSERT_TRUE(foreign);
    XMapWindow(foreign, 0x1fffffff);  // no such window: BadWindow
    XSync(foreign, False);
    EXPECT_EQ(earlierCalls, 1);
    XCloseDisplay(foreign);
    second.reset();
    windows.reset();
    first.reset();
    XSetErrorHandler(before);
}

TEST_F(X11ConnectionTest, ReadsWhatAnotherClientSetOnItsWindow) {
    const WindowId w = createWindow();
    // Without _NET_WM_NAME the legacy name is the title, decoded as its type says:
    // STRING is Latin-1; COMPOUND_TEXT starts in Latin-1 and switches character sets
    // with escape sequences (ESC - L: the Cyrillic half of ISO 8859-5).
    struct Name {
        const char* property;
        Atom type;
        QByteArray bytes;
        QString title;
    };
    const Atom compound = x->atom("COMPOUND_TEXT");
    for (const Name& n :
         {Name{"WM_NAME", XA_STRING, "Caf\xe9", u"Café"_s},
          Name{"WM_NAME", compound, "xterm: ~/src", u"xterm: ~/src"_s},
          Name{"WM_NAME", compound, "Caf\xe9 cr\xe8me", u"Café crème"_s},
          Name{"WM_NAME", compound, "\x1b-L\xbf\xe0\xd8\xd2\xd5\xe2", u"Привет"_s},
          Name{"_NET_WM_NAME", x->atom("UTF8_STRING"), u"Überblick — 2"_s.toUtf8(), u"Überblick — 2"_s}}) {
        setBytes(w, n.property, n.type, n.bytes);
        EXPECT_EQ(x->windowName(w), n.title) << n.property << " " << n.bytes.toHex().constData();
    }

    setBytes(w, "WM_CLASS", XA_STRING, QByteArray("xterm\0XTerm\0", 12));
    EXPECT_EQ(x->windowClass(w),
              (Platform::X11::WindowClass{QStringLiteral("xterm"), QStringLiteral("XTerm")}));

    setLongs(w, "_NET_WM_PID", XA_CARDINAL, {4242});
    EXPECT_EQ(x->windowPid(w), 4242);
    setLongs(w, "_NET_FRAME_EXTENTS", XA_CARDINAL, {1, 2, 20, 3});  // left, right, top, bottom
    EXPECT_EQ(x->frameExtents(w), QMargins(1, 20, 2, 3));
    setLongs(w, "_NET_WM_STATE", XA_ATOM,
             {static_cast<long>(x->atom("_NET_WM_STATE_HIDDEN")),
              static_cast<long>(x->atom("_NET_WM_STATE_ABOVE"))});
    EXPECT_TRUE(x->hasState(w, "_NET_WM_STATE_HIDDEN"));
    EXPECT_TRUE(x->isMinimized(w));
    EXPECT_FALSE(x->hasState(w, "_NET_WM_STATE_FULLSCREEN"));

    // A property of the wrong type reads as absent.
    setBytes(w, "_NET_WM_DESKTOP", XA_STRING, "2");
    EXPECT_FALSE(x->windowDesktop(w));
    EXPECT_FALSE(x->windowPid(other->root() + 0x7fff0000UL));  // no such window: absent, no crash

    const auto geometry = x->geometry(w);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->size(), QSize(120, 80));
}

TEST_F(X11ConnectionTest, IconPicksTheSizeClosestAboveAndRejectsShortData) {
    const WindowId w = createWindow();
    std::vector<long> icon;
    auto add = [&](long size, uint32_t argb) {
        icon.push_back(size);
        icon.push_back(size);
        icon.insert(icon.end(), static_cast<size_t>(size * size), static_cast<long>(argb));
    };
    add(16, 0xffff0000);
    add(48, 0xff00ff00);
    add(32, 0x800000ff);
    setLongs(w, "_NET_WM_ICON", XA_CARDINAL, icon);

    struct Case {
        int wanted;
        int size;
        QRgb pixel;
    };
    for (const Case& c : {Case{24, 32, 0x800000ff}, Case{16, 16, 0xffff0000}, Case{40, 48, 0xff00ff00},
                          Case{128, 48, 0xff00ff00}}) {
        const QImage image = x->windowIcon(w, c.wanted);
        ASSERT_EQ(image.width(), c.size) << "wanted " << c.wanted;
        EXPECT_EQ(image.pixel(3, 3), c.pixel) << "wanted " << c.wanted;
    }

    // A header that promises more pixels than follow is not read past the end.
    setLongs(w, "_NET_WM_ICON", XA_CARDINAL, {64, 64, 1, 2, 3});
    EXPECT_TRUE(x->windowIcon(w, 32).isNull());
}

TEST_F(X11ConnectionTest, AnnouncesPropertyChangesAndDestruction) {
    const WindowId w = createWindow();
    x->watch(w);
    x->sync();

    std::vector<QByteArray> windowChanges, rootChanges;
    std::vector<WindowId> destroyed;
    QObject::connect(x.get(), &Connection::windowPropertyChanged,
                     [&](WindowId changed, Platform::X11::Atom a) {
                         if (changed == w) windowChanges.push_back(x->atomName(a));
                     });
    QObject::connect(x.get(), &Connection::rootPropertyChanged,
                     [&](Platform::X11::Atom a) { rootChanges.push_back(x->atomName(a)); });
    QObject::connect(x.get(), &Connection::windowDestroyed,
                     [&](WindowId gone) { destroyed.push_back(gone); });

    setBytes(w, "_NET_WM_NAME", x->atom("UTF8_STRING"), "one");
    ASSERT_TRUE(test::waitUntil([&] { return !windowChanges.empty(); }));
    EXPECT_EQ(windowChanges.front(), "_NET_WM_NAME");

    // A property of our own on the root, so that parallel tests do not count.
    const QByteArray mine = "_QUILLMAR_TEST_" + QByteArray::number(QCoreApplication::applicationPid());
    setLongs(other->root(), mine.constData(), XA_CARDINAL, {1});
    ASSERT_TRUE(
        test::waitUntil([&] { return std::count(rootChanges.begin(), rootChanges.end(), mine) > 0; }));
    XDeleteProperty(other->display(), other->root(), other->atom(mine.constData()));

    XDestroyWindow(other->display(), w);
    other->sync();
    window = 0;
    ASSERT_TRUE(test::waitUntil([&] { return destroyed == std::vector<WindowId>{w}; }));

    // The window has gone: reads answer absent and record the error instead of ending the process.
    x->clearError();
    EXPECT_FALSE(x->exists(w));
    EXPECT_EQ(x->windowName(w), QString());
    EXPECT_FALSE(x->geometry(w));
    x->sync();
    EXPECT_NE(x->lastError(), 0);
}

}  // namespace
}  // namespace quillmar
