#pragma once

#include "Platform/Media/Media.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

#include <memory>
#include <optional>

namespace quillmar {

/// Tells a media player to play without knowing anything of it beforehand: it
/// reads the play command from the player's own description of its interface,
/// waits for a player that is starting, and sends the command, retrying when the
/// player is not reachable yet. Nothing is reported, in any case.
namespace PlayerRemote {

/// A command as a scripting definition codes it: the event class and the
/// event ID, each four bytes read big-endian.
struct CommandCode {
    uint32_t eventClass = 0;
    uint32_t eventID = 0;
    bool operator==(const CommandCode&) const = default;
};
/// Splits an eight-byte command code (its UTF-8 bytes: the first four the
/// class, the last four the ID); any other length gives none.
std::optional<CommandCode> parse(const QString& code);

/// Command names looked for, in this order: play-or-pause first, then play.
/// The description is the player's bus interface description (its methods
/// "PlayPause" and "Play") or a scripting definition (its "command" elements
/// named "playpause" and "play", each counting only with a code that splits).
/// A description that declares entities, is no XML, or offers neither gives none.
std::optional<Media::Command> playCommand(const QByteArray& description);

/// The player to wait for: the one naming this desktop entry, or run by this process.
struct Target {
    QString desktopEntry;
    int64_t pid = 0;
};
bool matches(const Media::RemotePlayer& player, const Target& target);

/// How long each stage may take, in milliseconds.
struct Timing {
    int poll = 100;
    int launchWait = 15000;
    int settle = 1000;  ///< extra wait for a player that was just started
    int sendTimeout = 2000;
    int retry = 500;
    int attempts = 3;
};

/// Waits up to `launchWait` for the target to publish itself, then (after
/// `settle` more when `justLaunched`) reads its play command, checks that it
/// may be sent (asking the user if needed; anything but granted ends here) and
/// sends it. Runs on the main thread's event loop and never blocks it.
void play(Media& media, const Target& target, bool justLaunched, const Timing& timing = {});

/// Hands a media key (16 Play, 17 Next, 18 Previous) to the player that owns
/// playback; false when no player took it.
bool forwardMediaKey(Media& media, int keyType);

}  // namespace PlayerRemote

}  // namespace quillmar
