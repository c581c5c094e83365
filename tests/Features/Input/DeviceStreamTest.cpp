#include "Core/FeatureStore.h"
#include "Features/Input/InputCoordinator.h"
#include "Features/Input/InputPreferences.h"
#include "Features/Input/InputShared.h"
#include "Platform/Input/DeviceStream.h"
#include "Platform/Input/SimInputHardware.h"
#include "support/QuillmarTest.h"

#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillmar {
namespace {

using Platform::DeviceStream;

/// One event as a recording and the virtual devices show it: type, code, value.
struct Ev {
    uint16_t type, code;
    int32_t value;
    bool operator==(const Ev&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Ev& e) {
    return os << "{" << e.type << "," << e.code << "," << e.value << "}";
}

/// Reads an evemu recording: its "E:" lines as kernel events.
std::vector<input_event> recording(const QString& name) {
    QFile file(QStringLiteral(QUILLMAR_INPUT_RECORDINGS "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(name);
    std::vector<input_event> out;
    static const QRegularExpression line(
        QStringLiteral(R"(^E:\s+(\d+)\.(\d+)\s+([0-9a-fA-F]{4})\s+([0-9a-fA-F]{4})\s+(-?\d+))"));
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const auto m = line.match(QString::fromLatin1(raw));
        if (!m.hasMatch()) continue;
        input_event e{};
        // Recorded times, moved to a fixed point of the monotonic clock.
        e.input_event_sec = decltype(e.input_event_sec)(100000 + m.captured(1).toLongLong());
        e.input_event_usec = decltype(e.input_event_usec)(m.captured(2).toLongLong());
        e.type = uint16_t(m.captured(3).toUShort(nullptr, 16));
        e.code = uint16_t(m.captured(4).toUShort(nullptr, 16));
        e.value = m.captured(5).toInt();
        out.push_back(e);
    }
    return out;
}

class DeviceStreamTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        DeviceStream::Backend b;
        b.grab = [this](int, bool on) {
            grabs += on ? 1 : -1;
            return true;
        };
        b.write = [this](DeviceStream::Sink sink, uint64_t, const input_event* events, size_t n) {
            std::lock_guard lock(mutex);
            for (size_t i = 0; i < n; ++i)
                if (events[i].type != EV_SYN)
                    written[int(sink)].push_back({events[i].type, events[i].code, events[i].value});
        };
        b.translate = [this](uint64_t, uint16_t evdev) -> std::optional<uint16_t> {
            if (capsIsSuper && evdev == KEY_CAPSLOCK) return 79;
            return std::nullopt;
        };
        b.targets = [this] {
            std::lock_guard lock(mutex);
            return targets;
        };
        stream = std::make_shared<DeviceStream>(b);
        auto services = Platform::services();
        services.inputEvents = stream;
        Platform::install(services);
        store = std::make_unique<FeatureStore>(defaults());
        for (FeatureID f :
             {FeatureID::smoothScroll, FeatureID::linearScroll, FeatureID::mouseScroll,
              FeatureID::sidewaysScroll, FeatureID::pointerAcceleration, FeatureID::focusFollowsMouse,
              FeatureID::sideButtons, FeatureID::mouseButtons, FeatureID::middleClick, FeatureID::clickFilter,
              FeatureID::keyDebounce, FeatureID::superKey})
            store->set(f, false);
        TouchState::shared().withLock([](TouchState::State& s) { s = {}; });
    }
    void TearDown() override {
        if (InputShared::exists()) InputCoordinator::shared().shutdown();
        for (int fd : writers) ::close(fd);
        stream.reset();
        store.reset();
        QuillmarTest::TearDown();
    }
    /// A device whose events come from a pipe; the test writes to the returned end.
    int device(DeviceStream::DeviceInfo info) {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        stream->addDevice(fds[0], info);
        writers.push_back(fds[1]);
        return fds[1];
    }
    void enable(std::initializer_list<FeatureID> features) {
        for (FeatureID f : features) store->set(f, true);
        InputCoordinator::shared().apply(*store);
    }
    void play(int fd, const QString& name) {
        const auto events = recording(name);
        ASSERT_FALSE(events.empty());
        ASSERT_EQ(::write(fd, events.data(), events.size() * sizeof(input_event)),
                  ssize_t(events.size() * sizeof(input_event)));
    }
    /// Writes one frame of key events (code, value) to a device.
    void press(int fd, std::initializer_list<std::pair<uint16_t, int32_t>> keys) {
        std::vector<input_event> frame;
        for (const auto& [code, value] : keys) {
            input_event e{};
            e.type = EV_KEY;
            e.code = code;
            e.value = value;
            frame.push_back(e);
        }
        frame.push_back(input_event{});  // EV_SYN, SYN_REPORT
        ASSERT_EQ(::write(fd, frame.data(), frame.size() * sizeof(input_event)),
                  ssize_t(frame.size() * sizeof(input_event)));
    }
    std::vector<Ev> out(DeviceStream::Sink sink) {
        std::lock_guard lock(mutex);
        return written[int(sink)];
    }
    /// Waits until `sink` has received `count` events, then a moment for stragglers.
    std::vector<Ev> await(DeviceStream::Sink sink, size_t count) {
        EXPECT_TRUE(test::waitUntil([&] { return out(sink).size() >= count; })) << out(sink).size();
        InputCoordinator::shared().pointerThread().perform(true, [] {});
        InputCoordinator::shared().keyboardThread().perform(true, [] {});
        QCoreApplication::processEvents();
        return out(sink);
    }

