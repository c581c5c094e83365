#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace quillmar {

class FeatureStore;

/// What the home tab stacks, and its tile grid.
namespace HomeLayout {

enum class Block { nowPlaying, tiles, sound, mixer, displays, timer, placeholder };
/// The blocks placed for the enabled set, top to bottom.
std::vector<Block> blocks(const FeatureStore& features);

enum class Tile { keepAwake, darkMode, cleanDesktop, hiddenFiles, lock, screenOff };
/// The tile grid's cells in reading order.
std::vector<Tile> tiles(const FeatureStore& features);
constexpr int kTileColumns = 3;
/// Row and column of the cell at `index` in the three-column grid.
struct Cell {
    int row;
    int column;
    bool operator==(const Cell&) const = default;
};
Cell cell(int index, int columns = kTileColumns);

}  // namespace HomeLayout

/// The timer module's lengths and texts.
namespace TimerFace {

const std::vector<int>& chipLengths();
const std::vector<int>& menuLengths();
/// "5m".
QString chipTitle(int minutes);
/// "1 minute", "15 minutes", "1 hour", "1 hour 30 min", "2 hours".
QString menuTitle(int minutes);
/// "Paused" while paused, else the label, or "Timer" when it is empty.
QString caption(bool isPaused, const QString& label);

}  // namespace TimerFace

/// Texts of the now-playing card.
namespace NowPlayingText {

/// The artist and the application joined with " · ", leaving out empty parts.
QString subtitle(const QString& artist, const std::optional<QString>& appName);
/// "Open <app>", or empty without a name.
QString artworkHelp(const std::optional<QString>& appName);

}  // namespace NowPlayingText

/// Texts of the housekeeping tiles.
namespace HousekeepingText {

QString ejectTitle(int ejectableCount);
QString ejectDetail(int ejectableCount);

}  // namespace HousekeepingText

}  // namespace quillmar
