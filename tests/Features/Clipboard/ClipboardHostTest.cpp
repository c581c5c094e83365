#include "Core/FeatureStore.h"
#include "Core/Preferences.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"
#include "support/QuillmarTest.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QProcessEnvironment>

// These run against the real X clipboard: a child of the test binary on the
// X11 platform watches while other X clients (xclip, a second child) copy.

using namespace quillmar;

namespace {

constexpr auto kChildVariable = "QUILLMAR_CLIPBOARD_X11_CHILD";
constexpr auto kOfferVariable = "QUILLMAR_CLIPBOARD_X11_OFFER";

/// Starts this binary again on the X11 platform, running one of the helper
/// tests below (disabled suites: they never run on their own).
QProcess* startChild(const char* variable, const QString& filter) {
    auto* child = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    child->setProcessEnvironment(env);
    child->setProcessChannelMode(QProcess::MergedChannels);
    child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_also_run_disabled_tests"),
                                                           QStringLiteral("--gtest_filter=") + filter});
    return child;
}

/// Another X client offering a password marked secret by its password manager.
TEST(DISABLED_ClipboardOnX11Helper, OfferConcealedPassword) {
    if (qEnvironmentVariableIsEmpty(kOfferVariable))
        GTEST_SKIP() << "runs only as a helper of the test below";
    auto* mime = new QMimeData;
    mime->setText(QStringLiteral("hunter2-secret"));
    mime->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArray("secret"));
    QGuiApplication::clipboard()->setMimeData(mime);
    // Serve until another client takes the clipboard over.
    test::waitUntil([] { return !QGuiApplication::clipboard()->ownsClipboard(); }, 30000);
}

class DISABLED_ClipboardOnX11Child : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        machine = std::make_shared<SimMachine>();
        Platform::install(Platform::hostServices(machine));
        preferences = std::make_unique<Preferences>(defaults());
        features = std::make_unique<FeatureStore>(defaults());
        features->set(FeatureID::clipboard, true);
    }
    void TearDown() override {
        if (store) store->drainForTesting();
        store.reset();
        QuillmarTest::TearDown();
    }
    /// Copies with xclip, which keeps serving the copy in the background.
    static bool xclip(const QByteArray& input, const QStringList& extra = {}) {
        QProcess p;
        p.start(QStringLiteral("xclip"),
                QStringList{QStringLiteral("-selection"), QStringLiteral("clipboard")} + extra);
        if (!p.waitForStarted(5000)) return false;
        p.write(input);
        p.closeWriteChannel();
        return test::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 10000) && p.exitCode() == 0;
    }
    /// What another client reads from the clipboard now.
    static QString pasted() {
        QProcess p;
        p.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
        test::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 10000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    bool settled() {
        return test::waitUntil(
            [&] {
                return store->lastChangeCount == store->pasteboard().changeCount() && !store->isReading();
            },
            8000);
    }

    std::shared_ptr<SimMachine> machine;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<FeatureStore> features;
    std::unique_ptr<ClipboardStore> store;
};

TEST_F(DISABLED_ClipboardOnX11Child, HistoryFollowsOtherClientsCopies) {
    if (qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "runs only as the child of the test below";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    store = std::make_unique<ClipboardStore>(ClipboardStore::Setup{
        Platform::services().pasteboard, preferences.get(), nullptr, root() + QStringLiteral("/clips")});
    store->cleanLinks = true;
    store->start();

    // Plain text: offered as several text targets plus the protocol's bookkeeping.
    ASSERT_TRUE(xclip("hello from another client"));
    ASSERT_TRUE(test::waitUntil([&] { return store->items().size() == 1; }, 8000));
    EXPECT_EQ(store->items()[0].text, QStringLiteral("hello from another client"));
    EXPECT_EQ(store->items()[0].kind, ClipItem::Kind::text);

    // A link with tracking parameters is cleaned on the clipboard itself.
    ASSERT_TRUE(xclip("https://example.com/article?id=7&utm_source=feed&fbclid=abc"));
    ASSERT_TRUE(test::waitUntil([&] { return store->items().size() == 2; }, 8000));
    EXPECT_EQ(store->items()[0].text, QStringLiteral("https://example.com/article?id=7"));
    EXPECT_EQ(store->items()[0].kind, ClipItem::Kind::link);
    EXPECT_EQ(store->cleanedLinkCount(), 1);
    EXPECT_EQ(pasted(), QStringLiteral("https://example.com/article?id=7"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(store->items().size(), 2u);  // our own rewrite is not a copy

    // An image copied as PNG.
    const QString png = root() + QStringLiteral("/copied.png");
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(png));
    QFile file(png);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(xclip(file.readAll(), {QStringLiteral("-t"), QStringLiteral("image/png")}));
    ASSERT_TRUE(test::waitUntil([&] { return store->items().size() == 3; }, 8000));
    EXPECT_EQ(store->items()[0].kind, ClipItem::Kind::image);
    EXPECT_EQ(store->items()[0].imageSize, QSizeF(64, 48));
    EXPECT_FALSE(store->image(store->items()[0]).isNull());

    // A password its manager marks secret never enters the history.
    std::unique_ptr<QProcess> offer(
        startChild(kOfferVariable, QStringLiteral("DISABLED_ClipboardOnX11Helper.OfferConcealedPassword")));
    const qint64 before = store->pasteboard().changeCount();
    ASSERT_TRUE(test::waitUntil([&] { return store->pasteboard().changeCount() > before; }, 15000));
    ASSERT_TRUE(settled());
    EXPECT_EQ(store->items().size(), 3u);
    for (const ClipItem& c : store->items()) EXPECT_NE(c.text, QStringLiteral("hunter2-secret"));

    offer->kill();
    offer->waitForFinished(5000);
}

TEST(ClipboardOnX11, HistoryFollowsOtherClientsCopies) {
    if (!qEnvironmentVariableIsEmpty(kChildVariable) || !qEnvironmentVariableIsEmpty(kOfferVariable))
        GTEST_SKIP();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X11 display";
    std::unique_ptr<QProcess> child(
        startChild(kChildVariable, QStringLiteral("DISABLED_ClipboardOnX11Child.*")));
    ASSERT_TRUE(child->waitForFinished(90000));
    const QByteArray output = child->readAll();
    EXPECT_EQ(child->exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
