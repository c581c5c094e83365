#include "Platform/Wayland/PortalHotKeys.h"
#include "Platform/Wayland/PortalRequest.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <vector>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

struct BoundShortcut {
    QString id;
    QVariantMap options;
};

}  // namespace
}  // namespace quillmar

Q_DECLARE_METATYPE(quillmar::BoundShortcut)

namespace quillmar {
namespace {

QDBusArgument& operator<<(QDBusArgument& out, const BoundShortcut& s) {
    out.beginStructure();
    out << s.id << s.options;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, BoundShortcut& s) {
    in.beginStructure();
    in >> s.id >> s.options;
    in.endStructure();
    return in;
}

using Platform::HotKeyID;
using Platform::PortalHotKeys;
using Platform::PortalRequest;

/// A GlobalShortcuts portal of our own on a private bus: it answers each binding with the code it
/// is told and takes the shortcuts it is told to (all of them by default), as a desktop's dialog
/// in which a person confirms, leaves some out or dismisses it. A virtual object, since QtDBus
/// finds no slot for a list of structures.
class FakeGlobalShortcuts : public QDBusVirtualObject {
public:
    explicit FakeGlobalShortcuts(QDBusConnection bus) : m_bus(std::move(bus)) {}
    uint bindCode = 0;
    QStringList leftOut;
    std::vector<QList<BoundShortcut>> bindings;
    QString session;

    void press(const QString& id, const QString& inSession = {}) {
        QDBusMessage signal =
            QDBusMessage::createSignal(u"/org/freedesktop/portal/desktop"_s,
                                       u"org.freedesktop.portal.GlobalShortcuts"_s, u"Activated"_s);
        signal << QVariant::fromValue(QDBusObjectPath(inSession.isEmpty() ? session : inSession)) << id
               << qulonglong(1) << QVariantMap{};
        m_bus.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QVariantList args = message.arguments();
        if (message.member() == u"CreateSession"_s && args.size() == 1) {
            const auto options = qdbus_cast<QVariantMap>(args[0]);
            session = u"/org/freedesktop/portal/desktop/session/1_1/%1"_s.arg(
                options.value(u"session_handle_token"_s).toString());
            return answer(message, connection, options, 0, {{u"session_handle"_s, session}});
        }
        if (message.member() == u"BindShortcuts"_s && args.size() == 4) {
            const auto asked = qdbus_cast<QList<BoundShortcut>>(args[1]);
            bindings.push_back(asked);
            QList<BoundShortcut> taken;
            for (const BoundShortcut& s : asked)
                if (!leftOut.contains(s.id)) taken << s;
            return answer(message, connection, qdbus_cast<QVariantMap>(args[3]), bindCode,
                          {{u"shortcuts"_s, QVariant::fromValue(taken)}});
        }
        if (message.member() == u"Close"_s) {
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    bool answer(const QDBusMessage& message, const QDBusConnection& connection, const QVariantMap& options,
                uint code, const QVariantMap& results) {
        const QString path =
            PortalRequest::requestPath(message.service(), options.value(u"handle_token"_s).toString());
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        // After the call has returned, as the portal's dialogs answer later.
        QTimer::singleShot(20, this, [this, path, code, results] {
            QDBusMessage response =
                QDBusMessage::createSignal(path, u"org.freedesktop.portal.Request"_s, u"Response"_s);
            response << code << results;
            m_bus.send(response);
        });
        return true;
    }

    QDBusConnection m_bus;
};

/// Hot keys whose presses are recorded.
struct Recorded {
    explicit Recorded(PortalHotKeys& keys) {
        keys.installPressHandler([this](HotKeyID id) {
            presses.push_back(id);
            return true;
        });
    }
    std::vector<HotKeyID> presses;
};

class PortalHotKeysTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        qDBusRegisterMetaType<BoundShortcut>();
        qDBusRegisterMetaType<QList<BoundShortcut>>();
        const QString address = test::startPrivateBus(m_daemon, m_dir.path());
        ASSERT_FALSE(address.isEmpty()) << "no private bus";
        m_portalBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, u"fake-keys-%1"_s.arg(quintptr(this))));
        m_clientBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, u"keys-client-%1"_s.arg(quintptr(this))));
        ASSERT_TRUE(m_portalBus->isConnected() && m_clientBus->isConnected());
        portal = std::make_unique<FakeGlobalShortcuts>(*m_portalBus);
        ASSERT_TRUE(m_portalBus->registerService(u"org.freedesktop.portal.Desktop"_s));
        ASSERT_TRUE(m_portalBus->registerVirtualObject(u"/org/freedesktop/portal/desktop"_s, portal.get(),
                                                       QDBusConnection::SubPath));
        keys = std::make_unique<PortalHotKeys>(*m_clientBus);
    }
    void TearDown() override {
        keys.reset();
        portal.reset();
        QDBusConnection::disconnectFromBus(m_portalBus->name());
        QDBusConnection::disconnectFromBus(m_clientBus->name());
        m_daemon.kill();
        m_daemon.waitForFinished();
        QuillmarTest::TearDown();
    }
    /// Registers the command bar's Option-Space and capture's Control-Option-S, described.
    std::pair<PortalHotKeys::Ref, PortalHotKeys::Ref> registerTwo() {
        const auto bar = keys->registerHotKey(49, 0x800, {7, 1});
        const auto shot = keys->registerHotKey(1, 0x1000 | 0x800, {7, 2});
        EXPECT_TRUE(bar && shot);
        keys->describeHotKey(*bar, u"commandBar"_s, u"Open the command bar"_s);
        keys->describeHotKey(*shot, u"captureScreen"_s, u"Take a screenshot"_s);
        return {bar.value_or(0), shot.value_or(0)};
    }

    QTemporaryDir m_dir;
    QProcess m_daemon;
    std::unique_ptr<QDBusConnection> m_portalBus, m_clientBus;
    std::unique_ptr<FakeGlobalShortcuts> portal;
    std::unique_ptr<PortalHotKeys> keys;
};

