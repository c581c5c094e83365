#include "Platform/Wayland/PortalScreenshot.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

using Platform::PortalScreenshot;

/// A portal of our own on a private bus that answers each Screenshot call as it is told: on the
/// Request path the token names (or, as older portals do, on one of its own), with a code and a
/// picture's URI, or never.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    explicit FakePortal(QDBusConnection bus) : m_bus(std::move(bus)) {}
    std::optional<uint> code = 0;
    QString uri;
    bool ownPath = false;
    QVariantMap options;

public Q_SLOTS:
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& given, const QDBusMessage& message) {
        options = given;
        const QString path = ownPath ? u"/org/freedesktop/portal/desktop/request/other/r1"_s
                                     : PortalScreenshot::requestPath(
                                           message.service(), given.value(u"handle_token"_s).toString());
        if (code) {
            const uint answer = *code;
            const QString picture = uri;
            // After the call has returned, as a portal's dialog answers later.
            QTimer::singleShot(50, this, [this, path, answer, picture] {
                QDBusMessage response =
                    QDBusMessage::createSignal(path, u"org.freedesktop.portal.Request"_s, u"Response"_s);
                response << answer << QVariantMap{{u"uri"_s, picture}};
                m_bus.send(response);
            });
        }
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection m_bus;
};

class PortalScreenshotTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        const QString address = test::startPrivateBus(m_daemon, m_dir.path());
        ASSERT_FALSE(address.isEmpty()) << "no private bus";
        m_portalBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, u"fake-portal-%1"_s.arg(quintptr(this))));
        m_clientBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, u"portal-client-%1"_s.arg(quintptr(this))));
        ASSERT_TRUE(m_portalBus->isConnected() && m_clientBus->isConnected());
        portal = std::make_unique<FakePortal>(*m_portalBus);
        ASSERT_TRUE(m_portalBus->registerService(u"org.freedesktop.portal.Desktop"_s));
        ASSERT_TRUE(m_portalBus->registerObject(u"/org/freedesktop/portal/desktop"_s, portal.get(),
                                                QDBusConnection::ExportAllSlots));
    }
    void TearDown() override {
        portal.reset();
        QDBusConnection::disconnectFromBus(m_portalBus->name());
        QDBusConnection::disconnectFromBus(m_clientBus->name());
        m_daemon.kill();
        m_daemon.waitForFinished();
        QuillmarTest::TearDown();
    }
    PortalScreenshot::Result take(int timeoutMs = 10000) {
        std::optional<PortalScreenshot::Result> result;
        PortalScreenshot::take([&](const PortalScreenshot::Result& r) { result = r; }, timeoutMs,
                               *m_clientBus);
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, timeoutMs + 5000));
        return result.value_or(PortalScreenshot::Result{{}, false, u"no answer"_s});
    }

    QTemporaryDir m_dir;
    QProcess m_daemon;
    std::unique_ptr<QDBusConnection> m_portalBus, m_clientBus;
    std::unique_ptr<FakePortal> portal;
};

TEST_F(PortalScreenshotTest, ThePortalsPictureComesBackThroughItsRequest) {
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString file = m_dir.filePath(u"shot.png"_s);
    ASSERT_TRUE(picture.save(file));
    for (bool ownPath : {false, true}) {
        SCOPED_TRACE(ownPath ? "a request path of the portal's own" : "the token's request path");
        portal->uri = QUrl::fromLocalFile(file).toString();
        portal->ownPath = ownPath;
        const PortalScreenshot::Result result = take();
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        EXPECT_EQ(result.image.convertToFormat(QImage::Format_RGB32), picture);
        // Asked without the portal's own choosing dialog.
        EXPECT_EQ(portal->options.value(u"interactive"_s), QVariant(false));
        EXPECT_FALSE(portal->options.value(u"handle_token"_s).toString().isEmpty());
    }
}

TEST_F(PortalScreenshotTest, RefusalsCancelsBadPicturesAndSilenceEachSayWhy) {
    const QString text = m_dir.filePath(u"not-a-picture.png"_s);
    test::writeText(text, u"plain words"_s);
    struct Case {
        const char* name;
        std::optional<uint> code;
        QString uri;
        bool cancelled;
        int timeoutMs;
    };
    const Case cases[] = {
        {"cancelled in the dialog", 1u, {}, true, 10000},
        {"refused by the desktop", 2u, {}, false, 10000},
        {"a picture that is not one", 0u, QUrl::fromLocalFile(text).toString(), false, 10000},
        {"a picture that is no file", 0u, u"https://example.org/shot.png"_s, false, 10000},
        {"no answer at all", std::nullopt, {}, false, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        portal->code = c.code;
        portal->uri = c.uri;
        const PortalScreenshot::Result result = take(c.timeoutMs);
        EXPECT_TRUE(result.image.isNull());
        EXPECT_EQ(result.cancelled, c.cancelled);
        EXPECT_FALSE(result.error.isEmpty());
    }
}

}  // namespace
}  // namespace quillmar

#include "PortalScreenshotTest.moc"
