#include "Platform/HotKeys/HostKeyboardHold.h"

#include "Platform/X11/QtInputEcho.h"
#include "Platform/X11/XDisplay.h"

#include <pthread.h>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <utility>

namespace {
// Named before X11's macros of the same names hide Qt's.
constexpr QEvent::Type kKeyPressEvent = QEvent::KeyPress;
constexpr QEvent::Type kKeyReleaseEvent = QEvent::KeyRelease;
}  // namespace

// X11 last: its macros (None, Bool, KeyPress...) clash with Qt's names.
#include <X11/Xlib.h>

namespace quillmar::Platform {
namespace {
Q_LOGGING_CATEGORY(lcHold, "quillmar.hotkeys", QtWarningMsg)

constexpr int kFocusPollMs = 10;
constexpr int kServerLookMs = 25;

/// The running time of the thread whose clock `clock` is; none where it cannot be read, so
/// that only the wall limit applies.
std::chrono::nanoseconds threadRunningTime(std::optional<clockid_t> clock) {
    timespec now{};
    if (!clock || clock_gettime(*clock, &now) != 0) return {};
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

bool serverHoldIsOver(std::chrono::milliseconds held, std::chrono::milliseconds ran) {
    // Another program's keys wait behind the batch: cut short, its own keys (a hot key typed
    // right after a trigger) would land in the middle of ours, and ours in what that opens.
    return ran.count() >= HostKeyboardHold::kServerHoldLimitMs ||
           held.count() >= HostKeyboardHold::kServerHoldWallLimitMs;
}

std::vector<std::pair<unsigned int, bool>> keysToReplay(const std::vector<HeldKey>& kept,
                                                        const std::set<unsigned int>& downAtStart,
                                                        const std::set<unsigned int>& downAtEnd,
                                                        const std::set<unsigned int>& modifiers,
                                                        size_t keptBeforeAsked) {
    // Asked before the grab, a key let go just then would count as held from before, and its
    // next press, kept, as a repeat of it: the same letter typed again right after a trigger
    // would be lost. Asked after it, the keys kept before the answer are undone (a key kept
    // after the answer is undone harmlessly: a press of a key up, a release of a key down).
    std::set<unsigned int> before = downAtStart;  // down since before the hold: theirs, not ours
    for (size_t i = std::min(keptBeforeAsked, kept.size()); i-- > 0;) {
        if (kept[i].down)
            before.erase(kept[i].keycode);
        else
            before.insert(kept[i].keycode);
    }
    std::vector<std::pair<unsigned int, bool>> out;
    std::set<unsigned int> pressed;  // pressed during the hold and not yet released
    for (const HeldKey& key : kept) {
        if (key.down) {
            if (before.count(key.keycode)) continue;  // a repeat of a key held from before
            pressed.insert(key.keycode);
            out.emplace_back(key.keycode, true);
        } else if (before.erase(key.keycode)) {
            continue;  // its press went elsewhere; the server already knows it is up
        } else if (pressed.erase(key.keycode)) {
            out.emplace_back(key.keycode, false);
        }
    }
    for (unsigned int key : pressed) {
        const bool down = downAtEnd.count(key) > 0;
        if (modifiers.count(key) && down) {
            const auto first =
                std::find_if(out.begin(), out.end(), [key](const auto& e) { return e.first == key; });
            const bool onlyPress =
                std::count_if(out.begin(), out.end(), [key](const auto& e) { return e.first == key; }) == 1;
            if (first == out.begin() && onlyPress) {
                // Still held by the user from before every other key: the server has it down,
                // and the keys typed with it take it from there. Pressing it again would leave
                // one press too many.
                out.erase(first);
                continue;
            }
            // Keys typed before it went down go without it: up first, down again in its turn,
            // and left down for the user's own release.
            out.insert(out.begin(), {key, false});
            continue;
        }
        if (down) {
            // A press of a key the server has down is a repeat, which it drops: the key goes
            // up before the first press of it typed again (the same key typed earlier in the
            // hold too, as a quick "a b" holds Space the second time). The user's own release
            // then finds it up and does nothing.
            const auto first = std::find(out.begin(), out.end(), std::pair{key, true});
            out.insert(first, {key, false});
        }
        // A press typed again without its release would stay down for good (the user's own
        // release went by, or goes to a key already up).
        out.emplace_back(key, false);
    }
    return out;
}

class HostKeyboardHold::HostTicket : public KeyboardHold::Ticket {
public:
    HostTicket(std::weak_ptr<HostKeyboardHold> hold, uint64_t session)
        : m_hold(std::move(hold)), m_session(session) {}
    ~HostTicket() override {
        if (!m_handedOn) release();
    }
    bool isHolding() const override {
        const auto hold = m_hold.lock();
        return hold && hold->m_session == m_session && hold->m_grabbed;
    }
    void letThrough(const std::function<void()>& post) override {
        if (const auto hold = m_hold.lock())
            hold->letThrough(m_session, post);
        else
            post();
    }
    void renew(int limitMs) override {
        if (const auto hold = m_hold.lock()) hold->renew(m_session, limitMs);
    }
    void letThroughAndRelease(const std::function<void()>& post) override {
        if (const auto hold = m_hold.lock())
            hold->letThroughAndRelease(m_session, post);
        else
            post();
    }
    std::vector<HeldPress> heldPresses() override {
        const auto hold = m_hold.lock();
        return hold ? hold->heldPresses(m_session) : std::vector<HeldPress>{};
    }
    void release() override {
        if (const auto hold = m_hold.lock()) hold->release(m_session);
    }
    void releaseIntoOwnWindow() override {
        m_handedOn = true;  // ends by itself: at the focus, or at the limit
        if (const auto hold = m_hold.lock()) hold->releaseIntoOwnWindow(m_session);
    }
    void keepKeysOnTheirWayToUs() override {
        if (const auto hold = m_hold.lock()) hold->keepKeysOnTheirWayToUs(m_session);
    }
    bool afterHoldAhead(std::function<void()> action) override {
        const auto hold = m_hold.lock();
        if (!hold || !hold->m_following || hold->m_following->session != m_session) return false;
        hold->m_afterHoldAhead.push_back(std::move(action));
        return true;
    }

private:
    std::weak_ptr<HostKeyboardHold> m_hold;
    uint64_t m_session;
    bool m_handedOn = false;
};

/// One run of our keys with the server held (where runs are batches): no other client's
/// request is served until it ends, unless the server's watchdog let go first.
class HostKeyboardHold::ServerBatch {
public:
    explicit ServerBatch(HostKeyboardHold& hold) : m_hold(hold), m_lock(hold.lockDisplay()) {
        m_active = hold.m_batches && !hold.m_inBatch;
        if (!m_active) return;
        hold.m_inBatch = true;
        {
            std::lock_guard lock(hold.m_serverWatchLock);
            ServerHoldStart start{std::chrono::steady_clock::now()};
            if (clockid_t clock{}; pthread_getcpuclockid(pthread_self(), &clock) == 0) {
                start.threadClock = clock;
                start.ranBefore = threadRunningTime(clock);
            }
            hold.m_serverHoldStart = start;
        }
        hold.m_serverWake.notify_all();
        hold.m_serverHeld = true;
        XGrabServer(hold.m_display);
        if (hold.m_batchHeld) hold.m_batchHeld();
    }
    /// Our keys of the batch have gone: the user's modifiers set aside for them come back now,
    /// while the server is still held. Pressed back while the keyboard is held again, they would
    /// go to the hold itself: then they come back later, as after any other run of our keys.
    void giveBack() {
        if (!m_active || std::exchange(m_givenBack, true)) return;
        if (m_hold.m_batchLettingGo) m_hold.m_batchLettingGo(m_hold.m_serverHeld && !m_hold.m_grabbed);
    }
    ~ServerBatch() {
        if (!m_active) return;
        giveBack();
        m_hold.m_inBatch = false;
        {
            std::lock_guard lock(m_hold.m_serverWatchLock);
            m_hold.m_serverHoldStart.reset();
        }
        if (m_hold.m_serverHeld.exchange(false)) XUngrabServer(m_hold.m_display);
        XFlush(m_hold.m_display);
    }
    ServerBatch(const ServerBatch&) = delete;
    ServerBatch& operator=(const ServerBatch&) = delete;

private:
    HostKeyboardHold& m_hold;
    std::unique_lock<std::recursive_mutex> m_lock;
    bool m_active = false;
    bool m_givenBack = false;
};

HostKeyboardHold::HostKeyboardHold(_XDisplay* display, std::function<void()> readPending)
    : m_display(display), m_root(DefaultRootWindow(display)), m_readPending(std::move(readPending)) {
    m_focusPoll.setInterval(kFocusPollMs);
    connect(&m_focusPoll, &QTimer::timeout, this, [this] {
        if (ownWindowTookTheKeyboard()) return release(m_session);
        // Still in another program's window: the wait is the window manager's, not a hang of
        // ours, so the limit moves on with each look, up to the wait's own. Typed into that
        // window, the keys would never reach ours. (Still in the window of ours the hot key was
        // pressed in, the limit stays: the keys go wherever the keyboard is then.)
        if (isOwn(focus())) return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            m_ownWindowDeadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            qCDebug(lcHold) << "no window of ours took the keyboard: the keys go where it is";
            return release(m_session);
        }
        renew(m_session, std::min<int>(kLimitMs, static_cast<int>(left.count())));
    });
    m_watchdog = std::thread([this] { watch(); });
    m_serverWatchdog = std::thread([this] { watchServer(); });
}

bool HostKeyboardHold::setPostsOnThisConnection() {
    m_batches = X11::serialisesCalls(m_display);
    return m_batches;
}

void HostKeyboardHold::watchServer() {
    std::unique_lock lock(m_serverWatchLock);
    while (!m_stopServerWatch) {
        if (!m_serverHoldStart) {
            m_serverWake.wait(lock);
            continue;
        }
        // Looked at often: the main thread's running time tells a stall from a busy machine.
        const auto look = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerLookMs);
        if (m_serverWake.wait_until(lock, look) != std::cv_status::timeout) continue;
        if (!m_serverHoldStart) continue;
        const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - m_serverHoldStart->at);
        const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(
            threadRunningTime(m_serverHoldStart->threadClock) - m_serverHoldStart->ranBefore);
        if (!serverHoldIsOver(held, ran)) continue;
        m_serverHoldStart.reset();
        // The main thread is stalled inside a batch and holds the connection's lock: Xlib's own
        // lock keeps this request whole beside whatever that thread is in the middle of.
        if (m_serverHeld.exchange(false)) {
            XUngrabServer(m_display);
            XFlush(m_display);
        }
    }
}