TEST(PortalHotKeysTriggerTest, KeysAndModifiersReadAsTheDesktopsShortcutFormat) {
    struct Case {
        uint32_t keyCode, modifiers;
        const char* trigger;
    } cases[] = {
        {49, 0x800, "ALT+space"},
        {15, 0x1000 | 0x800, "CTRL+ALT+r"},
        {36, 0x200 | 0x100, "SHIFT+LOGO+Return"},
        {123, 0x1000 | 0x800 | 0x100, "CTRL+ALT+LOGO+Left"},
        {122, 0, "F1"},
        {0xFFFF, 0x800, ""},  // no such key
    };
    for (const Case& c : cases)
        EXPECT_EQ(PortalHotKeys::trigger(c.keyCode, c.modifiers), QString::fromLatin1(c.trigger))
            << c.keyCode;
    PortalHotKeys keys(QDBusConnection(u"none"_s));
    EXPECT_FALSE(keys.registerHotKey(0xFFFF, 0x800, {1, 1})) << "a key with no name is refused at once";
}

TEST_F(PortalHotKeysTest, TheSetIsBoundOnceAndAPressDeliversItsHotKey) {
    Recorded recorded(*keys);
    const auto [bar, shot] = registerTwo();
    ASSERT_TRUE(test::waitUntil([&] { return keys->isBound(bar) && keys->isBound(shot); }))
        << keys->unavailableReason().toStdString();
    ASSERT_EQ(portal->bindings.size(), 1u) << "registrations made together are bound together";
    const QList<BoundShortcut>& bound = portal->bindings.front();
    ASSERT_EQ(bound.size(), 2);
    EXPECT_EQ(bound[0].id, u"commandBar"_s);
    EXPECT_EQ(bound[0].options.value(u"preferred_trigger"_s).toString(), u"ALT+space"_s);
    EXPECT_EQ(bound[0].options.value(u"description"_s).toString(), u"Open the command bar"_s);
    EXPECT_EQ(bound[1].options.value(u"preferred_trigger"_s).toString(), u"CTRL+ALT+s"_s);
    EXPECT_TRUE(keys->unavailableReason().isEmpty());

    // A press in another client's session, or of a shortcut not ours, is not ours.
    portal->press(u"commandBar"_s, u"/org/freedesktop/portal/desktop/session/1_9/other"_s);
    portal->press(u"unknown"_s);
    portal->press(u"captureScreen"_s);
    ASSERT_TRUE(test::waitUntil([&] { return !recorded.presses.empty(); }));
    EXPECT_EQ(recorded.presses.front(), (HotKeyID{7, 2}));

    // A changed set is bound again, whole, once.
    keys->unregisterHotKey(shot);
    ASSERT_TRUE(test::waitUntil([&] { return portal->bindings.size() == 2u && keys->isBound(bar); }));
    EXPECT_EQ(portal->bindings.back().size(), 1);
    portal->press(u"commandBar"_s);
    ASSERT_TRUE(test::waitUntil([&] { return recorded.presses.size() == 2u; }));
    EXPECT_EQ(recorded.presses.back(), (HotKeyID{7, 1}));
    EXPECT_EQ(recorded.presses.size(), 2u) << "the unknown and the foreign press delivered something";
}

TEST_F(PortalHotKeysTest, WhatTheDesktopDidNotTakeIsNamedAndNotPressed) {
    Recorded recorded(*keys);
    portal->leftOut = {u"captureScreen"_s};
    const auto [bar, shot] = registerTwo();
    ASSERT_TRUE(test::waitUntil([&] { return keys->isBound(bar); }));
    EXPECT_FALSE(keys->isBound(shot));
    EXPECT_TRUE(keys->unavailableReason().contains(u"Take a screenshot"_s))
        << keys->unavailableReason().toStdString();
    EXPECT_FALSE(keys->unavailableReason().contains(u"command bar"_s));

    // Dismissed in the dialog: none is in effect, and the reason says so.
    portal->leftOut.clear();
    portal->bindCode = 1;
    keys->unregisterHotKey(shot);
    ASSERT_TRUE(test::waitUntil([&] { return keys->unavailableReason().contains(u"declined"_s); }))
        << keys->unavailableReason().toStdString();
    EXPECT_FALSE(keys->isBound(bar));
    portal->press(u"commandBar"_s, portal->session);

    // Confirmed again: presses count from then on; the one while declined was dropped (the bus keeps
    // one sender's messages in order).
    portal->bindCode = 0;
    const auto again = keys->registerHotKey(1, 0x1000 | 0x800, {7, 2});
    ASSERT_TRUE(again);
    ASSERT_TRUE(test::waitUntil([&] { return keys->isBound(bar) && keys->isBound(*again); }));
    EXPECT_TRUE(keys->unavailableReason().isEmpty());
    portal->press(u"hotkey%1"_s.arg(*again));
    ASSERT_TRUE(test::waitUntil([&] { return !recorded.presses.empty(); }));
    EXPECT_EQ(recorded.presses.front(), (HotKeyID{7, 2}));
}

}  // namespace
}  // namespace quillmar