    std::shared_ptr<DeviceStream> stream;
    std::unique_ptr<FeatureStore> store;
    std::vector<int> writers;
    std::mutex mutex;
    std::map<int, std::vector<Ev>> written;
    std::atomic<int> grabs{0};
    bool capsIsSuper = false;
    DeviceStream::Targets targets{700, 55, 700, 0, false, {}, 0};
};

const DeviceStream::DeviceInfo kMouse{1, QStringLiteral("Wireless Mouse With Tilt Wheel"), false, true,
                                      false};
const DeviceStream::DeviceInfo kKeyboard{2, QStringLiteral("USB Keyboard"), true, false, false};
const DeviceStream::DeviceInfo kTouchpad{3, QStringLiteral("Touchpad Clickpad"), false, false, true};

TEST_F(DeviceStreamTest, ReversedWheelComesOutTurnedAndEverythingElseAsItCame) {
    const int mouse = device(kMouse);
    enable({FeatureID::mouseScroll});
    ASSERT_TRUE(test::waitUntil([&] { return stream->isGrabbed(1); }));
    play(mouse, QStringLiteral("mouse-tilt-wheel.evemu"));
    const std::vector<Ev> expected{{EV_REL, REL_X, 3},      {EV_REL, REL_Y, -2},
                                   {EV_REL, REL_X, 1},      {EV_REL, REL_WHEEL_HI_RES, 120},
                                   {EV_REL, REL_WHEEL, 1},  {EV_REL, REL_WHEEL_HI_RES, 120},
                                   {EV_REL, REL_WHEEL, 1},  {EV_REL, REL_HWHEEL_HI_RES, 120},
                                   {EV_REL, REL_HWHEEL, 1}, {EV_REL, REL_HWHEEL_HI_RES, 120},
                                   {EV_REL, REL_HWHEEL, 1}, {EV_REL, REL_HWHEEL_HI_RES, 120},
                                   {EV_REL, REL_HWHEEL, 1}, {EV_KEY, BTN_SIDE, 1},
                                   {EV_KEY, BTN_SIDE, 0},   {EV_KEY, BTN_LEFT, 1},
                                   {EV_KEY, BTN_LEFT, 0},   {EV_KEY, BTN_LEFT, 1},
                                   {EV_KEY, BTN_LEFT, 0}};
    EXPECT_EQ(await(DeviceStream::Sink::pointer, expected.size()), expected);
    EXPECT_TRUE(out(DeviceStream::Sink::keyboard).empty());
}

TEST_F(DeviceStreamTest, ABoundTiltTypesItsKeysOnceAndBouncingClicksAreDropped) {
    const int mouse = device(kMouse);
    InputPreferences::shared().setBinding(MouseAction::keys({0x21, 0x100000, QStringLiteral("[")}),
                                          MouseTrigger::ofTilt(TiltDirection::left));
    enable({FeatureID::mouseButtons, FeatureID::clickFilter});
    ASSERT_TRUE(test::waitUntil([&] { return stream->isGrabbed(1); }));
    play(mouse, QStringLiteral("mouse-tilt-wheel.evemu"));
    const std::vector<Ev> pointer{{EV_REL, REL_X, 3},      {EV_REL, REL_Y, -2},
                                  {EV_REL, REL_X, 1},      {EV_REL, REL_WHEEL_HI_RES, -120},
                                  {EV_REL, REL_WHEEL, -1}, {EV_REL, REL_WHEEL_HI_RES, -120},
                                  {EV_REL, REL_WHEEL, -1}, {EV_KEY, BTN_SIDE, 1},
                                  {EV_KEY, BTN_SIDE, 0},   {EV_KEY, BTN_LEFT, 1},
                                  {EV_KEY, BTN_LEFT, 0}};
    EXPECT_EQ(await(DeviceStream::Sink::pointer, pointer.size()), pointer);
    const std::vector<Ev> keys{{EV_KEY, KEY_LEFTMETA, 1},
                               {EV_KEY, KEY_LEFTBRACE, 1},
                               {EV_KEY, KEY_LEFTBRACE, 0},
                               {EV_KEY, KEY_LEFTMETA, 0}};
    EXPECT_EQ(await(DeviceStream::Sink::keyboard, keys.size()), keys);
    EXPECT_TRUE(test::waitUntil([] { return InputCoordinator::shared().filteredClicks() == 1; }));
}

TEST_F(DeviceStreamTest, ChatterIsDroppedAndTheSuperKeyHoldsItsModifiers) {
    const int keyboard = device(kKeyboard);
    capsIsSuper = true;
    static_cast<Platform::SimKeyMappings&>(*Platform::services().keyMappings)
        .setKeyboards({{QStringLiteral("1"), {}}});
    enable({FeatureID::keyDebounce, FeatureID::superKey});
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return InputCoordinator::shared().lastKeyConfig().mappingActive && stream->isGrabbed(2);
    }));
    InputCoordinator::shared().keyboardThread().perform(true, [] {});
    play(keyboard, QStringLiteral("keyboard-chatter.evemu"));
    const std::vector<Ev> expected{
        {EV_KEY, KEY_A, 1},        {EV_KEY, KEY_A, 0},       {EV_KEY, KEY_A, 0},
        {EV_KEY, KEY_LEFTCTRL, 1}, {EV_KEY, KEY_LEFTALT, 1}, {EV_KEY, KEY_LEFTSHIFT, 1},
        {EV_KEY, KEY_LEFTMETA, 1}, {EV_KEY, KEY_J, 1},       {EV_KEY, KEY_J, 0},
        {EV_KEY, KEY_LEFTCTRL, 0}, {EV_KEY, KEY_LEFTALT, 0}, {EV_KEY, KEY_LEFTSHIFT, 0},
        {EV_KEY, KEY_LEFTMETA, 0}, {EV_KEY, KEY_D, 1},       {EV_KEY, KEY_D, 2},
        {EV_KEY, KEY_D, 2},        {EV_KEY, KEY_D, 0}};
    EXPECT_EQ(await(DeviceStream::Sink::keyboard, expected.size()), expected);
    EXPECT_TRUE(test::waitUntil([] { return InputCoordinator::shared().filteredKeys() == 1; }));
}

