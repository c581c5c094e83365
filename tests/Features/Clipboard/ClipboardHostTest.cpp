#include "Core/FeatureStore.h"
#include "Core/Preferences.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Features/Clipboard/PlainPaste.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"
#include "support/QuillmarTest.h"

#include <QBuffer>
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
using namespace Qt::StringLiterals;

namespace {

constexpr auto kChildVariable = "QUILLMAR_CLIPBOARD_X11_CHILD";
constexpr auto kOfferVariable = "QUILLMAR_CLIPBOARD_X11_OFFER";

/// Starts this binary again on the X11 platform, running one of the helper
/// tests below (disabled suites: they never run on their own).
QProcess* startChild(const char* variable, const QString& filter,
                     const QString& value = QStringLiteral("1")) {
    auto* child = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), value);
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

/// Another X client copying a link the way browsers do: the link as text, as a
/// URI list and inside a bit of HTML.
TEST(DISABLED_ClipboardOnX11Helper, OfferBrowserLink) {
    if (qEnvironmentVariableIsEmpty(kOfferVariable))
        GTEST_SKIP() << "runs only as a helper of the test below";
    const QString link = qEnvironmentVariable(kOfferVariable);
    auto* mime = new QMimeData;
    mime->setText(link);
    mime->setData(QStringLiteral("text/uri-list"), link.toUtf8() + "\r\n");
    mime->setHtml(QStringLiteral("<a href=\"%1\">the article</a>").arg(link));
    QGuiApplication::clipboard()->setMimeData(mime);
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
        if (!p.waitForStarted(test::scaled(5000))) return false;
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

TEST_F(DISABLED_ClipboardOnX11Child, LinksFilesAndImagesAsRealProgramsOfferThem) {
    if (qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "runs only as the child of the test below";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Platform::Pasteboard& pasteboard = *Platform::services().pasteboard;
    store = std::make_unique<ClipboardStore>(ClipboardStore::Setup{
        Platform::services().pasteboard, preferences.get(), nullptr, root() + u"/clips"_s});
    store->start();
    const QString tracked = u"https://example.com/article?id=7&utm_source=feed"_s;
    const QString clean = u"https://example.com/article?id=7"_s;
    const auto browserCopy = [&] {
        return std::unique_ptr<QProcess>(
            startChild(kOfferVariable, u"DISABLED_ClipboardOnX11Helper.OfferBrowserLink"_s, tracked));
    };

    // A browser's link copy is a link, not files; put back after a plain paste's
    // moment on the clipboard, it offers data only, never the bookkeeping as data.
    std::unique_ptr<QProcess> offer = browserCopy();
    ASSERT_TRUE(test::waitUntil([&] { return store->items().size() == 1; }, 15000));
    EXPECT_EQ(store->items()[0].kind, ClipItem::Kind::link);
    EXPECT_EQ(store->items()[0].text, tracked);
    ASSERT_TRUE(settled());
    const PasteboardSnapshotCopy saved = PasteboardSnapshotCopy::copy(pasteboard);
    pasteboard.setString(u"plain"_s);
    saved.restore(pasteboard);
    QProcess targets;
    targets.start(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-o"_s, u"-t"_s, u"TARGETS"_s});
    ASSERT_TRUE(test::waitUntil([&] { return targets.state() == QProcess::NotRunning; }, 10000));
    const QStringList offered =
        QString::fromUtf8(targets.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& target : {u"UTF8_STRING"_s, u"text/html"_s, u"text/uri-list"_s})
        EXPECT_TRUE(offered.contains(target)) << offered.join(u' ').toStdString();
    for (const QString& target : offered)
        if (target.contains(u"TARGETS"_s) || target.contains(u"MULTIPLE"_s) ||
            target.contains(u"TIMESTAMP"_s))
            EXPECT_TRUE(target == u"TARGETS"_s || target == u"MULTIPLE"_s || target == u"TIMESTAMP"_s ||
                        target == u"SAVE_TARGETS"_s)
                << target.toStdString();
    EXPECT_EQ(pasted(), tracked);
    offer->waitForFinished(5000);
    ASSERT_TRUE(settled());

    // With cleaning on, the same copy has its tracking taken off.
    store->cleanLinks = true;
    offer = browserCopy();
    ASSERT_TRUE(test::waitUntil([&] { return store->items()[0].text == clean; }, 15000));
    EXPECT_EQ(store->items()[0].kind, ClipItem::Kind::link);
    EXPECT_TRUE(test::waitUntil([&] { return pasted() == clean; }, 5000));
    offer->waitForFinished(5000);

    // A URI list alone is recorded: web links as a link, file URIs as files.
    ASSERT_TRUE(xclip("https://example.org/page?ref=1&utm_medium=mail\r\n", {u"-t"_s, u"text/uri-list"_s}));
    ASSERT_TRUE(
        test::waitUntil([&] { return store->items()[0].text == u"https://example.org/page?ref=1"_s; }, 8000));
    EXPECT_EQ(store->items()[0].kind, ClipItem::Kind::link);
    const QString file = root() + u"/report.txt"_s;
    test::writeText(file, u"x"_s);
    ASSERT_TRUE(xclip(QUrl::fromLocalFile(file).toEncoded() + "\n", {u"-t"_s, u"text/uri-list"_s}));
    ASSERT_TRUE(test::waitUntil([&] { return store->items()[0].kind == ClipItem::Kind::files; }, 8000));
    EXPECT_EQ(store->items()[0].filePaths, QStringList{file});

    // A PNG whose header reads well but whose pixels never decode is not kept.
    const size_t before = store->items().size();
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    const qsizetype data = png.indexOf("IDAT");
    ASSERT_GT(data, 0);
    for (qsizetype i = data + 4; i < png.size() - 12; ++i) png[i] = char(0x5a);  // the pixels, not the header
    const qint64 count = pasteboard.changeCount();
    ASSERT_TRUE(xclip(png, {u"-t"_s, u"image/png"_s}));
    ASSERT_TRUE(test::waitUntil([&] { return pasteboard.changeCount() > count; }, 8000));
    ASSERT_TRUE(settled());
    EXPECT_EQ(store->items().size(), before);
    EXPECT_EQ(store->items()[0].kind, ClipItem::Kind::files);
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
    EXPECT_TRUE(output.contains("[  PASSED  ] 2 tests")) << output.toStdString();
}

}  // namespace
