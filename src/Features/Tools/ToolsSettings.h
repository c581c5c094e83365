#pragma once

#include "Core/DefaultsStore.h"
#include "Core/Setting.h"
#include "Features/Tools/Cleaning/UnlockCombo.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

/// The tools area's preferences under "tools.": the scratchpad notes, the
/// keyboard-cleaning lock and the coding-agent usage reader. Stored values
/// outside their allowed choices read as the default; every change is written
/// at once and then `onChange` is called.
class ToolsSettings {
public:
    enum class NoteLayout { edit, split, preview };
    static QString rawValue(NoteLayout layout);
    static std::optional<NoteLayout> layoutFromRaw(const QString& raw);
    enum class CleaningStyle { black, indicator };

    explicit ToolsSettings(DefaultsStore& store);
    ToolsSettings(const ToolsSettings&) = delete;
    ToolsSettings& operator=(const ToolsSettings&) = delete;
    /// The instance over the standard store (a new one when tests swap the store).
    static ToolsSettings& shared();

    static const std::vector<int>& cleaningLimits();  ///< 30, 60, 120, 180, 300, 600
    static const std::vector<int>& notifyChoices();   ///< -1, 0, 30, 60, 120, 300
    static const std::vector<int>& warningChoices();  ///< 0, 50, 75, 80, 90, 95

    DefaultsStore& defaults;
    Setting<double> noteFontSize;  ///< 10…22
    Setting<bool> noteMonospaced;
    Setting<QString> noteLayoutRaw;
    Setting<bool> noteSpellCheck;
    Setting<bool> quickNoteOnTop;
    Setting<QString> cleaningStyleRaw;
    Setting<bool> cleaningLocksPointer;
    Setting<int> cleaningLimit;
    Setting<QString> cleaningComboRaw;
    Setting<QStringList> hiddenAgents;
    Setting<bool> checkAgentLimits;
    Setting<int> agentNotifyAfter;
    Setting<int> agentLimitWarning;
    Setting<QString> agentPeriodRaw;

    NoteLayout noteLayout() const { return layoutFromRaw(noteLayoutRaw.get()).value_or(NoteLayout::edit); }
    void setNoteLayout(NoteLayout layout) { noteLayoutRaw.set(rawValue(layout)); }
    CleaningStyle cleaningStyle() const;
    void setCleaningStyle(CleaningStyle style);
    /// The stored combination, or both Super keys when it is missing or does not decode.
    UnlockCombo cleaningCombo() const;
    void setCleaningCombo(const UnlockCombo& combo);
    /// "today", "week" or "month"; anything else reads as "week".
    QString agentPeriod() const;
    /// Tracks or hides an agent; the hidden list is stored sorted.
    void setTracked(const QString& agent, bool tracked);
    /// Calls `handler` (while `context` lives) after any change of a coding-agent setting.
    void watchAgentSettings(QObject* context, const std::function<void()>& handler);

    /// Called after every change of one of the settings.
    std::function<void()> onChange;

private:
    template <typename T>
    void watch(Setting<T>& setting);
};

}  // namespace quillmar