TEST_F(DeviceStreamTest, AThreeFingerPressOfATrackpadLeavesAsTheMiddleButton) {
    const int pad = device(kTouchpad);
    enable({FeatureID::middleClick});
    ASSERT_TRUE(test::waitUntil([&] { return stream->isGrabbed(3); }));
    // The contact frames reach the touch state from the trackpad's own reader.
    const std::vector<TouchState::Contact> three{{0.3f, 0.5f}, {0.4f, 0.5f}, {0.5f, 0.5f}};
    TouchState::shared().record(3, three.data(), 3, EventClock::now() - 100000000);
    TouchState::shared().record(3, three.data(), 3, EventClock::now());
    play(pad, QStringLiteral("touchpad-three-finger-press.evemu"));
    const auto mirrored = await(DeviceStream::Sink::mirror, 30);
    const std::vector<Ev> buttons = [&] {
        std::vector<Ev> v;
        for (const Ev& e : mirrored)
            if (e.type == EV_KEY && e.code >= BTN_LEFT && e.code <= BTN_TASK) v.push_back(e);
        return v;
    }();
    EXPECT_EQ(buttons, (std::vector<Ev>{{EV_KEY, BTN_MIDDLE, 1}, {EV_KEY, BTN_MIDDLE, 0}}));
    EXPECT_NE(std::find(mirrored.begin(), mirrored.end(), Ev{EV_KEY, BTN_TOOL_TRIPLETAP, 1}), mirrored.end())
        << "the contacts pass as they came";
    EXPECT_TRUE(test::waitUntil([] { return InputCoordinator::shared().middleClicks() == 1; }));
}

