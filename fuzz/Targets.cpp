#include "Targets.h"

#include "Core/DefaultsStore.h"
#include "Core/Json.h"
#include "Core/PlistCodec.h"
#include "Core/ShortcutStore.h"
#include "Features/Clipboard/ClipItem.h"
#include "Features/Clipboard/LinkPreviews.h"
#include "Features/ColorPicker/ColorPicker.h"
#include "Features/Mixer/MixerStore.h"
#include "Features/Monitor/Network/NetworkDetails.h"
#include "Features/Monitor/Network/SpeedTest.h"
#include "Features/Ports/PortsStore.h"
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

}  // namespace

const std::vector<Target>& targets() {
    static const std::vector<Target> all = {
        {"plist", plist}, {"json", json},   {"lsof", lsof},     {"proc", proc},
        {"trace", trace}, {"clips", clips}, {"colors", colors}, {"html", html},
    };
    return all;
}

}  // namespace quillmar::fuzz