HostKeyboardHold::~HostKeyboardHold() {
    {
        std::lock_guard lock(m_watchLock);
        m_stopWatching = true;
    }
    m_watchWake.notify_all();
    m_watchdog.join();
    {
        std::lock_guard lock(m_serverWatchLock);
        m_stopServerWatch = true;
    }
    m_serverWake.notify_all();
    m_serverWatchdog.join();
    const auto lock = lockDisplay();
    if (m_grabbed) ungrab();
}

void HostKeyboardHold::arm(uint64_t session, int limitMs) {
    {
        std::lock_guard lock(m_watchLock);
        m_watched = session;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(limitMs, 0));
    }
    m_watchWake.notify_all();
}

void HostKeyboardHold::disarm() {
    std::lock_guard lock(m_watchLock);
    m_watched = 0;  // the watchdog finds nothing to do when it wakes
}

void HostKeyboardHold::watch() {
    std::unique_lock lock(m_watchLock);
    while (!m_stopWatching) {
        if (m_watched == 0) {
            m_watchWake.wait(lock);
            continue;
        }
        if (m_watchWake.wait_until(lock, m_deadline) != std::cv_status::timeout) continue;
        if (m_watched == 0 || std::chrono::steady_clock::now() < m_deadline) continue;
        const uint64_t session = std::exchange(m_watched, 0);
        lock.unlock();  // never both locks at once: the main thread takes them the other way
        {
            const auto display = lockDisplay();
            if (m_session == session && !expired(session)) {
                m_expired = session;
                qCDebug(lcHold) << "hold" << session << "let go at its limit, the main thread stalled";
                // Let go here and now: the main thread may be stalled and is not needed for it.
                if (m_grabbed) {
                    XUngrabKeyboard(m_display, CurrentTime);
                    XFlush(m_display);
                    m_grabbed = false;
                }
                // The kept keys are read and typed again when the main thread runs again.
                QMetaObject::invokeMethod(
                    this, [this, session] { release(session); }, Qt::QueuedConnection);
            }
        }
        lock.lock();
    }
}