TEST_F(DeviceStreamTest, DevicesAreGrabbedOnlyWhileATapWantsThem) {
    device(kMouse);
    device(kKeyboard);
    enable({FeatureID::mouseScroll});
    ASSERT_TRUE(test::waitUntil([&] { return stream->isGrabbed(1); }));
    EXPECT_FALSE(stream->isGrabbed(2));
    store->set(FeatureID::mouseScroll, false);
    InputCoordinator::shared().apply(*store);
    EXPECT_FALSE(stream->isGrabbed(1));
    EXPECT_EQ(grabs, 0);
}

// The lights the display server sets on the virtual keyboard reach the grabbed keyboard
// (the grab keeps the server's own writes from it); once it is let go, nothing more.
TEST_F(DeviceStreamTest, TheVirtualKeyboardsLightsReachTheGrabbedKeyboard) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
    writers.push_back(ends[1]);
    stream->addDevice(ends[0], kKeyboard);
    enable({FeatureID::keyDebounce});
    ASSERT_TRUE(test::waitUntil([&] { return stream->isGrabbed(kKeyboard.id); }));

    input_event caps[2]{};
    caps[0].type = EV_LED;
    caps[0].code = LED_CAPSL;
    caps[0].value = 1;
    caps[1].type = EV_MSC;  // anything else the server writes stays with the virtual keyboard
    stream->forwardLeds(caps, 2);
    input_event got[4]{};
    ASSERT_EQ(::read(ends[1], got, sizeof got), ssize_t(2 * sizeof(input_event)));
    EXPECT_EQ((Ev{got[0].type, got[0].code, got[0].value}), (Ev{EV_LED, LED_CAPSL, 1}));
    EXPECT_EQ((Ev{got[1].type, got[1].code, got[1].value}), (Ev{EV_SYN, SYN_REPORT, 0}));

    store->set(FeatureID::keyDebounce, false);
    InputCoordinator::shared().apply(*store);
    ASSERT_FALSE(stream->isGrabbed(kKeyboard.id));
    stream->forwardLeds(caps, 1);
    EXPECT_LT(::read(ends[1], got, sizeof got), 0) << "a keyboard no longer grabbed got lights";
}

TEST_F(DeviceStreamTest, WhatADeviceHoldsComesUpWhenItIsNoLongerRead) {
    using S = DeviceStream::Sink;
    const int keyboard = device(kKeyboard);
    const int mouse = device(kMouse);
    enable({FeatureID::keyDebounce, FeatureID::mouseScroll});
    ASSERT_TRUE(test::waitUntil([&] { return stream->isGrabbed(1) && stream->isGrabbed(2); }));
    press(keyboard, {{KEY_LEFTSHIFT, 1}});
    press(keyboard, {{KEY_A, 1}});
    press(mouse, {{BTN_LEFT, 1}});
    await(S::keyboard, 2);
    await(S::pointer, 1);

    // The keyboard alone is let go: its keys come up, the mouse's button stays down.
    store->set(FeatureID::keyDebounce, false);
    InputCoordinator::shared().apply(*store);
    ASSERT_TRUE(test::waitUntil([&] { return !stream->isGrabbed(2); }));
    EXPECT_TRUE(stream->isGrabbed(1));
    const auto keys = await(S::keyboard, 4);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(std::vector<Ev>(keys.begin() + 2, keys.end()),
              (std::vector<Ev>{{EV_KEY, KEY_A, 0}, {EV_KEY, KEY_LEFTSHIFT, 0}}));
    EXPECT_EQ(out(S::pointer), (std::vector<Ev>{{EV_KEY, BTN_LEFT, 1}}));

    // The app ends with the button held: it comes up too.
    InputCoordinator::shared().shutdown();
    EXPECT_FALSE(stream->isGrabbed(1));
    EXPECT_EQ(out(S::pointer), (std::vector<Ev>{{EV_KEY, BTN_LEFT, 1}, {EV_KEY, BTN_LEFT, 0}}));
}

