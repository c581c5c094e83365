#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quillmar {

/// The key combination that ends a cleaning lock when held for 3 seconds: one
/// group per key position, each listing alternative virtual key codes.
struct UnlockCombo {
    std::vector<std::vector<uint16_t>> groups;
    QString label;
    bool operator==(const UnlockCombo&) const = default;

    /// Which preset these keys are, whatever words were stored with them; none for others.
    std::optional<size_t> presetIndex() const;
    /// The label to show: a preset's own words (a preset stored under an older wording
    /// reads as it does today), else the stored label.
    QString shownLabel() const;
    /// Every key code of every group, in order, repeats kept.
    std::vector<uint16_t> allKeys() const;
    /// The stored text form: JSON with "groups" and "label"; none when it cannot be written.
    std::optional<QString> encoded() const;
    /// Reads the stored form: at least two groups, none empty, every code below 128.
    static std::optional<UnlockCombo> fromEncoded(const QString& text);

    static const UnlockCombo& bothCommands();
    static const UnlockCombo& bothShifts();
    static const UnlockCombo& escapeAndReturn();
    static const std::vector<UnlockCombo>& presets();

    /// A recorded combination of two to four distinct keys (first of a code wins),
    /// modifiers first from left Control to right Command, then the others in
    /// the order pressed; none for fewer or more keys.
    static std::optional<UnlockCombo> custom(const std::vector<std::pair<uint16_t, QString>>& keys);
    /// The key's name: a fixed one, else what it types upper-cased, else "Key " and its code.
    static QString name(uint16_t code, const std::optional<QString>& characters = std::nullopt);
    /// The modifier-flags bit that is set while the modifier key is down; none for other keys.
    static std::optional<uint32_t> modifierBit(uint16_t code);
};

}  // namespace quillmar
