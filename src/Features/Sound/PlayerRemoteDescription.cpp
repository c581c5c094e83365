// The play command's lookup stands apart from the remote's requests, so the
// fuzz build can take the parser without the media facility.
#include "Features/Sound/PlayerRemote.h"

#include <QXmlStreamReader>

namespace quillmar {

std::optional<Media::Command> PlayerRemote::playCommand(const QByteArray& description) {
    static const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
    QXmlStreamReader xml(description);
    QString interface;
    bool playPause = false, play = false;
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
        } else if (token == QXmlStreamReader::EndElement && xml.name() == u"interface") {
            interface.clear();
        }
    }
    if (xml.hasError()) return std::nullopt;
    if (playPause) return Media::Command::togglePlayPause;
    if (play) return Media::Command::play;
    return std::nullopt;
}

}  // namespace quillmar
