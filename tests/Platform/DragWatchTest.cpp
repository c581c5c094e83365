#include "Platform/DragWatch/DragWatch.h"
#include "Platform/DragWatch/HostDragWatch.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// X11 last: its macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

using Kind = Platform::PointerEvent::Kind;

/// Each monitor hears only the kinds it asked for, and one that removes itself
/// or another while an event is handed round is not called afterwards.
TEST(DragWatch, MonitorsHearTheirKindsOnly) {
    Platform::SimDragWatch watch;
    std::vector<Kind> hovers, drags;
    const int hover = watch.addMonitor({Kind::moved}, [&](const auto& e) { hovers.push_back(e.kind); });
    int dragId = 0;
    dragId = watch.addMonitor({Kind::leftDown, Kind::leftDragged, Kind::leftUp}, [&](const auto& e) {
        drags.push_back(e.kind);
        if (e.kind == Kind::leftUp) watch.removeMonitor(dragId);
    });
    EXPECT_EQ(watch.wanted(),
              (Platform::DragWatch::Kinds{Kind::moved, Kind::leftDown, Kind::leftDragged, Kind::leftUp}));
    watch.moveTo({5, 5});
    watch.press({5, 5});
    watch.moveTo({9, 5});
    watch.release({9, 5});
    watch.press({1, 1});
    EXPECT_EQ(hovers, std::vector<Kind>{Kind::moved});
    EXPECT_EQ(drags, (std::vector<Kind>{Kind::leftDown, Kind::leftDragged, Kind::leftUp}));
    watch.removeMonitor(hover);
    EXPECT_TRUE(watch.wanted().empty());
    EXPECT_TRUE(Platform::DragWatch::hasFileURLs({u"text/plain"_s, u"text/uri-list"_s}));
    EXPECT_FALSE(Platform::DragWatch::hasFileURLs({u"text/plain"_s, u"image/png"_s}));
}

/// A stand-in drag source on its own connection: it takes the drag selection and
/// either lists its types on its window or answers a TARGETS conversion.
class FakeDragSource {
public:
    FakeDragSource(const QByteArray& display, const QStringList& types, bool listOnWindow) : m_types(types) {
        m_display = XOpenDisplay(display.constData());
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        std::vector<Atom> atoms;
        for (const QString& t : types)
            atoms.push_back(XInternAtom(m_display, t.toLatin1().constData(), False));
        if (listOnWindow)
            XChangeProperty(m_display, m_window, XInternAtom(m_display, "XdndTypeList", False), XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<unsigned char*>(atoms.data()),
                            int(atoms.size()));
        XSetSelectionOwner(m_display, XInternAtom(m_display, "XdndSelection", False), m_window, CurrentTime);
        XSync(m_display, False);
        m_thread = std::thread([this, atoms] { serve(atoms); });
    }
    ~FakeDragSource() {
        m_stop = true;
        m_thread.join();
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }

private:
    void serve(std::vector<Atom> atoms) {
        const Atom targets = XInternAtom(m_display, "TARGETS", False);
        while (!m_stop) {
            while (XPending(m_display)) {
                XEvent e;
                XNextEvent(m_display, &e);
                if (e.type != SelectionRequest) continue;
                XSelectionEvent reply{};
                reply.type = SelectionNotify;
                reply.requestor = e.xselectionrequest.requestor;
                reply.selection = e.xselectionrequest.selection;
                reply.target = e.xselectionrequest.target;
                reply.time = e.xselectionrequest.time;
                reply.property = 0;
                if (e.xselectionrequest.target == targets) {
                    XChangeProperty(m_display, reply.requestor, e.xselectionrequest.property, XA_ATOM, 32,
                                    PropModeReplace, reinterpret_cast<unsigned char*>(atoms.data()),
                                    int(atoms.size()));
                    reply.property = e.xselectionrequest.property;
                }
                XSendEvent(m_display, reply.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
                XFlush(m_display);
            }
            std::this_thread::yield();
        }
    }

    Display* m_display = nullptr;
    Window m_window = 0;
    QStringList m_types;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

/// On a private X server: a drag that takes the selection moves the change count
/// and shows its types (listed or answered), presses, drags and releases made
/// with the test device reach the monitor, and a warped pointer is still
/// followed while the button is down.
TEST(HostDragWatch, SeesDragsOfOtherProgramsAndTheMouseAroundThem) {
    if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    const test::PrivateDisplay x;
    const QString display = x.name();
    ASSERT_FALSE(display.isEmpty()) << "no private X server";
    auto xdotool = [&](const QStringList& args) { return x.run(u"xdotool"_s, args); };
    {
        auto watch = Platform::HostDragWatch::open();
        ASSERT_TRUE(watch) << "no fixes or input extension";
        std::vector<Platform::PointerEvent> events;
        watch->addMonitor({Kind::leftDown, Kind::leftDragged, Kind::leftUp, Kind::moved, Kind::rightDown},
                          [&](const Platform::PointerEvent& e) { events.push_back(e); });
        ASSERT_TRUE(xdotool({u"mousemove"_s, u"300"_s, u"200"_s}));
        ASSERT_TRUE(xdotool({u"mousemove_relative"_s, u"10"_s, u"0"_s}));
        ASSERT_TRUE(test::waitUntil([&] { return !events.empty(); }, 3000));
        EXPECT_EQ(events.back(), (Platform::PointerEvent{Kind::moved, {310, 200}}));
        EXPECT_FALSE(watch->isLeftButtonDown());

        struct Case {
            bool listOnWindow;
            QStringList types;
        };
        const Case cases[] = {{true, {u"text/uri-list"_s, u"text/plain"_s, u"image/png"_s, u"text/html"_s}},
                              {false, {u"text/plain"_s}}};
        for (const Case& c : cases) {
            events.clear();
            const int before = watch->changeCount();
            ASSERT_TRUE(xdotool({u"mousedown"_s, u"1"_s}));
            FakeDragSource source(display.toUtf8(), c.types, c.listOnWindow);
            ASSERT_TRUE(test::waitUntil([&] { return watch->changeCount() != before; }, 3000))
                << c.listOnWindow;
            EXPECT_EQ(watch->types(), c.types);
            EXPECT_TRUE(watch->isLeftButtonDown());
            ASSERT_TRUE(xdotool({u"mousemove_relative"_s, u"5"_s, u"5"_s}));
            ASSERT_TRUE(xdotool({u"mousemove"_s, u"500"_s, u"400"_s}));  // warped: no raw motion
            ASSERT_TRUE(test::waitUntil(
                [&] { return !events.empty() && events.back().position == QPoint(500, 400); }, 3000));
            EXPECT_EQ(events.front().kind, Kind::leftDown);
            EXPECT_EQ(events.back().kind, Kind::leftDragged);
            ASSERT_TRUE(xdotool({u"mouseup"_s, u"1"_s}));
            ASSERT_TRUE(test::waitUntil([&] { return events.back().kind == Kind::leftUp; }, 3000));
            EXPECT_FALSE(watch->isLeftButtonDown());
            EXPECT_EQ(watch->pointer(), QPoint(500, 400));
            ASSERT_TRUE(xdotool({u"mousemove"_s, u"300"_s, u"200"_s}));
        }
    }
}

}  // namespace
}  // namespace quillmar
