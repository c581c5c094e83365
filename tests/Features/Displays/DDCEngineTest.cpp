#include "Features/Displays/DDCEngine.h"
#include "Features/Displays/DisplayMatcher.h"
#include "Platform/Displays/SimDisplays.h"
#include "Platform/Platform.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace quillmar;
using Status = Platform::DDCReading::Status;

namespace {

QByteArray bytes(std::initializer_list<int> list) {
    QByteArray out;
    for (int b : list) out.append(char(b));
    return out;
}

/// A reply frame as a monitor sends it, with a correct checksum unless told otherwise.
QByteArray reply(uint8_t code, int result, uint16_t maximum, uint16_t current, bool goodSum = true) {
    QByteArray r = bytes(
        {0x6E, 0x88, 0x02, result, code, 0x00, maximum >> 8, maximum & 0xFF, current >> 8, current & 0xFF});
    uint8_t sum = 0x50;
    for (char c : r) sum ^= uint8_t(c);
    r.append(char(goodSum ? sum : sum ^ 1));
    return r;
}

/// The engine on a manual clock, talking to fake monitors on the simulated transport.
class DDCEngineTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        clock = std::make_shared<std::atomic<int64_t>>(1'000'000'000);
        auto c = clock;
        DDCEngine::shared().setClockForTesting({[c] { return c->load(); }, [c](int64_t ns) { *c += ns; }});
        sim().clock = [c] { return c->load(); };
        Platform::SimDisplay a;
        a.description.id = 1;
        a.ddc = Platform::SimDisplay::DDC{};
        a.ddc->channel = 4;
        a.ddc->values = {{0x10, {40, 100}}, {0x12, {0, 0}}};
        Platform::SimDisplay b = a;
        b.description.id = 2;
        b.ddc->channel = 5;
        sim().setDisplays({a, b});
    }
    Platform::SimDisplaysState& sim() { return *machine().displays; }
    std::vector<Platform::SimDisplaysState::I2CEvent> writesOn(int channel) {
        std::vector<Platform::SimDisplaysState::I2CEvent> out;
        for (const auto& e : sim().i2cLog)
            if (e.write && e.channel == channel) out.push_back(e);
        return out;
    }
    std::shared_ptr<std::atomic<int64_t>> clock;
};

}  // namespace

TEST(DDCPacket, BuildsAndParsesFramesByteForByte) {
    EXPECT_EQ(DDCPacket::getFeature(0x10), bytes({0x82, 0x01, 0x10, 0x3F ^ 0x82 ^ 0x01 ^ 0x10}));
    EXPECT_EQ(DDCPacket::setFeature(0x10, 0x0132),
              bytes({0x84, 0x03, 0x10, 0x01, 0x32, 0x3F ^ 0x84 ^ 0x03 ^ 0x10 ^ 0x01 ^ 0x32}));
    // With the source address the transport sends ahead, a frame XORs to zero with the destination.
    uint8_t sum = 0x6E ^ 0x51;
    for (char c : DDCPacket::setFeature(0x62, 77)) sum ^= uint8_t(c);
    EXPECT_EQ(sum, 0);

    struct Case {
        QByteArray bytes;
        DDCPacket::Reply::Kind kind;
        uint16_t current, maximum;
    };
    using K = DDCPacket::Reply::Kind;
    const Case cases[] = {
        {reply(0x10, 0, 100, 42), K::reading, 42, 100},
        {reply(0x10, 0, 0, 42), K::reading, 42, 100},  // a maximum of 0 reads as 100
        {reply(0x10, 0, 0x1234, 0x0102), K::reading, 0x0102, 0x1234},
        {reply(0x10, 1, 100, 42), K::unsupported, 0, 0},
        {reply(0x10, 0, 100, 42, false), K::invalid, 0, 0},
        {reply(0x12, 0, 100, 42), K::invalid, 0, 0},  // an answer about another code
        {reply(0x10, 0, 100, 42).left(10), K::invalid, 0, 0},
    };
    for (const Case& c : cases) {
        const DDCPacket::Reply r = DDCPacket::parse(c.bytes, 0x10);
        EXPECT_EQ(r.kind, c.kind) << c.bytes.toHex().constData();
        if (c.kind == K::reading) {
            EXPECT_EQ(r.reading, (DDCPacket::Reading{c.current, c.maximum}));
        }
    }
}

TEST_F(DDCEngineTest, ReadOutcomes) {
    DDCEngine& engine = DDCEngine::shared();
    EXPECT_EQ(engine.readNow(0x10, 4), (Platform::DDCReading{Status::reading, 40, 100}));
    EXPECT_EQ(engine.readNow(0x12, 4), (Platform::DDCReading{Status::reading, 0, 100}));

    // An unsupported code is answered at once, without retries.
    sim().i2cLog.clear();
    EXPECT_EQ(engine.readNow(0x62, 4).status, Status::unsupported);
    EXPECT_EQ(writesOn(4).size(), 2u);

    // Wrong checksums every time: five attempts, then no reply.
    sim().update(1, [](Platform::SimDisplay& d) { d.ddc->corruptReplies = true; });
    sim().i2cLog.clear();
    EXPECT_EQ(engine.readNow(0x10, 4).status, Status::noReply);
    EXPECT_EQ(writesOn(4).size(), 10u);

    // A monitor that takes requests but never answers, and one whose requests never get through.
    sim().update(1, [](Platform::SimDisplay& d) { d.ddc->replies = false; });
    EXPECT_EQ(engine.readNow(0x10, 4).status, Status::noReply);
    sim().update(1, [](Platform::SimDisplay& d) { d.ddc->rejectsReads = true; });
    EXPECT_EQ(engine.readNow(0x10, 4).status, Status::rejected);
}