std::shared_ptr<KeyboardHold::Ticket> HostKeyboardHold::hold(int limitMs) {
    if (m_session != 0 || !m_replay) return nullptr;  // one hold at a time
    const auto lock = lockDisplay();
    m_kept.clear();
    if (!grab()) return nullptr;  // another program holds the keyboard: go on as without
    // Asked once the keys are ours: every change after the grab is kept. The keys that came
    // before the answer wait in the queue (see `keysToReplay`).
    m_downAtStart = keysDown();
    m_keptBeforeAsked = static_cast<size_t>(XEventsQueued(m_display, QueuedAlready));
    m_modifiers.clear();
    if (XModifierKeymap* map = XGetModifierMapping(m_display)) {
        for (int i = 0; i < 8 * map->max_keypermod; ++i)
            if (map->modifiermap[i]) m_modifiers.insert(map->modifiermap[i]);
        XFreeModifiermap(map);
    }
    m_focusAtStart = focus();
    m_startedInOwn = isOwn(m_focusAtStart);
    m_wantsOwnWindow = false;
    m_session = ++m_lastSession;
    arm(m_session, limitMs);
    return std::make_shared<HostTicket>(weak_from_this(), m_session);
}

std::shared_ptr<KeyboardHold::Ticket> HostKeyboardHold::holdFromHere(int limitMs) {
    if (m_session == 0) return hold(limitMs);
    if (m_following || !m_replay) return nullptr;
    // Called as the hot key's press is read: what is kept from here on came after it.
    m_following = Following{++m_lastSession, limitMs, m_kept.size(), focus()};
    return std::make_shared<HostTicket>(weak_from_this(), m_following->session);
}

