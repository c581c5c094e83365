#include "Targets.h"

#include "Core/DefaultsStore.h"
#include "Core/Json.h"
#include "Core/PlistCodec.h"
#include "Core/ShortcutStore.h"
#include "Features/Mixer/MixerStore.h"
#include "Features/Monitor/Network/NetworkDetails.h"
#include "Features/Monitor/Network/SpeedTest.h"
#include "Features/Ports/PortsStore.h"
#include "Features/Sound/MicMuteSweep.h"
#include "Platform/Hardware/ProcFiles.h"
#include "Platform/Network/HostNetwork.h"

#include <QByteArray>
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
    // A microphone mute record that decodes encodes to the same record.
    if (const auto record = MicMuteRecord::decode(text)) {
        if (MicMuteRecord::decode(record->encode()) != record) std::abort();
    }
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

}  // namespace

const std::vector<Target>& targets() {
    static const std::vector<Target> all = {
        {"plist", plist}, {"json", json}, {"lsof", lsof}, {"proc", proc}, {"trace", trace},
    };
    return all;
}

}  // namespace quillmar::fuzz