TEST_F(DDCEngineTest, CommandsToOneDisplayKeepTheirSpacing) {
    DDCEngine& engine = DDCEngine::shared();
    sim().i2cLog.clear();
    ASSERT_TRUE(engine.transmit(DDCPacket::setFeature(0x10, 10), 4));
    const int64_t finished = clock->load();
    ASSERT_TRUE(engine.transmit(DDCPacket::setFeature(0x10, 20), 4));
    ASSERT_TRUE(engine.transmit(DDCPacket::setFeature(0x10, 30), 5));
    const auto four = writesOn(4), five = writesOn(5);
    ASSERT_EQ(four.size(), 4u);
    ASSERT_EQ(five.size(), 2u);
    // The first copy 10 ms in, the second 10 ms later; the next command 50 + 10 ms after the last finished.
    EXPECT_EQ(four[1].at - four[0].at, 10'000'000);
    EXPECT_EQ(four[2].at - finished, 60'000'000);
    // Another display only waits the 10 ms pause.
    EXPECT_EQ(five[0].at - four[3].at, 10'000'000);
}

TEST_F(DDCEngineTest, BurstsCoalesceAndEveryCallerHearsBack) {
    DDCEngine& engine = DDCEngine::shared();
    QObject context;
    std::vector<std::pair<int, bool>> heard;
    sim().holdDDCWrites = true;
    engine.write(10, 0x10, 4, &context, [&](bool ok) { heard.push_back({1, ok}); });
    // The first write is on the wire (held); these wait and collapse into one.
    ASSERT_TRUE(test::waitUntil([&] { return !sim().i2cLog.empty(); }));
    engine.write(20, 0x10, 4, &context, [&](bool ok) { heard.push_back({2, ok}); });
    engine.write(30, 0x10, 4, &context, [&](bool ok) { heard.push_back({3, ok}); });
    engine.write(40, 0x10, 4, &context, {});
    engine.write(55, 0x12, 4, &context, [&](bool ok) { heard.push_back({4, ok}); });
    sim().holdDDCWrites = false;
    engine.drain();
    ASSERT_TRUE(test::waitUntil([&] { return heard.size() == 4; }));
    using W = std::tuple<int, uint8_t, uint16_t>;
    EXPECT_EQ(sim().ddcWrites, (std::vector<W>{{4, 0x10, 10}, {4, 0x10, 40}, {4, 0x12, 55}}));
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::pair<int, bool>>{{1, true}, {2, true}, {3, true}, {4, true}}));
}

TEST(DisplayMatcher, ScoresAndAssigns) {
    auto display = [](QString location, uint32_t vendor, uint32_t model, uint32_t serial = 0) {
        Platform::DisplayDescription d;
        d.location = location;
        d.vendor = vendor;
        d.model = model;
        d.serial = serial;
        return d;
    };
    auto service = [](QString location, uint32_t vendor, uint32_t model, uint32_t serial = 0) {
        Platform::DDCService s;
        s.location = location;
        s.vendor = vendor;
        s.model = model;
        s.serial = serial;
        return s;
    };
    // The connector outweighs every other field (and names are spelled per driver).
    EXPECT_EQ(DisplayMatcher::assign(
                  {display(QStringLiteral("HDMI-1"), 1, 2, 3), display(QStringLiteral("DP-1"), 9, 9, 9)},
                  {service(QStringLiteral("DP-1"), 1, 2, 3), service(QStringLiteral("HDMI-A-1"), 9, 9, 9)}),
              (std::map<size_t, size_t>{{0, 1}, {1, 0}}));
    // Two identical monitors without serials or connectors: first to first, second to second.
    EXPECT_EQ(DisplayMatcher::assign({display({}, 5, 6), display({}, 5, 6)},
                                     {service({}, 5, 6), service({}, 5, 6)}),
              (std::map<size_t, size_t>{{0, 0}, {1, 1}}));
    // One left over on each side pairs whatever it scored; two and two that score nothing stay apart.
    EXPECT_EQ(DisplayMatcher::assign({display({}, 1, 1)}, {service({}, 2, 2)}),
              (std::map<size_t, size_t>{{0, 0}}));
    EXPECT_TRUE(
        DisplayMatcher::assign({display({}, 1, 1), display({}, 1, 2)}, {service({}, 3, 3), service({}, 4, 4)})
            .empty());
    // Sizes: 597 and 595 mm are 60 cm, 594 mm is not.
    for (auto [mm, points] : {std::pair{597, 1}, {595, 1}, {594, 0}}) {
        Platform::DisplayDescription d;
        d.widthMM = mm;
        Platform::DDCService s;
        s.vendor = 7;
        s.model = 1;
        s.widthCM = 60;
        EXPECT_EQ(DisplayMatcher::score(d, s), points) << mm;
    }
}
