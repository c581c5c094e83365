#include "Features/Island/Services/IslandMediaRemote.h"

#include <QLoggingCategory>

namespace quillmar::IslandMediaRemote {

Q_LOGGING_CATEGORY(lcRemote, "quillmar.island.media")

// A command nobody takes changes nothing lasting: the service's optimistic
// state expires and the next reading shows the truth. So a refusal is only logged.
void send(Media& media, Command command) {
    if (!media.sendCommand(command))
        qCDebug(lcRemote) << "no player took command" << static_cast<int>(command);
}

void seek(Media& media, double seconds) {
    if (!media.seek(seconds)) qCDebug(lcRemote) << "no player took seek to" << seconds;
}

}  // namespace quillmar::IslandMediaRemote
