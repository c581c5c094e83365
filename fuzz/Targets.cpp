#include "Targets.h"

#include "Base/Json.h"
#include "Core/DefaultsStore.h"
#include "Core/PlistCodec.h"
#include "Core/ShortcutStore.h"
#include "Features/AppUpdates/Shared/AppInventory.h"
#include "Features/AppUpdates/Shared/AppUpdates.h"
#include "Features/AppUpdates/Updates/UpdateFeeds.h"
#include "Features/Capture/Media/MediaJobs.h"
#include "Features/Capture/Recents/RecentCaptures.h"
#include "Features/Capture/Record/RecordingRecovery.h"
#include "Features/Clipboard/ClipItem.h"
#include "Features/Clipboard/LinkPreviews.h"
#include "Features/ColorPicker/ColorPicker.h"
#include "Features/CommandBar/CommandPreferences.h"
#include "Features/CommandBar/Engine/Calculator.h"
#include "Features/CommandBar/Engine/Frecency.h"
#include "Features/CommandBar/Engine/TimeZoneConversion.h"
#include "Features/CommandBar/Engine/UnitConversion.h"
#include "Features/CommandBar/Radial/RadialStore.h"
#include "Features/Files/Shelf/ShelfItem.h"
#include "Features/Homebrew/BrewJson.h"
#include "Features/Input/Logic/MouseBindings.h"
#include "Features/Input/System/PointerAcceleration.h"
#include "Features/Island/Services/IslandCalendar.h"
#include "Features/Mixer/MixerStore.h"
#include "Features/Monitor/Fans/FanHelperProtocol.h"
#include "Features/Monitor/Network/NetworkDetails.h"
#include "Features/Monitor/Network/SpeedTest.h"
#include "Features/Ports/PortsStore.h"
#include "Features/QuitApps/GuardConfig.h"
#include "Features/Scratchpad/ScratchpadStore.h"
#include "Features/Snippets/TextSnippet.h"
#include "Features/Sound/MicMuteSweep.h"
#include "Features/Sound/PlayerRemote.h"
#include "Features/Tools/Agents/AgentLedger.h"
#include "Features/Tools/Agents/AgentParsing.h"
#include "Features/Tools/Backup/SettingsBackup.h"
#include "Platform/Displays/Edid.h"
#include "Platform/Hardware/GraphicsReports.h"
#include "Platform/Hardware/ProcFiles.h"
#include "Platform/Network/HostNetwork.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QString>

#include <cstdlib>