void HostKeyboardHold::resumeFollowing() {
    if (!std::exchange(m_resume, false) || m_session == 0) return;
    if (m_postedSync) m_postedSync();  // the keys typed again have reached their window
    const auto lock = lockDisplay();
    // Should another program have taken it meanwhile, the keys kept so far still go at the end.
    grab();
    m_focusPoll.stop();
    if (m_wantsOwnWindow) releaseIntoOwnWindow(m_session);
}

bool HostKeyboardHold::grab() {
    // Our own passive grab of a hot key may be active: taking the keyboard over it is ours to do.
    const auto lock = lockDisplay();
    m_grabbed =
        XGrabKeyboard(m_display, m_root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    return m_grabbed;
}

void HostKeyboardHold::ungrab() {
    const auto lock = lockDisplay();
    XUngrabKeyboard(m_display, CurrentTime);
    XSync(m_display, False);
    m_grabbed = false;
}

std::set<unsigned int> HostKeyboardHold::keysDown() const {
    char keys[32] = {};
    const auto lock = std::unique_lock(m_displayLock);
    XQueryKeymap(m_display, keys);
    std::set<unsigned int> down;
    for (unsigned int code = 0; code < 256; ++code)
        if (keys[code / 8] & (1 << (code % 8))) down.insert(code);
    return down;
}

bool HostKeyboardHold::take(unsigned int keycode, bool down, unsigned long time) {
    if (m_session == 0) return false;
    m_kept.push_back({keycode, down, time});
    return true;
}

void HostKeyboardHold::ownKeysGo() {
    if (!qApp || QThread::currentThread() != qApp->thread()) return;
    const auto lock = lockDisplay();
    if (m_session == 0) return;
    if (m_lastAct) {
        m_lastAct = false;
        m_afterOurs = endHold();
        return;
    }
    if (!m_grabbed) return;
    // Our keys go to another program's window: a window of ours the hold began in has closed
    // (the bar whose answer this is). Shown again, the same window is the one the action opened.
    if (m_startedInOwn) leaveOwnWindow(focus());
    ungrab();
    QMetaObject::invokeMethod(
        this,
        [this, session = m_session.load()] {
            if (session == m_session) takeBack();
        },
        Qt::QueuedConnection);
}

void HostKeyboardHold::ownTextGoes() {
    if (!qApp || QThread::currentThread() != qApp->thread()) return;
    const auto lock = lockDisplay();
    if (m_session != 0 && m_grabbed && !m_lastAct && !m_inBatch && m_batches)
        m_ownBatch = std::make_unique<ServerBatch>(*this);
    ownKeysGo();
}

void HostKeyboardHold::ownKeysDone() {
    if (!m_ownBatch) return;
    const auto lock = lockDisplay();
    m_ownBatch->giveBack();
    takeBack();
    m_ownBatch.reset();
}

void HostKeyboardHold::takeBack() {
    if (m_session == 0 || m_grabbed || expired(m_session)) return;
    if (m_postedSync) m_postedSync();  // our keys have reached their window
    const auto lock = lockDisplay();
    if (expired(m_session)) return;  // the limit passed meanwhile: the keyboard stays free
    // Should another program have taken it meanwhile, the keys kept so far still go at the end.
    grab();
}

void HostKeyboardHold::letThrough(uint64_t session, const std::function<void()>& post) {
    if (m_following && m_following->session == session) {
        m_following.reset();  // goes on without
        holdAheadDone();
    }
    if (session == 0 || session != m_session) return post();
    // One batch up to the keyboard taken again: a key typed meanwhile would land between ours
    // (an erasing Backspace would take it).
    ServerBatch held(*this);
    post();  // the keyboard is let go right before our first key (`ownKeysGo`)
    // Before the keyboard is taken again: a key another program sends right after the batch
    // (Space of its held Alt+Space) reaches the hold with the modifiers it is held with, as the
    // hot key it is, not as a plain Space kept and typed again.
    held.giveBack();
    if (session == m_session) takeBack();
}

void HostKeyboardHold::renew(uint64_t session, int limitMs) {
    const auto lock = lockDisplay();
    if (session == 0 || session != m_session || expired(session)) return;
    arm(session, limitMs);
}

void HostKeyboardHold::letThroughAndRelease(uint64_t session, const std::function<void()>& post) {
    if (m_following && m_following->session == session) {
        m_following.reset();  // goes on without
        holdAheadDone();
    }
    if (session == 0 || session != m_session) return post();
    const ServerBatch batch(*this);
    m_lastAct = true;
    post();  // its first key ends the hold (`ownKeysGo`)
    m_lastAct = false;
    // Straight behind our keys, on the connection they went on.
    if (!m_afterOurs.empty()) typeAgain(std::exchange(m_afterOurs, {}));
    resumeFollowing();
    if (session == m_session) release(session);  // nothing of ours went
}

std::vector<std::pair<unsigned int, bool>> HostKeyboardHold::endHold() {
    disarm();
    m_focusPoll.stop();
    const auto lock = lockDisplay();
    endKeysOnTheirWay();  // what has not reached our windows by now came after the paste
    XSync(m_display, False);
    if (m_readPending) m_readPending();
    const std::set<unsigned int> down = keysDown();  // asked while held: the free time stays short
    if (m_grabbed) ungrab();
    // Keys that came before the server let go are ours still: they go after the others.
    if (m_readPending) m_readPending();
    if (!m_following) {
        std::vector<std::pair<unsigned int, bool>> replay =
            keysToReplay(m_kept, m_downAtStart, down, m_modifiers, m_keptBeforeAsked);
        m_session = 0;
        m_kept.clear();
        return replay;
    }
    // A hot key pressed meanwhile takes the keys typed after it: only those before it go here.
    const Following next = *std::exchange(m_following, std::nullopt);
    holdAheadDone();
    const auto split = m_kept.begin() + static_cast<std::ptrdiff_t>(std::min(next.from, m_kept.size()));
    const std::vector<HeldKey> before(m_kept.begin(), split);
    std::vector<HeldKey> after(split, m_kept.end());
    // What was down as the hot key went down: the keys held from the start that were still
    // held, and those pressed since and not let go.
    std::set<unsigned int> downAtHotKey = m_downAtStart;
    for (const HeldKey& key : before) {
        if (key.down)
            downAtHotKey.insert(key.keycode);
        else
            downAtHotKey.erase(key.keycode);
    }
    std::vector<std::pair<unsigned int, bool>> replay =
        keysToReplay(before, m_downAtStart, down, m_modifiers, m_keptBeforeAsked);
    // The modifiers the hot key was pressed with are the hot key's: typed again here they
    // would join nothing and could stay down.
    std::erase_if(replay, [&](const auto& entry) {
        return downAtHotKey.count(entry.first) && !m_downAtStart.count(entry.first) &&
               m_modifiers.count(entry.first);
    });
    // A modifier pressed since that hot key (Shift of a "+" typed for the next action) is down
    // in the server now and would join every key typed again here, and our own release of it
    // among them would swallow the user's: up before them, down again after.
    // Another key pressed since (Return of the next Ctrl+Return) is down too: typed again here,
    // its press would be a repeat of the one kept for the next hold, which the window never
    // takes for a press (the bar's Return lost). Up before them; the next hold types its own
    // press again.
    for (unsigned int key : down) {
        if (downAtHotKey.count(key)) continue;
        if (m_modifiers.count(key)) {
            replay.insert(replay.begin(), {key, false});
            replay.emplace_back(key, true);
        } else if (std::find(replay.begin(), replay.end(), std::pair{key, true}) != replay.end()) {
            replay.insert(replay.begin(), {key, false});
        }
    }
    m_kept = std::move(after);
    m_downAtStart = std::move(downAtHotKey);
    m_keptBeforeAsked = 0;
    m_focusAtStart = next.focus;
    m_startedInOwn = isOwn(next.focus);
    m_wantsOwnWindow = next.intoOwnWindow;
    m_session = next.session;
    m_resume = true;
    arm(m_session, next.limitMs);
    return replay;
}

std::vector<KeyboardHold::HeldPress> HostKeyboardHold::heldPresses(uint64_t session) {
    if (session != m_session) return {};
    const auto lock = lockDisplay();
    XSync(m_display, False);
    if (m_readPending) m_readPending();
    std::vector<HeldPress> presses;
    for (const HeldKey& key : m_kept)
        if (key.down) presses.push_back({key.time, key.keycode});
    return presses;
}

void HostKeyboardHold::releaseIntoOwnWindow(uint64_t session) {
    if (m_following && m_following->session == session) {
        m_following->intoOwnWindow = true;  // once the hold before it is over
        return;
    }
    if (session != m_session) return;
    m_wantsOwnWindow = true;
    const unsigned long now = focus();
    // Our window the hot key was pressed in closed by itself before the action ran (the bar
    // after its Return): the keys are for the window the action opens.
    leaveOwnWindow(now);
    if (ownWindowTookTheKeyboard()) return release(session);
    m_ownWindowDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOwnWindowLimitMs);
    m_focusPoll.start();
}

