#include "Features/Tools/ToolsSettings.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace quillmar {

QString ToolsSettings::rawValue(NoteLayout layout) {
    switch (layout) {
        case NoteLayout::edit: return QStringLiteral("edit");
        case NoteLayout::split: return QStringLiteral("split");
        case NoteLayout::preview: return QStringLiteral("preview");
    }
    return {};
}

std::optional<ToolsSettings::NoteLayout> ToolsSettings::layoutFromRaw(const QString& raw) {
    for (NoteLayout l : {NoteLayout::edit, NoteLayout::split, NoteLayout::preview})
        if (rawValue(l) == raw) return l;
    return std::nullopt;
}

ToolsSettings::ToolsSettings(DefaultsStore& store)
    : defaults(store),
      noteFontSize(store, QStringLiteral("tools.scratchpad.fontSize"), 13.0,
                   [](double v) { return std::isfinite(v) ? std::clamp(v, 10.0, 22.0) : 13.0; }),
      noteMonospaced(store, QStringLiteral("tools.scratchpad.monospaced"), false),
      noteLayoutRaw(store, QStringLiteral("tools.scratchpad.layout"), QStringLiteral("edit"),
                    [](QString v) { return layoutFromRaw(v) ? v : QStringLiteral("edit"); }),
      noteSpellCheck(store, QStringLiteral("tools.scratchpad.spellCheck"), false),
      quickNoteOnTop(store, QStringLiteral("tools.scratchpad.quickNoteOnTop"), true) {}

ToolsSettings& ToolsSettings::shared() {
    static std::unique_ptr<ToolsSettings> instance;
    static DefaultsStore* over = nullptr;
    DefaultsStore& standard = DefaultsStore::standard();
    if (!instance || over != &standard) {
        instance = std::make_unique<ToolsSettings>(standard);
        over = &standard;
    }
    return *instance;
}

}  // namespace quillmar
