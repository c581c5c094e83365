#include "Core/FeatureStore.h"
#include "Design/ModuleButtons.h"
#include "Design/Motion.h"
#include "Design/PressableButton.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Features/Monitor/Network/SpeedTest.h"
#include "Features/Monitor/Views/MonitorRows.h"
#include "Features/Monitor/Views/NetworkDetailsCard.h"
#include "Features/Monitor/Views/SpeedTestSection.h"
#include "Platform/Pasteboard/SimPasteboard.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QTest>

#include <atomic>

namespace quillmar {
namespace {

using PublicState = NetworkDetailsCard::PublicState;
using Kind = NetworkInterfaceInfo::Kind;
using NetworkInspector::FetchResult;
using NetworkInspector::PublicAddress;

NetworkInterfaceInfo iface(const QString& id, const QString& name, Kind kind, QStringList ipv4,
                           std::optional<QString> ipv6 = std::nullopt, bool primary = false) {
    return {id, name, kind, std::move(ipv4), std::move(ipv6), primary};
}

/// Texts of the card's detail rows, "label=value", in order.
QStringList rows(const NetworkDetailsCard& card) {
    QStringList out;
    for (auto* row : card.body()->findChildren<MonitorDetailRow*>(QString(), Qt::FindDirectChildrenOnly))
        out << row->objectName() + "=" + row->value();
    return out;
}

class NetworkDetailsCardTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        Motion::setReduceMotion(true);
    }
    void TearDown() override {
        Motion::setReduceMotion(false);
        QuillmarTest::TearDown();
    }

    /// A card over a fixed snapshot and a fetcher whose answers the test gives.
    std::unique_ptr<NetworkDetailsCard> makeCard(ConnectionDetails details) {
        auto card = std::make_unique<NetworkDetailsCard>();
        card->setReader([details, this] {
            ++reads;
            return details;
        });
        card->setFetcher([this](QObject*, std::function<void(FetchResult)> done) { pendingFetch = done; });
        card->resize(360, 300);
        return card;
    }
    void showAndRead(NetworkDetailsCard& card) {
        card.show();
        ASSERT_TRUE(test::waitUntil([&] { return card.details().has_value(); }));
        QCoreApplication::processEvents();  // new rows show on the next turn of the loop
    }

    std::atomic<int> reads{0};
    std::function<void(FetchResult)> pendingFetch;
};

TEST_F(NetworkDetailsCardTest, MeasuresUntilTheFirstReadCompletes) {
    NetworkDetailsCard card;
    EXPECT_FALSE(card.details());
    EXPECT_NE(card.body()->findChild<MonitorMeasuringRow*>(), nullptr);
    EXPECT_EQ(card.header()->symbolView()->symbol(), "network");
    EXPECT_TRUE(card.headerAccessory()->isHidden());
    EXPECT_TRUE(card.publicRow()->isHidden());
}

TEST_F(NetworkDetailsCardTest, ShowsTheSimulatedConnection) {
    machine().network->seedDemo();
    NetworkDetailsCard card;
    card.resize(360, 300);
    showAndRead(card);
    EXPECT_EQ(card.header()->symbolView()->symbol(), "wifi");
    EXPECT_EQ(card.headerAccessory()->text(), "Wi-Fi · en0");
    EXPECT_EQ(rows(card), QStringList({"connection.localIP=192.168.1.42", "connection.router=192.168.1.1",
                                       "connection.wifi=Harbour Guest",
                                       "connection.signal=Good (-58 dBm) · 5 GHz · 866 Mbps",
                                       "connection.interface.en5=10.0.0.17"}));
    // The public-address row sits between the Wi-Fi rows and the other interfaces.
    auto* layout = card.body()->layout();
    EXPECT_EQ(layout->indexOf(card.publicRow()), 4);
    EXPECT_TRUE(card.publicRow()->linkButton()->isVisible());

    // Only the local address is copyable, and it copies exactly the address.
    auto* local = card.body()->findChild<MonitorDetailRow*>(QStringLiteral("connection.localIP"));
    ASSERT_NE(local->copyButton(), nullptr);
    EXPECT_EQ(card.body()->findChild<MonitorDetailRow*>(QStringLiteral("connection.router"))->copyButton(),
              nullptr);
    QTest::mouseClick(local->copyButton(), Qt::LeftButton);
    EXPECT_EQ(machine().pasteboard().string(), "192.168.1.42");
}

