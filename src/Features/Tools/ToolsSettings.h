#pragma once

#include "Core/Setting.h"

#include <QString>
#include <optional>

namespace quillmar {

/// The tools module's settings (the scratchpad's editor and quick note).
class ToolsSettings {
public:
    enum class NoteLayout { edit, split, preview };
    static QString rawValue(NoteLayout layout);
    static std::optional<NoteLayout> layoutFromRaw(const QString& raw);

    explicit ToolsSettings(DefaultsStore& store);
    ToolsSettings(const ToolsSettings&) = delete;
    ToolsSettings& operator=(const ToolsSettings&) = delete;
    /// The instance over the standard store (a new one when tests swap the store).
    static ToolsSettings& shared();

    DefaultsStore& defaults;
    Setting<double> noteFontSize;
    Setting<bool> noteMonospaced;
    Setting<QString> noteLayoutRaw;
    Setting<bool> noteSpellCheck;
    Setting<bool> quickNoteOnTop;

    NoteLayout noteLayout() const { return layoutFromRaw(noteLayoutRaw.get()).value_or(NoteLayout::edit); }
    void setNoteLayout(NoteLayout layout) { noteLayoutRaw.set(rawValue(layout)); }
};

}  // namespace quillmar
