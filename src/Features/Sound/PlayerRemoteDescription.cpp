// The play command's lookup stands apart from the remote's requests, so the
// fuzz build can take the parser without the media facility.
#include "Features/Sound/PlayerRemote.h"

#include <QXmlStreamReader>

namespace quillmar {

std::optional<PlayerRemote::CommandCode> PlayerRemote::parse(const QString& code) {
    const QByteArray bytes = code.toUtf8();
    if (bytes.size() != 8) return std::nullopt;
    auto word = [&bytes](int from) {
        uint32_t value = 0;
        for (int i = from; i < from + 4; ++i) value = (value << 8) | uint8_t(bytes[i]);
        return value;
    };
    return CommandCode{word(0), word(4)};
}

std::optional<Media::Command> PlayerRemote::playCommand(const QByteArray& description) {
    static const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
    QXmlStreamReader xml(description);
    QString interface;
    bool playPause = false, play = false;
    // Only the first command element of each name counts, as a lookup by name would find it.
    std::optional<bool> scriptedPlayPause, scriptedPlay;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        // The usual document type line is fine (nothing is fetched for it), but a
        // description that declares entities of its own is not read at all.
        if (token == QXmlStreamReader::DTD &&
            (!xml.entityDeclarations().isEmpty() || !xml.notationDeclarations().isEmpty()))
            return std::nullopt;
        if (token == QXmlStreamReader::EntityReference) return std::nullopt;
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == u"interface")
                interface = xml.attributes().value(QStringLiteral("name")).toString();
            if (xml.name() == u"method" && interface == playerInterface) {
                const auto name = xml.attributes().value(QStringLiteral("name"));
                playPause = playPause || name == u"PlayPause";
                play = play || name == u"Play";
            }
            if (xml.name() == u"command") {
                const auto attributes = xml.attributes();
                const auto name = attributes.value(QStringLiteral("name"));
                const bool splits = attributes.hasAttribute(QStringLiteral("code")) &&
                                    parse(attributes.value(QStringLiteral("code")).toString()).has_value();
                if (name == u"playpause" && !scriptedPlayPause) scriptedPlayPause = splits;
                if (name == u"play" && !scriptedPlay) scriptedPlay = splits;
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == u"interface") {
            interface.clear();
        }
    }
    if (xml.hasError()) return std::nullopt;
    if (playPause || scriptedPlayPause.value_or(false)) return Media::Command::togglePlayPause;
    if (play || scriptedPlay.value_or(false)) return Media::Command::play;
    return std::nullopt;
}

}  // namespace quillmar