TEST_F(NetworkDetailsCardTest, AnEmptyInterfaceListShowsTheOfflineNoteOnly) {
    auto card = makeCard(ConnectionDetails{{}, QStringLiteral("10.0.0.1"), std::nullopt});
    showAndRead(*card);
    auto* note = card->body()->findChild<MonitorNote*>(QStringLiteral("connection.offline"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->textLabel()->text(), "Not connected to a network.");
    EXPECT_GE(note->minimumHeight(), 26);
    EXPECT_TRUE(rows(*card).isEmpty());
    EXPECT_TRUE(card->publicRow()->isHidden());
    EXPECT_EQ(card->header()->symbolView()->symbol(), "network");
    EXPECT_TRUE(card->headerAccessory()->isHidden());
}

TEST_F(NetworkDetailsCardTest, LeavesOutRowsForFactsItDoesNotHave) {
    ConnectionDetails details;
    details.interfaces = {iface("en7", "Dock", Kind::ethernet, {}, std::nullopt, true),
                          iface("en0", "Wi-Fi", Kind::wifi, {"10.0.0.4", "10.0.0.5"}),
                          iface("en3", "Phone", Kind::bluetooth, {}, std::nullopt),
                          iface("en4", "Modem", Kind::cellular, {}, QStringLiteral("2001:db8::4"))};
    details.wifi = WiFiDetails{std::nullopt, -80, -90, 0, std::nullopt, std::nullopt};
    auto card = makeCard(details);
    showAndRead(*card);
    EXPECT_EQ(card->header()->symbolView()->symbol(), "cable.connector.horizontal");
    EXPECT_EQ(card->headerAccessory()->text(), "Dock · en7");
    // No local address, no router, no network name; the signal and other
    // interfaces stay, an interface without an address with an empty value.
    EXPECT_EQ(rows(*card),
              QStringList({"connection.signal=Weak (-80 dBm)", "connection.interface.en0=10.0.0.4",
                           "connection.interface.en3=", "connection.interface.en4=2001:db8::4"}));

    // The primary's first IPv4 address wins over the others and over IPv6.
    details.interfaces[0] =
        iface("en7", "Dock", Kind::ethernet, {"10.1.0.2", "10.1.0.3"}, "2001:db8::7", true);
    auto second = makeCard(details);
    showAndRead(*second);
    EXPECT_EQ(rows(*second).front(), "connection.localIP=10.1.0.2");
}

TEST_F(NetworkDetailsCardTest, NamesTheHeaderSymbolByKind) {
    const std::vector<std::pair<Kind, QString>> cases{{Kind::wifi, "wifi"},
                                                      {Kind::ethernet, "cable.connector.horizontal"},
                                                      {Kind::thunderbolt, "bolt.horizontal"},
                                                      {Kind::cellular, "antenna.radiowaves.left.and.right"},
                                                      {Kind::bluetooth, "personalhotspot"},
                                                      {Kind::other, "network"}};
    for (const auto& [kind, symbol] : cases) EXPECT_EQ(NetworkDetailsCard::symbol(kind), symbol);
}

TEST_F(NetworkDetailsCardTest, DescribesTheSignal) {
    struct Case {
        int rssi;
        std::optional<QString> band;
        double rate;
        QString text;
    };
    const std::vector<Case> cases{
        {-55, std::nullopt, 0, "Excellent (-55 dBm)"},
        {-56, std::nullopt, 0, "Good (-56 dBm)"},
        {-67, std::nullopt, 0, "Good (-67 dBm)"},
        {-68, std::nullopt, 0, "Fair (-68 dBm)"},
        {-75, std::nullopt, 0, "Fair (-75 dBm)"},
        {-76, std::nullopt, 0, "Weak (-76 dBm)"},
        {-60, QStringLiteral("5 GHz"), 866.7, "Good (-60 dBm) · 5 GHz · 866 Mbps"},
        {-40, std::nullopt, 144.9, "Excellent (-40 dBm) · 144 Mbps"},
    };
    for (const Case& c : cases) {
        WiFiDetails wifi{QStringLiteral("Home"), c.rssi, -90, c.rate, 36, c.band};
        EXPECT_EQ(NetworkDetailsCard::signalText(wifi), c.text);
    }
}

TEST_F(NetworkDetailsCardTest, FetchesThePublicAddressOnRequest) {
    auto card =
        makeCard(ConnectionDetails{{iface("en0", "Wi-Fi", Kind::wifi, {"10.0.0.4"}, {}, true)}, {}, {}});
    showAndRead(*card);
    PublicAddressRow* row = card->publicRow();
    EXPECT_EQ(card->publicState(), PublicState::hidden);
    EXPECT_EQ(row->linkButton()->text(), "Show");
    EXPECT_EQ(row->linkButton()->toolTip(), "Asks Cloudflare which address your traffic comes from");

    QTest::mouseClick(row->linkButton(), Qt::LeftButton);
    EXPECT_EQ(card->publicState(), PublicState::loading);
    EXPECT_TRUE(row->spinner()->isVisible());
    EXPECT_FALSE(row->linkButton()->isVisible());
    ASSERT_TRUE(pendingFetch);
    pendingFetch(FetchResult{PublicAddress{"203.0.113.7", "NL"}, {}, {}});
    EXPECT_EQ(card->publicState(), PublicState::shown);
    ASSERT_NE(row->addressRow(), nullptr);
    EXPECT_EQ(row->addressRow()->value(), "203.0.113.7 · NL");
    QTest::mouseClick(row->addressRow()->copyButton(), Qt::LeftButton);
    EXPECT_EQ(machine().pasteboard().string(), "203.0.113.7 · NL");

    // A failure keeps the earlier address but shows the retry.
    card->fetchPublicAddress();
    pendingFetch(FetchResult{std::nullopt, NetworkInspector::FetchError::timedOut, {}});
    EXPECT_EQ(card->publicState(), PublicState::failed);
    EXPECT_EQ(card->publicAddress(), (PublicAddress{"203.0.113.7", "NL"}));
    EXPECT_TRUE(row->failedLabel()->isVisible());
    EXPECT_EQ(row->failedLabel()->text(), "Couldn't check");
    EXPECT_EQ(row->linkButton()->text(), "Try again");
    EXPECT_EQ(row->addressRow(), nullptr);

    QTest::mouseClick(row->linkButton(), Qt::LeftButton);
    EXPECT_EQ(card->publicState(), PublicState::loading);
    pendingFetch(FetchResult{PublicAddress{"2001:db8::9", std::nullopt}, {}, {}});
    EXPECT_EQ(row->addressRow()->value(), "2001:db8::9");
}

TEST_F(NetworkDetailsCardTest, DebouncesPathChangesIntoOneReadThatHidesAShownAddress) {
    auto card =
        makeCard(ConnectionDetails{{iface("en0", "Wi-Fi", Kind::wifi, {"10.0.0.4"}, {}, true)}, {}, {}});
    showAndRead(*card);
    EXPECT_TRUE(card->isWatching());
    // The monitor's first update schedules one more read a second later.
    ASSERT_TRUE(test::waitUntil([&] { return reads == 2 && !card->isReloadPending(); }));

    card->fetchPublicAddress();
    pendingFetch(FetchResult{PublicAddress{"203.0.113.7", std::nullopt}, {}, {}});
    ASSERT_EQ(card->publicState(), PublicState::shown);
    for (int i = 0; i < 5; ++i) machine().network->changePath();
    EXPECT_TRUE(card->isReloadPending());
    EXPECT_EQ(reads, 2);
    ASSERT_TRUE(test::waitUntil([&] { return !card->isReloadPending(); }));
    ASSERT_TRUE(test::waitUntil([&] { return reads == 3; }));
    EXPECT_EQ(card->publicState(), PublicState::hidden);

    // While loading or failed, a path change leaves the row as it is.
    card->fetchPublicAddress();
    machine().network->changePath();
    ASSERT_TRUE(test::waitUntil([&] { return reads == 4; }));
    EXPECT_EQ(card->publicState(), PublicState::loading);
    pendingFetch(FetchResult{});
    machine().network->changePath();
    ASSERT_TRUE(test::waitUntil([&] { return reads == 5; }));
    EXPECT_EQ(card->publicState(), PublicState::failed);
}

TEST_F(NetworkDetailsCardTest, StopsWatchingWhenHiddenAndKeepsWhatItShowed) {
    auto card =
        makeCard(ConnectionDetails{{iface("en0", "Wi-Fi", Kind::wifi, {"10.0.0.4"}, {}, true)}, {}, {}});
    showAndRead(*card);
    EXPECT_EQ(machine().network->activeMonitors(), 1);
    machine().network->changePath();
    card->hide();
    EXPECT_FALSE(card->isWatching());
    EXPECT_FALSE(card->isReloadPending());
    EXPECT_EQ(machine().network->activeMonitors(), 0);
    EXPECT_TRUE(card->details().has_value());
    card->show();
    EXPECT_EQ(machine().network->activeMonitors(), 1);
}

TEST_F(NetworkDetailsCardTest, ShowsTheSpeedTestSectionWhileItsFeatureIsOn) {
    FeatureStore features(defaults());
    features.set(FeatureID::speedTest, false);
    SpeedTest test(&defaults(), [](auto, auto) { return std::function<void()>([] {}); });
    NetworkDetailsCard card(&features, &test);
    card.show();
    EXPECT_FALSE(card.speedTestArea()->isVisible());
    features.set(FeatureID::speedTest, true);
    EXPECT_TRUE(card.speedTestArea()->isVisible());
    ASSERT_NE(card.speedTestSection(), nullptr);
    features.set(FeatureID::speedTest, false);
    EXPECT_FALSE(card.speedTestArea()->isVisible());
}

// MARK: speed-test section

SpeedTestResult result(double download, double upload, std::optional<double> rpm, std::optional<double> idle,
                       QDateTime date = QDateTime::currentDateTime()) {
    return {QUuid::createUuid(), date, download, upload, rpm, idle, std::nullopt, std::nullopt};
}

class SpeedTestSectionTest : public NetworkDetailsCardTest {
protected:
    SpeedTest::Runner runner() {
        return [this](std::function<void(NetworkQualityParser::Progress)> progress,
                      std::function<void(SpeedTest::Outcome)> completion) {
            ++runs;
            report = progress;
            complete = completion;
            return std::function<void()>([this] { ++cancels; });
        };
    }
    int runs = 0;
    int cancels = 0;
    std::function<void(NetworkQualityParser::Progress)> report;
    std::function<void(SpeedTest::Outcome)> complete;
};

TEST_F(SpeedTestSectionTest, FollowsTheControllerThroughARun) {
    SpeedTest test(&defaults(), runner());
    SpeedTestSection section(test);
    section.resize(340, 200);
    section.show();
    EXPECT_EQ(section.chip()->text(), "Run test");
    EXPECT_TRUE(section.chip()->isProminent());
    auto* intro = section.content()->findChild<MonitorNote*>();
    ASSERT_NE(intro, nullptr);
    EXPECT_TRUE(intro->textLabel()->text().startsWith("Measures download, upload and responsiveness"));
    EXPECT_FALSE(section.failureNote()->isVisible());

    QTest::mouseClick(section.chip(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(section.chip()->text(), "Stop");
    EXPECT_FALSE(section.chip()->isProminent());
    const auto value = [&](const char* name) {
        return section.findChild<SpeedStatCell*>(QString::fromLatin1(name))->valueLabel()->text();
    };
    EXPECT_EQ(value("speedTest.download"), "—");
    EXPECT_EQ(value("speedTest.responsiveness"), "—");
    auto* progress = section.findChild<SpeedTestProgress*>();
    ASSERT_NE(progress, nullptr);
    EXPECT_LT(progress->value(), 0.1);
    report({245'123'000, 38'500'000, 812.9});
    EXPECT_EQ(value("speedTest.download"), "245 Mbps");
    EXPECT_EQ(value("speedTest.upload"), "38.5 Mbps");
    EXPECT_EQ(value("speedTest.responsiveness"), "812 RPM");

    complete(result(250e6, 40e6, 812.9, 23.5));
    EXPECT_EQ(section.chip()->text(), "Run again");
    EXPECT_EQ(value("speedTest.responsiveness"), "Medium");
    EXPECT_EQ(section.findChild<SpeedStatCell*>("speedTest.responsiveness")->detailLabel()->text(),
              "813 RPM");
    EXPECT_EQ(section.findChild<TextLabel*>("speedTest.footnote")->text(),
              "Just now · 24 ms idle · the configured server");
    EXPECT_EQ(section.findChild<SpeedHistoryChart*>(), nullptr);  // one result: no chart
    // The result is stored and read back by the next controller.
    SpeedTest reloaded(&defaults(), runner());
    EXPECT_EQ(reloaded.history(), test.history());

    // A failed run keeps the result above the failure note.
    section.chip()->click();
    complete(SpeedTest::Failure{SpeedTest::Failure::Kind::noConnection, {}});
    EXPECT_EQ(section.chip()->text(), "Run again");
    EXPECT_TRUE(section.failureNote()->isVisible());
    EXPECT_EQ(section.failureNote()->textLabel()->text(),
              "Couldn't reach the test server. Check your connection.");
    EXPECT_EQ(value("speedTest.download"), "250 Mbps");

    // Stop cancels the run at once; its late outcome is dropped.
    section.chip()->click();
    section.chip()->click();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(test.phase(), SpeedTest::Phase::idle());
    complete(result(1e6, 1e6, std::nullopt, std::nullopt));
    EXPECT_EQ(test.history().size(), 1u);
}

TEST_F(SpeedTestSectionTest, ChartsUpToTheTenNewestResultsNewestOnTheRight) {
    SpeedTest test(&defaults(), runner());
    std::vector<SpeedTestResult> history;
    for (int i = 0; i < 12; ++i) history.push_back(result((12 - i) * 1e6, 1e6, std::nullopt, std::nullopt));
    test.setHistory({history[0], history[1]});
    SpeedTestSection section(test);
    auto* chart = section.findChild<SpeedHistoryChart*>();
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->bars(), (std::vector<double>{11, 12}));
    EXPECT_EQ(chart->accessibleName(), "Download speed of the last 2 tests");
    test.setHistory(history);
    chart = section.findChild<SpeedHistoryChart*>();
    ASSERT_EQ(chart->bars().size(), 10u);
    EXPECT_EQ(chart->bars().front(), 3);
    EXPECT_EQ(chart->bars().back(), 12);
}

TEST_F(SpeedTestSectionTest, RatesAndFormatsResults) {
    EXPECT_EQ(SpeedTestSection::rating(199.6), "Low");
    EXPECT_EQ(SpeedTestSection::rating(200), "Medium");
    EXPECT_EQ(SpeedTestSection::rating(999.9), "Medium");
    EXPECT_EQ(SpeedTestSection::rating(1000), "High");
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(SpeedTestSection::footnote(result(1, 1, std::nullopt, std::nullopt, now), now),
              "Just now · the configured server");

    const std::vector<std::pair<double, QString>> rates{
        {999'999, "1000 Kbps"},    {1'000'000, "1.0 Mbps"},      {99'950'000, "100.0 Mbps"},
        {100'000'000, "100 Mbps"}, {1'234'567'890, "1.23 Gbps"}, {-5, "0 Kbps"},
        {std::nan(""), "0 Kbps"}};
    for (const auto& [rate, text] : rates) EXPECT_EQ(NetworkQualityParser::format(rate), text) << rate;

    // The progress fills over 16 s and then waits at 97 %.
    EXPECT_EQ(SpeedTestProgress::value(std::nullopt, now), 0);
    EXPECT_DOUBLE_EQ(SpeedTestProgress::value(now.addSecs(-8), now), 0.5);
    EXPECT_DOUBLE_EQ(SpeedTestProgress::value(now.addSecs(-30), now), 0.97);
}

TEST_F(SpeedTestSectionTest, KeepsTwentyResultsAndToleratesABadStoredHistory) {
    defaults().set(SpeedTest::historyKey, QByteArray("not json"));
    SpeedTest broken(&defaults(), runner());
    EXPECT_TRUE(broken.history().empty());
    EXPECT_EQ(defaults().data(SpeedTest::historyKey), QByteArray("not json"));

    std::vector<SpeedTestResult> stored;
    for (int i = 0; i < 25; ++i) stored.push_back(result(i * 1e6, 0, std::nullopt, std::nullopt));
    defaults().set(SpeedTest::historyKey, SpeedTest::encode(stored));
    SpeedTest test(&defaults(), runner());
    ASSERT_EQ(test.history().size(), 25u);
    test.start();
    complete(result(99e6, 0, 500, std::nullopt));
    ASSERT_EQ(test.history().size(), 20u);
    EXPECT_EQ(test.history().front().download, 99e6);
    EXPECT_EQ(SpeedTest::decode(*defaults().data(SpeedTest::historyKey))->size(), 20u);
    test.clearHistory();
    EXPECT_FALSE(defaults().data(SpeedTest::historyKey));
}

TEST_F(SpeedTestSectionTest, SaysBeforeAnyPressThatTheProgramIsMissing) {
    MonitorPreferences::shared().speedTestTool.set(root() + QStringLiteral("/missing-tool"));
    MonitorPreferences::shared().speedTestServer.set(QStringLiteral("https://speed.example.net/"));
    SpeedTest test(&defaults());
    SpeedTestSection section(test);
    section.resize(340, 200);
    section.show();
    EXPECT_FALSE(section.chip()->isEnabled());
    EXPECT_TRUE(section.failureNote()->isVisible());
    EXPECT_EQ(section.failureNote()->textLabel()->text(),
              "The speed-test program " + root() + "/missing-tool isn't installed");
    auto* intro = section.content()->findChild<MonitorNote*>();
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->textLabel()->text(),
              "Measures download, upload and responsiveness with speed.example.net. Takes about 15 seconds.");
    // A start anyway (the panel tile) ends as unavailable with the same reason.
    test.start();
    ASSERT_TRUE(test::waitUntil([&] { return test.phase().kind == SpeedTest::Phase::Kind::failed; }));
    EXPECT_EQ(test.phase().message, "The speed-test program " + root() + "/missing-tool isn't installed");
}

// MARK: renderings

TEST_F(SpeedTestSectionTest, RendersTheCardInLightAndDark) {
    machine().network->seedDemo();
    FeatureStore features(defaults());
    features.set(FeatureID::speedTest, true);
    SpeedTest test(&defaults(), runner());
    const QDateTime now = QDateTime::currentDateTime();
    test.setHistory({result(412e6, 38e6, 1320, 18, now.addSecs(-300)),
                     result(380e6, 35e6, 900, 20, now.addDays(-1)),
                     result(120e6, 30e6, 150, 40, now.addDays(-2))});
    for (bool dark : {false, true}) {
        QWidget window;
        test::paintAsPanel(window, dark);
        auto* layout = new QVBoxLayout(&window);
        auto* card = new NetworkDetailsCard(&features, &test);
        card->setFetcher([](QObject*, std::function<void(FetchResult)> done) {
            done(FetchResult{PublicAddress{"203.0.113.7", "NL"}, {}, {}});
        });
        layout->addWidget(card);
        window.resize(380, 200);
        window.show();
        ASSERT_TRUE(test::waitUntil([&] { return card->details().has_value(); }));
        card->fetchPublicAddress();
        window.resize(380, window.sizeHint().height());
        QCoreApplication::processEvents();
        const QString file = QDir(test::outputDirectory())
                                 .filePath(dark ? QStringLiteral("connection-card-dark.png")
                                                : QStringLiteral("connection-card-light.png"));
        EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
    }
    Theme::setDarkOverride(std::nullopt);
}

}  // namespace
}  // namespace quillmar