void HostKeyboardHold::keepKeysOnTheirWayToUs(uint64_t session) {
    if (session == 0 || session != m_session || !qApp) return;
    if (m_takingOnTheirWay == 0) qApp->installEventFilter(this);
    m_takingOnTheirWay = session;
    // The keyboard is ours: every key our windows have still to get was sent to them before
    // the grab. Those Qt has read already come to `eventFilter` first, then those it has yet
    // to read, up to an echo sent behind them.
    const QPointer<HostKeyboardHold> self(this);
    X11::takeQtKeys(
        [self, session](unsigned int keycode, bool down, unsigned long time) {
            if (self && self->m_takingOnTheirWay == session)
                self->m_onTheirWay.push_back({keycode, down, time});
        },
        [self, session] {
            if (self && self->m_takingOnTheirWay == session) self->endKeysOnTheirWay();
        },
        kLimitMs);
}

void HostKeyboardHold::endKeysOnTheirWay() {
    if (m_takingOnTheirWay == 0) return;
    m_takingOnTheirWay = 0;
    if (qApp) qApp->removeEventFilter(this);
    if (m_onTheirWay.empty()) return;
    const size_t taken = m_onTheirWay.size();
    // All of them came before the keyboard was held, so before `m_downAtStart` was asked.
    m_kept.insert(m_kept.begin(), m_onTheirWay.begin(), m_onTheirWay.end());
    m_onTheirWay.clear();
    m_keptBeforeAsked += taken;
    if (m_following) m_following->from += taken;
}

