#include "Platform/DesktopActions/DesktopOverview.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <mutex>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// A desktop's side of the bus as the overview asks it: Plasma's shortcut component
/// (listing `shortcuts`, recording each one run) or GNOME's shell (its overview flag).
class FakeDesktop : public QDBusVirtualObject {
public:
    QStringList shortcuts;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        std::lock_guard lock(m_lock);
        const QString member = message.member();
        if (member == u"shortcutNames"_s) {
            connection.send(message.createReply(shortcuts));
        } else if (member == u"invokeShortcut"_s) {
            m_invoked.push_back(message.arguments().value(0).toString());
            connection.send(message.createReply());
        } else if (member == u"Get"_s && message.arguments().value(1).toString() == u"OverviewActive"_s) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_overview))));
        } else if (member == u"Set"_s && message.arguments().value(1).toString() == u"OverviewActive"_s) {
            m_overview = qvariant_cast<QDBusVariant>(message.arguments().value(2)).variant().toBool();
            connection.send(message.createReply());
        } else {
            return false;
        }
        return true;
    }
    QStringList invoked() {
        std::lock_guard lock(m_lock);
        return m_invoked;
    }
    bool overview() {
        std::lock_guard lock(m_lock);
        return m_overview;
    }

private:
    std::mutex m_lock;
    QStringList m_invoked;
    bool m_overview = false;
};

class DesktopOverviewTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        m_address = test::startPrivateBus(m_daemon);
        if (m_address.isEmpty()) GTEST_SKIP() << "dbus-daemon is not available";
        m_thread.start();
        m_fake->moveToThread(&m_thread);
        m_service =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, u"fake-desktop"_s));
        m_client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, u"overview"_s));
    }
    void TearDown() override {
        if (m_client) {
            m_client.reset();
            m_service.reset();
            QDBusConnection::disconnectFromBus(u"overview"_s);
            QDBusConnection::disconnectFromBus(u"fake-desktop"_s);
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
    void serve(const char* service, const QString& path) {
        ASSERT_TRUE(m_service->registerService(QString::fromLatin1(service)));
        ASSERT_TRUE(m_service->registerVirtualObject(path, m_fake));
    }
    /// Asks as the actions queue does: off the main thread.
    bool toggle(Platform::Overview kind) {
        Platform::DesktopOverview overview(*m_client);
        return QtConcurrent::run([&] { return overview.toggle(kind); }).result();
    }

    QProcess m_daemon;
    QString m_address;
    QThread m_thread;
    FakeDesktop* m_fake = new FakeDesktop;
    std::unique_ptr<QDBusConnection> m_service, m_client;
};

TEST_F(DesktopOverviewTest, NoDesktopOnTheBusOpensNothing) {
    EXPECT_FALSE(toggle(Platform::Overview::allWindows));
    EXPECT_FALSE(toggle(Platform::Overview::applicationWindows));
}

TEST_F(DesktopOverviewTest, PlasmaRunsOnlyTheShortcutsItLists) {
    serve(Platform::DesktopOverview::kPlasmaService,
          QString::fromLatin1(Platform::DesktopOverview::kPlasmaComponent));
    // An older window manager without the overview of every window.
    m_fake->shortcuts = {u"ExposeClass"_s, u"Show Desktop"_s};
    EXPECT_FALSE(toggle(Platform::Overview::allWindows));
    EXPECT_TRUE(toggle(Platform::Overview::applicationWindows));
    EXPECT_EQ(m_fake->invoked(), QStringList{u"ExposeClass"_s});
}

TEST_F(DesktopOverviewTest, GnomesShellOpensAndClosesItsOverview) {
    serve(Platform::DesktopOverview::kShellService, u"/org/gnome/Shell"_s);
    EXPECT_TRUE(toggle(Platform::Overview::allWindows));
    EXPECT_TRUE(m_fake->overview());
    EXPECT_TRUE(toggle(Platform::Overview::allWindows));
    EXPECT_FALSE(m_fake->overview());
    EXPECT_FALSE(toggle(Platform::Overview::applicationWindows))
        << "the shell has no overview of one application";
}

}  // namespace
