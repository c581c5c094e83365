#include "Platform/Accessibility/AtSpiElement.h"
#include "Platform/Accessibility/AtSpiFocus.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <optional>
#include <thread>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// The accessibility bus launcher, the registry and one program's fields, all on one
/// private bus: "/field/secret" is a password field, "/field/plain" an ordinary one with
/// its caret at 3 (answered in a variant), "/field/end" has its caret after its last character (5), and
/// "/field/empty" has no text (its caret at 0, the field 10, 20, 200 × 24), and
/// "/field/button" has no text at all.
class FakeAccessibility : public QDBusVirtualObject {
public:
    QString address;
    /// While set, the launcher keeps the bus's address to itself (it is still starting) until
    /// `answerAddress`.
    std::atomic<bool> holdAddress{false};
    std::atomic<bool> asked{false};
    QString introspect(const QString&) const override { return {}; }
    void answerAddress() {
        QMutexLocker lock(&m_mutex);
        m_connection->send(m_held.createReply(address));
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (member == u"GetAddress"_s && message.path() == u"/org/a11y/bus"_s && holdAddress) {
            QMutexLocker lock(&m_mutex);
            message.setDelayedReply(true);
            m_held = message;
            m_connection.emplace(connection);
            asked = true;
        } else if (member == u"GetAddress"_s) {
            connection.send(message.createReply(address));
        } else if (member == u"RegisterEvent"_s) {
            connection.send(message.createReply());
        } else if (member == u"GetRole"_s) {
            const uint role = message.path().endsWith(u"secret"_s) ? 40u : 61u;
            connection.send(message.createReply(QVariant::fromValue(role)));
        } else if (message.path().endsWith(u"button"_s) && message.interface() == u"org.a11y.atspi.Text"_s) {
            connection.send(message.createErrorReply(QDBusError::UnknownInterface, u"no text here"_s));
        } else if (member == u"GetSelection"_s) {
            // "plain" holds "hello" with "lo" selected; "secret" nothing selected.
            const bool some = message.path().endsWith(u"plain"_s) || message.path().endsWith(u"label"_s);
            connection.send(message.createReply(QList<QVariant>{some ? 3 : 0, some ? 5 : 0}));
        } else if (member == u"GetText"_s) {
            const int start = message.arguments().value(0).toInt(),
                      end = message.arguments().value(1).toInt();
            connection.send(message.createReply(u"hello"_s.mid(start, end - start)));
        } else if (member == u"GetState"_s) {
            // Editable (bit 7) unless it is a label.
            const uint editable = message.path().endsWith(u"label"_s) ? 0u : 1u << 7;
            connection.send(message.createReply(QVariant::fromValue(QList<uint>{editable | 1u << 8, 0u})));
        } else if (member == u"GetCaretOffset"_s) {
            // One toolkit wraps the offset in a variant; both forms are met in the wild.
            const int offset = message.path().endsWith(u"end"_s)     ? 5
                               : message.path().endsWith(u"empty"_s) ? 0
                                                                     : 3;
            connection.send(message.path().endsWith(u"end"_s)
                                ? message.createReply(offset)
                                : message.createReply(QVariant::fromValue(QDBusVariant(offset))));
        } else if (member == u"GetExtents"_s) {
            QDBusArgument box;
            box.beginStructure();
            box << 10 << 20 << 200 << 24;
            box.endStructure();
            connection.send(message.createReply(QVariant::fromValue(box)));
        } else if (member == u"GetCharacterExtents"_s) {
            const int offset = message.arguments().value(0).toInt();
            const bool screen = message.arguments().value(1).toUInt() == 0;
            QList<QVariant> box{0, 0, 0, 0};  // past the end: nothing to measure
            if (offset == 3) box = {100, 200, 7, 16};
            if (offset == 4) box = {150, 40, 8, 16};
            if (!screen) box = {1, 1, 1, 1};
            connection.send(message.createReply(box));
        } else {
            return false;
        }
        return true;
    }

private:
    QMutex m_mutex;
    QDBusMessage m_held;
    std::optional<QDBusConnection> m_connection;
};

class AtSpiFocusTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        m_address = test::startPrivateBus(m_daemon);
        if (m_address.isEmpty()) GTEST_SKIP() << "dbus-daemon is not available";
        m_fake->address = m_address;
        m_thread.start();
        m_fake->moveToThread(&m_thread);
        m_service =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, u"fake-a11y"_s));
        ASSERT_TRUE(m_service->registerService(u"org.a11y.Bus"_s));
        ASSERT_TRUE(m_service->registerService(u"org.a11y.atspi.Registry"_s));
        ASSERT_TRUE(m_service->registerVirtualObject(u"/"_s, m_fake, QDBusConnection::SubPath));
        m_client =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, u"a11y-client"_s));
    }
    void TearDown() override {
        if (m_client) {
            m_client.reset();
            m_service.reset();
            QDBusConnection::disconnectFromBus(u"a11y-client"_s);
            QDBusConnection::disconnectFromBus(u"fake-a11y"_s);
        }
        if (m_thread.isRunning()) {
            QMetaObject::invokeMethod(
                m_fake, [fake = m_fake] { delete fake; }, Qt::BlockingQueuedConnection);
            m_thread.quit();
            m_thread.wait();
        } else {
            delete m_fake;
        }
        m_daemon.kill();
        m_daemon.waitForFinished();
        QuillmarTest::TearDown();
    }
    void focus(const QString& path, bool on) {
        QDBusMessage signal =
            QDBusMessage::createSignal(path, u"org.a11y.atspi.Event.Object"_s, u"StateChanged"_s);
        signal << u"focused"_s << int(on) << 0 << QVariant::fromValue(QDBusVariant(0)) << QVariantMap();
        ASSERT_TRUE(m_service->send(signal));
    }

    QProcess m_daemon;
    QString m_address;
    QThread m_thread;
    FakeAccessibility* m_fake = new FakeAccessibility;
    std::unique_ptr<QDBusConnection> m_service, m_client;
};

}  // namespace

TEST_F(AtSpiFocusTest, KnowsWhenAPasswordFieldHasTheFocus) {
    Platform::AtSpiFocus focus(*m_client);
    ASSERT_TRUE(test::waitUntil([&] { return focus.isAvailable(); }));
    EXPECT_TRUE(focus.unavailableReason().isEmpty());
    EXPECT_FALSE(focus.focusIsPasswordField());

    // The watcher's signal subscription reaches the bus a moment after it is made:
    // the first focus is announced until it is heard.
    EXPECT_TRUE(test::waitUntil([&] {
        this->focus(u"/field/secret"_s, true);
        return test::waitUntil([&] { return focus.focusIsPasswordField(); }, 200);
    }));
    // Moving on: the new field announces itself, then the old one's late focus-out changes nothing.
    this->focus(u"/field/plain"_s, true);
    this->focus(u"/field/secret"_s, false);
    QDBusMessage ping = QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/x"_s, u"x"_s, u"GetAddress"_s);
    m_client->call(ping);  // the signals before it have been delivered
    EXPECT_TRUE(test::waitUntil([&] { return !focus.focusIsPasswordField(); }));
    this->focus(u"/field/secret"_s, true);
    EXPECT_TRUE(test::waitUntil([&] { return focus.focusIsPasswordField(); }));
    this->focus(u"/field/secret"_s, false);
    EXPECT_TRUE(test::waitUntil([&] { return !focus.focusIsPasswordField(); }));
}

TEST_F(AtSpiFocusTest, FindsTheFocusedCaretOrNone) {
    Platform::AtSpiFocus focus(*m_client);
    ASSERT_TRUE(test::waitUntil([&] { return focus.isAvailable(); }));
    auto ask = [&] {
        std::optional<std::optional<QRectF>> answer;
        focus.caretRect([&](std::optional<QRectF> r) { answer = r; });
        EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(std::nullopt);
    };
    EXPECT_EQ(ask(), std::nullopt);  // nothing focused yet

    EXPECT_TRUE(test::waitUntil([&] {
        this->focus(u"/field/plain"_s, true);
        return test::waitUntil([&] { return ask().has_value(); }, 200);
    }));
    EXPECT_EQ(ask(), QRectF(100, 200, 0, 16));  // at the left edge of the character after it

    struct Case {
        QString path;
        std::optional<QRectF> expected;
    };
    const Case cases[] = {
        {u"/field/end"_s, QRectF(158, 40, 0, 16)},   // the right edge of the last character
        {u"/field/empty"_s, QRectF(10, 20, 0, 24)},  // the field's own leading edge
        {u"/field/button"_s, std::nullopt},
    };
    for (const Case& c : cases) {
        this->focus(c.path, true);
        EXPECT_TRUE(test::waitUntil([&] { return ask() == c.expected; })) << c.path.toStdString();
    }
}

