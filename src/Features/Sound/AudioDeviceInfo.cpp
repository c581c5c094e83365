#include "Features/Sound/AudioDeviceInfo.h"

#include "Platform/Audio/Audio.h"

#include <QStringList>

namespace quillmar {

QString HeadphoneMatcher::normalize(const QString& name) {
    // Decomposing separates accents from their letters; dropping the marks folds them.
    const QString decomposed = name.normalized(QString::NormalizationForm_KD).toCaseFolded();
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing) continue;
        out.append(c.isLetterOrNumber() ? c : QChar(u' '));
    }
    return out.simplified();
}

bool HeadphoneMatcher::matches(const QString& name) {
    static const QStringList words = {QStringLiteral("headphone"), QStringLiteral("headphones"),
                                      QStringLiteral("headset"),   QStringLiteral("earphone"),
                                      QStringLiteral("earphones"), QStringLiteral("earbud"),
                                      QStringLiteral("earbuds"),   QStringLiteral("airpods"),
                                      QStringLiteral("earpods"),   QStringLiteral("beats")};
    static const QStringList phrases = {
        QStringLiteral("galaxy buds"), QStringLiteral("pixel buds"), QStringLiteral("bose qc"),
        QStringLiteral("sony wh"),     QStringLiteral("sony wf"),    QStringLiteral("wh 1000"),
        QStringLiteral("wf 1000"),     QStringLiteral("jabra"),      QStringLiteral("soundcore")};
    const QString n = normalize(name);
    if (n.isEmpty()) return false;
    for (const QString& word : n.split(u' ')) {
        if (words.contains(word)) return true;
    }
    const QString padded = u' ' + n + u' ';
    for (const QString& phrase : phrases) {
        if (padded.contains(u' ' + phrase)) return true;
    }
    return false;
}

QString AudioDeviceInfo::symbol(const QString& name, uint32_t transport, bool isPersonal) {
    using namespace Platform::AudioTransport;
    auto has = [&](const char* text) { return name.contains(QString::fromUtf8(text), Qt::CaseInsensitive); };
    const QString personal = QStringLiteral("headphones");
    switch (transport) {
        case airPlay: return QStringLiteral("airplay.audio");
        case bluetooth:
        case bluetoothLE:
            if (has("airpods max")) return QStringLiteral("airpods.max");
            if (has("airpods pro")) return QStringLiteral("airpods.pro");
            if (has("airpods")) return QStringLiteral("airpods");
            if (has("beats")) return QStringLiteral("beats.headphones");
            if (isPersonal || HeadphoneMatcher::matches(name)) return personal;
            return QStringLiteral("hifispeaker");
        case builtIn: return isPersonal ? personal : QStringLiteral("laptopcomputer");
        case displayPort:
        case hdmi: return QStringLiteral("tv");
        case autoAggregate:
        case aggregate:
        case virtualDevice: return QStringLiteral("waveform");
        case usb: return isPersonal ? personal : QStringLiteral("cable.connector");
        default: return isPersonal ? personal : QStringLiteral("hifispeaker");
    }
}

AudioDeviceInfo::Outputs AudioDeviceInfo::readOutputs(Platform::Audio& audio) {
    Outputs r;
    for (const auto& d : audio.devices()) {
        if (d.outputChannels > 0) r.devices.push_back(d);
    }
    const uint32_t id = audio.defaultOutputDevice();
    for (const auto& d : r.devices) {
        if (id != 0 && d.id == id) {
            r.defaultUID = d.uid;
            break;
        }
    }
    if (r.devices.empty()) r.unavailableReason = audio.unavailableReason();
    return r;
}

std::vector<int> AudioDeviceInfo::listen(Platform::Audio& audio,
                                         std::initializer_list<Platform::AudioProperty> properties,
                                         const std::function<void()>& handler) {
    std::vector<int> tokens;
    for (auto property : properties) {
        if (auto token = audio.addListener(property, 0, handler)) tokens.push_back(*token);
    }
    return tokens;
}

}  // namespace quillmar