namespace quillmar::fuzz {
namespace {

QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A property list that decodes must encode again and read back.
void plist(const uint8_t* data, size_t size) {
    const auto value = PlistCodec::decode(bytes(data, size));
    if (!value) return;
    const auto xml = PlistCodec::encodeXml(*value);
    if (xml && !PlistCodec::decode(*xml)) std::abort();
}

// JSON that parses can be written out again (the writer recurses, the bound
// keeps it shallow); the JSON stores load it as they would from the settings.
void json(const uint8_t* data, size_t size) {
    const QByteArray text = bytes(data, size);
    if (const auto value = parseJson(text)) (void)value->dump();
    if (const auto history = SpeedTest::decode(text)) (void)SpeedTest::encode(*history);
    DefaultsStore defaults;
    defaults.set(ShortcutStore::key, text);
    ShortcutStore shortcuts(defaults);
    if (const auto scripts = CommandScript::decode(text)) (void)CommandScript::encode(*scripts);
    // Radial wheels that decode encode to the same wheels.
    if (const auto wheels = RadialCoding::decode(text)) {
        const auto again = RadialCoding::decode(RadialCoding::encode(wheels->profiles));
        if (!again || again->profiles != wheels->profiles || again->damagedCount != 0) std::abort();
    }
    // A microphone mute record that decodes encodes to the same record.
    if (const auto record = MicMuteRecord::decode(text)) {
        if (MicMuteRecord::decode(record->encode()) != record) std::abort();
    }
}

// What is typed into the command bar goes through its three answer engines.
void commandQuery(const uint8_t* data, size_t size) {
    const QString query = QString::fromUtf8(bytes(data, size));
    (void)CommandCalculator::evaluate(query);
    (void)CommandUnits::convert(query);
    (void)CommandTimeZones::convert(query, QDateTime::currentDateTimeUtc(), QTimeZone::utc());
}

void lsof(const uint8_t* data, size_t size) {
    const auto listeners = PortsStore::parse(QString::fromUtf8(bytes(data, size)));
    for (const auto& l : listeners) {
        (void)l.id();
        (void)l.isPublic();
        (void)l.localURL();
    }
}

void proc(const uint8_t* data, size_t size) {
    const QByteArray text = bytes(data, size);
    (void)Platform::ProcFiles::parseStat(text.constData(), size_t(text.size()));
    (void)Platform::ProcFiles::parseMeminfo(text);
    (void)Platform::ProcFiles::parseCpuTicks(text);
    (void)Platform::ProcFiles::parseCmdline(text);
    (void)Platform::ProcFiles::parseSockets(text, false);
    (void)Platform::ProcFiles::parseSockets(text, true);
    (void)Platform::HostNetwork::parseRoutes(text);
    (void)Platform::HostNetwork::parseWireless(text, QStringLiteral("wlan0"));
}

// The speed-test program's terminal output and its JSON summary.
void speedtest(const uint8_t* data, size_t size) {
    const QByteArray raw = bytes(data, size);
    for (const QString& line : NetworkQualityParser::lines(QString::fromUtf8(raw)))
        (void)NetworkQualityParser::progress(line);
    (void)NetworkQualityParser::result(raw, QDateTime::fromSecsSinceEpoch(0));
}

void edid(const uint8_t* data, size_t size) { (void)Platform::parseEdid(bytes(data, size)); }

// A line to the fan service (which runs as the administrator) and its answer:
// what decodes encodes to the same message.
void fanRequest(const uint8_t* data, size_t size) {
    const QByteArray line = bytes(data, size);
    if (const auto request = FanHelperRequest::decode(line)) {
        if (FanHelperRequest::decode(request->encoded()) != request) std::abort();
        if (request->configuration && request->configuration->isValid())
            if (const auto* curves = request->configuration->asCurves())
                for (const FanCurve& curve : *curves) (void)curve.level(60);
    }
    if (const auto response = FanHelperResponse::decode(line))
        if (FanHelperResponse::decode(response->encoded()) != response) std::abort();
}

// The stored fan curve: what loads is a valid curve whose levels stay in range.
void fanCurve(const uint8_t* data, size_t size) {
    const QByteArray stored = bytes(data, size);
    if (const auto curve = FanCurve::decode(stored))
        if (FanCurve::decode(curve->encoded()) != curve) std::abort();
    const FanCurve loaded = FanCurve::fromStored(stored);
    if (!loaded.isValid()) std::abort();
    for (const double t : {-40.0, 20.0, 55.5, 110.0, 500.0}) {
        const int level = loaded.level(t);
        if (level < 0 || level > 100) std::abort();
    }
}

// The wireless tool's report of the current link.
void iwLink(const uint8_t* data, size_t size) {
    (void)Platform::HostNetwork::parseLink(QString::fromUtf8(bytes(data, size)));
}

// The graphics drivers' per-client reports and the vendor tool's answer.
void graphics(const uint8_t* data, size_t size) {
    const QByteArray text = bytes(data, size);
    (void)Platform::GraphicsReports::parseDrmFdinfo(text);
    for (const auto& card : Platform::GraphicsReports::parseNvidiaQuery(text))
        if (card.name.isEmpty()) std::abort();
}

// The kernel's table of interface counters.
void netDev(const uint8_t* data, size_t size) {
    for (const auto& [name, counters] : Platform::ProcFiles::parseNetDev(bytes(data, size)))
        if (name.isEmpty()) std::abort();
}

void trace(const uint8_t* data, size_t size) {
    (void)NetworkInspector::parseTrace(QString::fromUtf8(bytes(data, size)));
}

// The clipboard history file: what decodes is written again and reads back
// whole, so a saved history never loses a clip the load accepted.
void clips(const uint8_t* data, size_t size) {
    const auto decoded = ClipHistoryFile::decode(bytes(data, size));
    for (const ClipItem& item : decoded.items) (void)item.matches(QStringLiteral("a"));
    const auto again = ClipHistoryFile::decode(ClipHistoryFile::encode(decoded.items));
    if (!again.readable || again.skipped != 0 || again.items.size() != decoded.items.size()) std::abort();
}

// The colour picker's recent colours, and every copy format of each.
void colors(const uint8_t* data, size_t size) {
    const auto recent = ColorPicker::decodeRecent(bytes(data, size));
    if (!recent) return;
    if (int(recent->size()) > ColorPicker::recentLimit) std::abort();
    for (const auto& sample : *recent)
        for (const auto format : ColorPicker::allFormats)
            if (sample.string(format).isEmpty()) std::abort();
}

// A fetched page's title and icon address. Reading the title's entities
// needs the text engine, hence an application on the offscreen platform.
void html(const uint8_t* data, size_t size) {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    }
    (void)LinkFetcher::parse(bytes(data, size), QUrl(QStringLiteral("https://example.com/a/")));
}

// A media player's description of its interface, as it answers over the bus.
void playerDescription(const uint8_t* data, size_t size) {
    (void)PlayerRemote::playCommand(bytes(data, size));
}

// One line of an assistant's log through every parser, and the same bytes as a
// ledger section of the usage archive.
void agentLog(const uint8_t* data, size_t size) {
    const JSONLineScanner line(reinterpret_cast<const char*>(data), size);
    for (AgentKind agent : {AgentKind::claude, AgentKind::codex, AgentKind::copilot}) {
        const LogFileContext context(agent, "/logs/p/s/subagents/events.jsonl");
        ParserState state;
        (void)ClaudeLogParser::parse(line, context, state, 0);
        (void)CodexLogParser::parse(line, context, state, 0);
        (void)CopilotLogParser::parse(line, context, state, 0);
    }
    AgentLedger ledger;
    BinaryReader reader(bytes(data, size));
    (void)ledger.decode(reader);
}

// The notes file, the snippet library (also as an imported file), the quit
// and close rules and a settings backup: what a notes file decodes to is
// written again and reads back the same.
void stores(const uint8_t* data, size_t size) {
    const QByteArray raw = bytes(data, size);
    if (const auto document = ScratchpadStore::decode(raw)) {
        const auto encoded = ScratchpadStore::encode(*document);
        if (!encoded || ScratchpadStore::decode(*encoded) != document) std::abort();
    }
    (void)SnippetLibrary::decode(raw);
    (void)GuardConfig::decode(raw);
    (void)SettingsBackup::decode(raw);
}

// The recent captures' index: what decodes is written again and reads back the same.
void captureIndex(const uint8_t* data, size_t size) {
    if (const auto recents = RecentCaptures::decodeIndex(bytes(data, size))) {
        if (RecentCaptures::decodeIndex(RecentCaptures::encodeIndex(*recents)) != recents) std::abort();
    }
}

// The shelf's file: what decodes is written again and reads back the same items.
void shelf(const uint8_t* data, size_t size) {
    if (const auto decoded = ShelfFile::decode(bytes(data, size))) {
        const auto again = ShelfFile::decode(ShelfFile::encode(decoded->items));
        if (!again || again->items != decoded->items || again->unreadable != 0) std::abort();
    }
}

// The mixer's stored record, loaded as the store loads it from the settings: what
// loads is saved again and loads back to the same levels, routes and names.
void mixerStore(const uint8_t* data, size_t size) {
    DefaultsStore defaults;
    defaults.set(QString::fromLatin1(MixerStore::kKey), bytes(data, size));
    MixerStore mixer(&defaults);
    mixer.flush();
    MixerStore again(&defaults);
    if (again.loadFailed() || again.levels() != mixer.levels() || again.routes() != mixer.routes() ||
        again.names() != mixer.names() || again.muted() != mixer.muted() ||
        again.favorites() != mixer.favorites())
        std::abort();
}

// The command bar's learning record: a record that decodes encodes to one that decodes the same.
void learningRecord(const uint8_t* data, size_t size) {
    const auto book = CommandLearning::decode(bytes(data, size));
    if (!book) return;
    const auto again = CommandLearning::decode(book->encode());
    if (!again || again->entries != book->entries || again->habits != book->habits) std::abort();
}

// The input engine's stored data: the mouse bindings and the pointer journal. What
// decodes must encode again and read back the same.
void inputStores(const uint8_t* data, size_t size) {
    const QByteArray raw = bytes(data, size);
    const auto bindings = MouseBinding::decodeList(raw);
    if (MouseBinding::decodeList(MouseBinding::encodeList(bindings)) != bindings) std::abort();
    if (const auto journal = AccelerationWork::decode(raw)) {
        const auto again = AccelerationWork::decode(AccelerationWork::encode(*journal));
        if (!again || again->entries != journal->entries || again->bootTime != journal->bootTime)
            std::abort();
    }
}

// What app updates reads from outside: appcast feeds, the Electron update
// files, AppImage update information, Flatpak metadata, release notes, and
// its own saved list (which must read back the same once written).
void updateFeeds(const uint8_t* data, size_t size) {
    const QByteArray raw = bytes(data, size);
    const QString text = QString::fromUtf8(raw);
    if (const auto items = Appcast::parse(raw))
        (void)Appcast::bestUpdate(*items, QStringLiteral("100"), QStringLiteral("1.0"), QStringLiteral("6.1"),
                                  QStringLiteral("x86_64"));
    (void)ElectronFeed::config(text);
    (void)ElectronFeed::manifest(text);
    (void)ElectronFeed::configFromUpdateInformation(text);
    (void)AppInventory::metainfoVersion(raw);
    (void)ReleaseNotes::plainText(text, 4000);
    if (const auto cache = AppUpdates::decodeCache(raw)) {
        const auto again = AppUpdates::decodeCache(AppUpdates::encodeCache(*cache));
        if (!again || again->updates != cache->updates || again->problems != cache->problems) std::abort();
    }
}

// A recording's record of its segments, as a crash leaves it: only plain
// segment names inside the folder may come out of it.
void recordingRecord(const uint8_t* data, size_t size) {
    const auto record =
        RecordingRecovery::readRecord(bytes(data, size), QStringLiteral("/nonexistent-quillmar"));
    if (record)
        for (const QString& path : record->segments)
            if (!path.startsWith(QStringLiteral("/nonexistent-quillmar/segment-"))) std::abort();
}

// Camera details carried from a photo into a converted JPEG or PNG.
void exif(const uint8_t* data, size_t size) {
    const QByteArray file = bytes(data, size);
    const auto block = ImageTools::jpegExif(file);
    const QByteArray upright = ImageTools::uprightExif(block.value_or(file));
    (void)ImageTools::withExif(QByteArray("\xFF\xD8\xFF\xD9", 4), upright, ImageFormat::jpeg);
    (void)ImageTools::withExif(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\0IDAT", 16), upright, ImageFormat::png);
}

// A calendar file the user chose, or a calendar of the desktop's calendar service: whatever
// it holds, only events of the window asked for that have not ended, at most the limit.
void ics(const uint8_t* data, size_t size) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1705305600, Qt::UTC);
    const QDateTime to = now.addDays(2);
    const IslandCalendar::Source source{
        QString(), QColor(), QString::fromUtf8(bytes(data, size)), QUrl(), {}};
    const auto events = IslandCalendar::parse({source}, now, to, now, {QStringLiteral("me@example.com")});
    if (events.size() > size_t(IslandCalendar::kLimit)) std::abort();
    for (const auto& event : events)
        if (event.end <= now || event.start >= to || event.title.isEmpty()) std::abort();
}

