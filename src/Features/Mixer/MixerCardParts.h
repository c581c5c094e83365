#pragma once

// Pieces the system output module and the app cards share.

class QIcon;
class QString;

namespace quillmar {

class TextLabel;

namespace MixerCardParts {

/// The level beside a slider: 46 points, right-aligned, rounded digits.
TextLabel* levelLabel(const QString& name);
/// A device's symbol as a menu icon.
QIcon deviceIcon(const QString& symbol);

}  // namespace MixerCardParts
}  // namespace quillmar