bool HostKeyboardHold::eventFilter(QObject* watched, QEvent* event) {
    if (m_takingOnTheirWay == 0 || m_takingOnTheirWay != m_session)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Taken for no shortcut: the press comes on to the window, where it is kept.
            event->accept();
            return true;
        case kKeyPressEvent:
        case kKeyReleaseEvent: {
            // Qt hands a key to the window first, which forwards it to its widget.
            if (!watched->isWindowType()) return true;
            const auto* key = static_cast<const QKeyEvent*>(event);
            if (key->nativeScanCode() == 0) return true;  // not from the keyboard: nothing to type
            m_onTheirWay.push_back(
                {key->nativeScanCode(), event->type() == kKeyPressEvent, key->timestamp()});
            return true;
        }
        default: return QObject::eventFilter(watched, event);
    }
}

unsigned long HostKeyboardHold::focus() const {
    Window focus = 0;
    int revert = 0;
    const auto lock = std::unique_lock(m_displayLock);
    XGetInputFocus(m_display, &focus, &revert);
    return focus;
}

bool HostKeyboardHold::isOwn(unsigned long window) const {
    if (window == 0 || window == PointerRoot) return false;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), [window](const QWindow* w) {
        return w->handle() && w->isVisible() && w->winId() == window;
    });
}

