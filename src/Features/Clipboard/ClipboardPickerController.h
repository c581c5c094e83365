#pragma once

#include "Core/FloatingPanel.h"
#include "Features/Clipboard/ClipboardPicker.h"
#include "Platform/Workspace/Workspace.h"

#include <QObject>
#include <QPointer>
#include <optional>

class QKeyEvent;
class QVariantAnimation;

namespace quillmar {

class ClipboardStore;
class FeatureStore;
class Snippets;

/// The floating history picker opened by the clipboard shortcut: placed on the
/// screen under the pointer, driven by the keyboard, and closed by any choice.
class ClipboardPickerController : public QObject {
    Q_OBJECT
public:
    using Mode = ClipboardPickerModel::Mode;

    ClipboardPickerController(ClipboardStore& store, FeatureStore& features);
    ~ClipboardPickerController() override;

    static constexpr int kFadeInMs = 180;
    static constexpr int kFadeOutMs = 140;

    /// The picker's panel, or null before its first use.
    FloatingPanel* panel() const { return m_panel; }
    ClipboardPickerModel& model() { return m_model; }
    ClipboardPickerView* view() const { return m_view; }
    /// Opens the picker (or resets and re-places it when open); nothing while the
    /// clipboard feature is off.
    void show(Mode mode);
    /// Starts closing: the fade runs, then the panel is hidden unless a show
    /// came in the meantime.
    void close();
    /// Closes at once, without the fade: a choice hands the keyboard back before
    /// its paste arrives (on X11 the picker holds the keyboard while shown).
    void closeForChoice();
    Mode mode() const { return m_model.mode(); }
    /// Whether the key monitor is on (only while the picker is open).
    bool isMonitoring() const { return m_monitoring; }
    /// Handles one key press while the picker has the keyboard; true when consumed.
    bool handle(QKeyEvent* event);
    /// Opens the settings window on the clipboard page (set by the application).
    std::function<void()> openSettings;
    /// Opens the settings window on the snippets page.
    std::function<void()> openSnippetSettings;
    /// The snippet library of the snippets mode.
    void setSnippets(Snippets* snippets) { m_model.setSnippets(snippets); }
    /// Types a chosen snippet into the program underneath; tests may replace it.
    std::function<void(const TextSnippet&)> insertSnippet;

protected:
private:
    void makePanel();
    /// Lets the closed picker's window go.
    void releasePanel();
    void choose(const ClipItem& item, bool paste);
    void insert(const TextSnippet& snippet);

    ClipboardStore& m_store;
    FeatureStore& m_features;
    ClipboardPickerModel m_model;
    QPointer<FloatingPanel> m_panel;
    ClipboardPickerView* m_view = nullptr;
    /// Counts shows, so that a fade-out finishing after a new show leaves the panel up.
    bool m_monitoring = false;
    /// The window the picker was opened over: a moment with no window in front as it closes
    /// must not cost the paste its target.
    std::optional<Platform::InputTarget> m_target;
};

}  // namespace quillmar
