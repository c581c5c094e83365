#include "Platform/X11/QtInputEcho.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QMetaObject>
#include <QTimer>
#include <deque>
#include <memory>

#include <xcb/xcb.h>

namespace quillmar::Platform::X11 {
namespace {

using Action = std::shared_ptr<std::function<void()>>;  ///< emptied once it ran

void runOnce(const Action& action) {
    if (!*action) return;
    const std::function<void()> run = std::move(*action);
    *action = nullptr;
    run();
}

void later(const Action& action) {
    QMetaObject::invokeMethod(
        qApp, [action] { runOnce(action); }, Qt::QueuedConnection);
}

class Echo : public QAbstractNativeEventFilter {
public:
    /// The echo on the running application's connection; a new application (tests make
    /// several in turn) gets its own.
    static Echo* instance() {
        static std::unique_ptr<Echo> echo;
        static QGuiApplication* owner = nullptr;
        static bool tried = false;
        if (owner != qGuiApp) {
            echo.reset();  // its connection went with the old application
            owner = qGuiApp;
            tried = false;
        }
        if (!tried) {
            tried = true;
            auto created = std::make_unique<Echo>();
            if (created->open()) echo = std::move(created);
        }
        return echo.get();
    }

    using KeySink = std::shared_ptr<std::function<void(unsigned int, bool, unsigned long)>>;

    /// `key` takes the key events read until the echo `done` waits for.
    void send(const Action& action, KeySink key = {}) {
        const uint32_t serial = ++m_serial;
        m_waiting.push_back({serial, action, std::move(key)});
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = m_window;
        message.type = m_atom;
        message.data.data32[0] = serial;
        // With no event mask the server hands the message to the window's creator: us.
        xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(m_connection);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) return take(event);
        if (type != XCB_CLIENT_MESSAGE) return false;
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->window != m_window || client->type != m_atom) return false;
        const uint32_t serial = client->data.data32[0];
        // Not from inside Qt's reading: the keys read with the echo reach their windows
        // when this batch of events is handed out, after the filter returns.
        while (!m_waiting.empty() && int32_t(serial - m_waiting.front().serial) >= 0) {
            later(m_waiting.front().action);
            m_waiting.pop_front();
        }
        return true;
    }

    /// A taker whose limit passed takes nothing more.
    void stopTaking(const Action& action) {
        for (Waiting& waiting : m_waiting)
            if (waiting.action == action) waiting.key.reset();
    }

private:
    /// Key events read before the first echo with a taker go to that taker.
    bool take(const xcb_generic_event_t* event) {
        for (const Waiting& waiting : m_waiting) {
            if (!waiting.key || !*waiting.key) continue;
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
            (*waiting.key)(key->detail, (event->response_type & 0x7f) == XCB_KEY_PRESS, key->time);
            return true;
        }
        return false;
    }

    bool open() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection()) return false;
        m_connection = x11->connection();
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        if (!screen) return false;
        m_window = xcb_generate_id(m_connection);
        // An input-only window that is never mapped: nothing to see, nothing to focus.
        xcb_create_window(m_connection, 0, m_window, screen->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        static const char kName[] = "_QUILLMAR_INPUT_ECHO";
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, sizeof kName - 1, kName), nullptr);
        if (!reply) return false;
        m_atom = reply->atom;
        free(reply);
        qGuiApp->installNativeEventFilter(this);
        return true;
    }

    struct Waiting {
        uint32_t serial;
        Action action;
        KeySink key;
    };
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_atom = 0;
    uint32_t m_serial = 0;
    std::deque<Waiting> m_waiting;
};

}  // namespace

void takeQtKeys(std::function<void(unsigned int, bool, unsigned long)> key, std::function<void()> done,
                int limitMs) {
    if (!qApp) return;
    auto shared = std::make_shared<std::function<void()>>(std::move(done));
    Echo* echo = qGuiApp ? Echo::instance() : nullptr;
    if (!echo) return later(shared);
    echo->send(shared,
               std::make_shared<std::function<void(unsigned int, bool, unsigned long)>>(std::move(key)));
    QTimer::singleShot(limitMs, qApp, [shared] {
        if (Echo* echo = Echo::instance()) echo->stopTaking(shared);
        runOnce(shared);
    });
}

void afterQtInput(std::function<void()> action, int limitMs) {
    if (!qApp) return;
    auto shared = std::make_shared<std::function<void()>>(std::move(action));
    Echo* echo = qGuiApp ? Echo::instance() : nullptr;  // null on other platforms
    if (!echo) return later(shared);
    echo->send(shared);
    QTimer::singleShot(limitMs, qApp, [shared] { runOnce(shared); });
}

}  // namespace quillmar::Platform::X11
