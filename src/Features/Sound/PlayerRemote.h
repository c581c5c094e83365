#pragma once

#include "Platform/Media/Media.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace quillmar {

/// Tells a media player to play without knowing anything of it beforehand: it
/// reads the play command from the player's own description of its interface,
/// waits for a player that is starting, and sends the command, retrying when the
/// player is not reachable yet. Nothing is reported, in any case.
namespace PlayerRemote {

/// Command names looked for, in this order: play-or-pause first, then play.
/// A description that carries a document type, is no XML, or declares neither
/// gives none.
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
/// `settle` more when `justLaunched`) sends its play command. Runs on the main
/// thread's event loop and never blocks it.
void play(Media& media, const Target& target, bool justLaunched, const Timing& timing = {});

/// Hands a media key (16 Play, 17 Next, 18 Previous) to the player that owns
/// playback; false when no player took it.
bool forwardMediaKey(Media& media, int keyType);

}  // namespace PlayerRemote

}  // namespace quillmar
