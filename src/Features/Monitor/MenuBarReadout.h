#pragma once

#include "Features/Monitor/SystemMonitor.h"
#include "Platform/StatusBar/StatusBar.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <optional>

namespace quillmar {

class MonitorExtras;
class MonitorPreferences;

/// The monitor's readings in the menu bar: GPU load, a temperature, fan speeds,
/// battery time left and a row of small level bars, as text runs and images for
/// the status item. It only reads the samplers; the monitor module's claims keep
/// them fresh.
namespace MenuBarReadout {

enum class BarLevel { normal, elevated, critical };

/// The readout for the item's font and label colour; none when nothing is shown.
std::optional<Platform::StatusReadout> make(const QFont& font, const QColor& label,
                                            const MonitorPreferences& prefs, const SystemMonitor& monitor,
                                            const MonitorExtras& extras);

/// "2:05" for 125 minutes left, "…" while calculating, none otherwise.
std::optional<QString> batteryText(const SystemMonitor::Battery& battery);
/// Whole filled steps of a fraction clamped to 0…1 (not a number: 0).
int quantize(double fraction, int steps);
/// The bar colour level of a fraction; the critical threshold is the larger of the two.
BarLevel level(double fraction, double elevated, double critical);
/// A label-coloured symbol at 0.85 × `pointSize`, cached; null for an unknown name.
QImage symbolImage(const QString& name, double pointSize, const QColor& label);
/// One level bar with its glyph, cached by symbol, height, filled steps, level and ink.
QImage barImage(const QString& symbol, double fraction, BarLevel level, int height, const QColor& label);
/// The number of images drawn since start (the cache's misses).
int imagesDrawn();

}  // namespace MenuBarReadout

}  // namespace quillmar