// The package manager's answers: its JSON lists and details, and its search output. Every name
// that comes out of a search is one that may be handed back to it.
void brewOutput(const uint8_t* data, size_t size) {
    const QByteArray raw = bytes(data, size);
    (void)BrewJson::parseInfo(raw);
    (void)BrewJson::parseOutdated(raw);
    (void)BrewJson::parseDetails(raw, false);
    (void)BrewJson::parseDetails(raw, true);
    const auto names = BrewJson::parseNames(QString::fromUtf8(raw), false);
    for (const auto& p : BrewJson::rank(names, QStringLiteral("a")))
        if (!BrewJson::isValidToken(p.name)) std::abort();
}

}  // namespace

const std::vector<Target>& targets() {
    static const std::vector<Target> all = {
        {"plist", plist},
        {"json", json},
        {"lsof", lsof},
        {"proc", proc},
        {"trace", trace},
        {"clips", clips},
        {"colors", colors},
        {"html", html},
        {"commandQuery", commandQuery},
        {"speedtest", speedtest},
        {"agentLog", agentLog},
        {"edid", edid},
        {"fanRequest", fanRequest},
        {"fanCurve", fanCurve},
        {"iwLink", iwLink},
        {"netDev", netDev},
        {"graphics", graphics},
        {"stores", stores},
        {"captureIndex", captureIndex},
        {"shelf", shelf},
        {"mixerStore", mixerStore},
        {"learningRecord", learningRecord},
        {"playerDescription", playerDescription},
        {"inputStores", inputStores},
        {"recordingRecord", recordingRecord},
        {"exif", exif},
        {"updateFeeds", updateFeeds},
        {"ics", ics},
        {"brewOutput", brewOutput},
    };
    return all;
}

}  // namespace quillmar::fuzz
