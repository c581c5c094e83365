#include "Targets.h"

#include "Core/DefaultsStore.h"
#include "Core/Json.h"
#include "Core/PlistCodec.h"
#include "Core/ShortcutStore.h"
#include "Features/Capture/Recents/RecentCaptures.h"
#include "Features/Clipboard/ClipItem.h"
#include "Features/Clipboard/LinkPreviews.h"
#include "Features/ColorPicker/ColorPicker.h"
#include "Features/CommandBar/Engine/Calculator.h"
#include "Features/CommandBar/Engine/Frecency.h"
#include "Features/CommandBar/Engine/TimeZoneConversion.h"
#include "Features/CommandBar/Engine/UnitConversion.h"
#include "Features/CommandBar/Radial/RadialStore.h"
#include "Features/CommandBar/Settings/CommandPreferences.h"
#include "Features/Mixer/MixerStore.h"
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
    defaults.set(QString::fromLatin1(MixerStore::kKey), text);
    MixerStore mixer(&defaults);
    defaults.set(ShortcutStore::key, text);
    ShortcutStore shortcuts(defaults);
    if (const auto book = CommandLearning::decode(text)) (void)book->encode();
    if (const auto scripts = CommandScript::decode(text)) (void)CommandScript::encode(*scripts);
    // Radial wheels that decode encode to the same wheels.
    if (const auto wheels = RadialCoding::decode(text)) {
        if (RadialCoding::decode(RadialCoding::encode(*wheels)) != wheels) std::abort();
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
    if (const auto recents = RecentCaptures::decodeIndex(raw)) {
        if (RecentCaptures::decodeIndex(RecentCaptures::encodeIndex(*recents)) != recents) std::abort();
    }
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
        {"stores", stores},
        {"playerDescription", playerDescription},
    };
    return all;
}

}  // namespace quillmar::fuzz