void HostKeyboardHold::leaveOwnWindow(unsigned long now) {
    if (!m_startedInOwn || now == m_focusAtStart || isOwn(now)) return;
    m_focusAtStart = now;
    m_startedInOwn = false;
}

bool HostKeyboardHold::ownWindowTookTheKeyboard() const {
    const unsigned long now = focus();
    if (now == m_focusAtStart) return false;
    // A press in our own window (the bar open, its hot key closing it) ends wherever the
    // keyboard goes next.
    return m_startedInOwn || isOwn(now);
}

void HostKeyboardHold::release(uint64_t session) {
    if (m_following && m_following->session == session) {
        m_following.reset();  // nothing to hand on to: the keys stay with the running hold
        holdAheadDone();
        return;
    }
    if (session == 0 || session != m_session) return;
    // Everything kept is read before the keyboard goes, and typed again right after: a key
    // typed once it has gone must not overtake them. One batch from asking which keys are down
    // to typing the kept ones again: a program's release of a key it holds (Ctrl of its
    // Ctrl+Return) sent meanwhile would reach the key still up, and ours would then leave it down.
    const ServerBatch batch(*this);
    typeAgain(endHold());
    resumeFollowing();
}

void HostKeyboardHold::typeAgain(const std::vector<std::pair<unsigned int, bool>>& keys) {
    if (keys.empty() || !m_replay) return;
    qCDebug(lcHold) << "typing again" << keys.size() << "key events into window" << focus();
    m_replay(keys);
    // A window of ours they went to (the bar that mapped late, its Return among them) reads
    // them on Qt's connection: an echo sent there once the server has handled them comes
    // back behind them. A hot key's action waits for it (`afterReplayRead`).
    if (m_postedSync) m_postedSync();
    if (!qApp) return;  // no echo comes back without the application
    ++m_unreadReplays;
    X11::afterQtInput(
        [self = QPointer<HostKeyboardHold>(this)] {
            if (self) self->replayRead();
        },
        kLimitMs);
}

void HostKeyboardHold::holdAheadDone() {
    // Once the keys it types again are on their way (`typeAgain` follows in the same turn), so
    // that the waiting action then waits for their reading (`afterReplayRead`).
    for (std::function<void()>& action : std::exchange(m_afterHoldAhead, {}))
        QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

void HostKeyboardHold::replayRead() {
    if (--m_unreadReplays > 0) return;
    for (const std::function<void()>& action : std::exchange(m_afterReplayRead, {})) action();
}

void HostKeyboardHold::afterReplayRead(std::function<void()> action) {
    if (m_unreadReplays == 0) return action();
    m_afterReplayRead.push_back(std::move(action));
}

}  // namespace quillmar::Platform