TEST_F(DeviceStreamTest, AKeyHeldWhenTheFeatureGoesOffComesUp) {
    const int keyboard = device(kKeyboard);
    enable({FeatureID::keyDebounce});
    ASSERT_TRUE(test::waitUntil([&] { return stream->isGrabbed(2); }));
    press(keyboard, {{KEY_RIGHTCTRL, 1}, {KEY_D, 1}});
    await(DeviceStream::Sink::keyboard, 2);
    store->set(FeatureID::keyDebounce, false);
    InputCoordinator::shared().apply(*store);
    ASSERT_TRUE(test::waitUntil([&] { return !stream->isGrabbed(2); }));
    EXPECT_EQ(
        out(DeviceStream::Sink::keyboard),
        (std::vector<Ev>{
            {EV_KEY, KEY_RIGHTCTRL, 1}, {EV_KEY, KEY_D, 1}, {EV_KEY, KEY_D, 0}, {EV_KEY, KEY_RIGHTCTRL, 0}}));
}

TEST_F(DeviceStreamTest, EventsArePlacedWhereTheServerSaysThePointerIsAndAimedWhereItSays) {
    namespace T = Platform::EventType;
    const int mouse = device(kMouse);
    const int keyboard = device(kKeyboard);
    {
        std::lock_guard lock(mutex);
        targets = {31, 7001, 42, 7002, true, QPointF(500, 300), 1};
    }
    std::mutex seenLock;
    std::vector<Platform::Event> seen;
    const uint64_t mask = Platform::maskBit(T::mouseMoved) | Platform::maskBit(T::leftMouseDown) |
                          Platform::maskBit(T::scrollWheel) | Platform::maskBit(T::keyDown);
    auto tap =
        stream->createTap(Platform::TapLocation::hid, Platform::TapPlacement::headInsert,
                          Platform::TapOptions::listenOnly, mask, [&](uint32_t, const Platform::EventRef& e) {
                              std::lock_guard lock(seenLock);
                              seen.push_back(*e);
                              return e;
                          });
    ASSERT_TRUE(tap);
    ASSERT_TRUE(tap->addToCurrentRunLoop());
    tap->setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return stream->isGrabbed(1) && stream->isGrabbed(2); }));
    auto frame = [](int fd, std::initializer_list<input_event> events) {
        std::vector<input_event> v(events);
        v.push_back(input_event{});
        ASSERT_EQ(::write(fd, v.data(), v.size() * sizeof(input_event)),
                  ssize_t(v.size() * sizeof(input_event)));
    };
    auto seenCount = [&] {
        std::lock_guard lock(seenLock);
        return seen.size();
    };
    // Motion the server has not seen yet is added to its last reading (y up, as the
    // device's y grows downwards); a press goes where the pointer arrived.
    frame(mouse, {{{}, EV_REL, REL_X, 10}, {{}, EV_REL, REL_Y, 5}});
    ASSERT_TRUE(test::waitUntil([&] { return seenCount() == 1; }));
    frame(mouse, {{{}, EV_KEY, BTN_LEFT, 1}});
    ASSERT_TRUE(test::waitUntil([&] { return seenCount() == 2; }));
    EXPECT_TRUE(stream->locationsAreScreenPositions());
    // A newer reading replaces what the stream added: the server applied the motion.
    {
        std::lock_guard lock(mutex);
        targets = {33, 7003, 42, 7002, true, QPointF(900, 100), 2};
    }
    frame(mouse, {{{}, EV_REL, REL_WHEEL, 1}});
    ASSERT_TRUE(test::waitUntil([&] { return seenCount() == 3; }));
    frame(keyboard, {{{}, EV_KEY, KEY_A, 1}});
    ASSERT_TRUE(test::waitUntil([&] { return seenCount() == 4; }));
    std::lock_guard lock(seenLock);
    EXPECT_EQ(seen[0].type, T::mouseMoved);
    EXPECT_EQ(seen[0].location, QPointF(510, 295));
    EXPECT_EQ(seen[1].type, T::leftMouseDown);
    EXPECT_EQ(seen[1].location, QPointF(510, 295));
    EXPECT_EQ(seen[1].targetPid, 31);
    EXPECT_EQ(seen[1].windowUnderPointer, 7001u);
    EXPECT_EQ(seen[2].type, T::scrollWheel);
    EXPECT_EQ(seen[2].location, QPointF(900, 100));
    EXPECT_EQ(seen[2].targetPid, 33);
    EXPECT_EQ(seen[2].windowUnderPointer, 7003u);
    EXPECT_EQ(seen[3].type, T::keyDown);
    EXPECT_EQ(seen[3].targetPid, 42);
    EXPECT_EQ(stream->pointerLocation(), QPointF(900, 100));
    tap->invalidate();
}

}  // namespace
}  // namespace quillmar