// A launcher the session bus is still starting does not hold up whoever watches the focus:
// the watcher is made at once, says nothing is missing meanwhile, and recognises password
// fields once the launcher has answered.
TEST_F(AtSpiFocusTest, ALauncherThatAnswersLateHoldsNothingUp) {
    m_fake->holdAddress = true;
    Platform::AtSpiFocus focus(*m_client);
    ASSERT_TRUE(test::waitUntil([&] { return m_fake->asked.load(); })) << "the launcher was never asked";
    EXPECT_FALSE(focus.isAvailable());
    EXPECT_TRUE(focus.unavailableReason().isEmpty());

    // Another thread that asks meanwhile waits for the answer and then finds the bus.
    std::atomic<bool> foundBus{false};
    std::thread asker([&] {
        focus.waitForLookup(test::scaled(20000));
        foundBus = focus.bus().has_value();
    });
    m_fake->answerAddress();
    ASSERT_TRUE(test::waitUntil([&] { return focus.isAvailable(); }));
    asker.join();
    EXPECT_TRUE(foundBus) << "a question from another thread found no bus while the lookup was under way";
    EXPECT_TRUE(focus.unavailableReason().isEmpty());
    EXPECT_TRUE(test::waitUntil([&] {
        this->focus(u"/field/secret"_s, true);
        return test::waitUntil([&] { return focus.focusIsPasswordField(); }, 200);
    }));
}

TEST(AtSpiFocusUnavailableTest, SaysWhyWithoutAnAccessibilityBus) {
    Platform::AtSpiFocus focus(QDBusConnection(u"not-connected"_s));
    EXPECT_FALSE(focus.isAvailable());
    EXPECT_FALSE(focus.focusIsPasswordField());
    EXPECT_TRUE(focus.unavailableReason().contains(u"accessibility bus"_s));
}

TEST_F(AtSpiFocusTest, ReadsTheSelectionOfTheProgramsFocusedField) {
    Platform::AtSpiFocus focus(*m_client);
    ASSERT_TRUE(test::waitUntil([&] { return focus.isAvailable(); }));
    // The fake fields live in this very process.
    const int64_t pid = QCoreApplication::applicationPid();
    auto ask = [&](int64_t of) {
        std::optional<std::optional<Platform::SelectedText>> answer;
        focus.selection(of, [&](std::optional<Platform::SelectedText> s) { answer = s; });
        EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(std::nullopt);
    };
    EXPECT_FALSE(ask(pid));  // no focus seen yet
    EXPECT_TRUE(test::waitUntil([&] {
        this->focus(u"/field/plain"_s, true);
        return test::waitUntil([&] { return ask(pid).has_value(); }, 200);
    }));
    const auto selected = ask(pid);
    EXPECT_EQ(selected->text, u"lo"_s);
    EXPECT_TRUE(selected->editable);
    EXPECT_FALSE(ask(pid + 1));  // another program: nothing known

    // Focus that moved on inside the program follows; leaving it keeps the last field.
    this->focus(u"/field/label"_s, true);
    EXPECT_TRUE(test::waitUntil([&] {
        const auto s = ask(pid);
        return s && !s->editable && s->text == u"lo"_s;
    }));
    this->focus(u"/field/label"_s, false);
    this->focus(u"/field/secret"_s, true);  // nothing selected there
    EXPECT_TRUE(test::waitUntil([&] { return !ask(pid).has_value(); }));
}

TEST(AtSpiElementTest, ReadsKeyBindingsOfEveryToolkit) {
    struct Row {
        const char* binding;
        std::optional<std::pair<QString, int>> key;  // modifiers: 1 Shift, 2 Alt, 4 Ctrl, 8 no Super
    };
    const Row rows[] = {
        {"<Control>q", std::pair(u"q"_s, 12)},
        {"f;<Alt>f;<Control><Shift>s", std::pair(u"s"_s, 13)},
        {"Ctrl+T", std::pair(u"T"_s, 12)},
        {"Ctrl+Alt+Del", std::pair(u"Del"_s, 14)},
        {"<Super>Return", std::pair(u"Return"_s, 0)},
        {"F5", std::pair(u"F5"_s, 8)},
        {"f;<Alt>f;", std::nullopt},  // a mnemonic only
        {"s", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Platform::AtSpiElement::parseKeyBinding(QString::fromUtf8(r.binding)), r.key) << r.binding;
}
