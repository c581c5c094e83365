#pragma once

#include "Core/DeliveryGate.h"
#include "Core/FloatingPanel.h"
#include "Features/CommandBar/Bar/CommandBarModel.h"
#include "Features/CommandBar/Engine/CandidateIndex.h"
#include "Features/CommandBar/Sources/AppIndex.h"
#include "Features/CommandBar/Sources/FileSearch.h"
#include "Features/CommandBar/Sources/MenuIndex.h"
#include "Features/CommandBar/Sources/WindowIndex.h"
#include "Platform/Workspace/Workspace.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QVariantAnimation;

namespace quillmar {

class ClipboardStore;
class Snippets;
class CommandBarView;
class CommandLearningStore;
class CommandPreferences;
class FeatureStore;
class ShortcutStore;

/// Text selected in the front application when the bar opened.
struct CommandSelection {
    /// Longer selections (a whole document) get no selection actions.
    static constexpr qsizetype kMaxCharacters = 20000;
    QString text;
    QString preview;
    int wordCount = 0;
    /// Whether the text was read from a field that takes typing, so replacing it is offered.
    bool isEditable = false;
    /// None for a blank or too long text.
    static std::optional<CommandSelection> make(const QString& text, bool editable);
};

/// The command bar: a floating launcher opened by its shortcut, searching every
/// source, ranking on each keystroke off the main thread, and running the chosen result.
class CommandBarController : public QObject {
    Q_OBJECT
public:
    struct Context {
        FeatureStore& features;
        ShortcutStore& shortcuts;
        CommandPreferences& prefs;
        CommandLearningStore& learning;
        ClipboardStore* clipboard = nullptr;
        /// The snippet library the bar offers.
        Snippets* snippets = nullptr;
        /// XDG data folders for the application index (the system's when empty).
        QStringList dataDirs;
    };

    explicit CommandBarController(Context context);
    ~CommandBarController() override;

    static constexpr int kWidth = 780;
    static constexpr int kHeight = 488;
    static constexpr int kFadeInMs = 180;
    static constexpr int kFadeOutMs = 140;

    CommandBarModel model;
    CommandAppIndex apps;
    CommandWindowIndex windows;
    CommandFileSearch files;
    CommandMenuIndex menus;

    bool isOpen() const { return m_isOpen; }
    FloatingPanel* panel() const { return m_panel; }
    CommandBarView* view() const { return m_view; }
    int generation() const { return m_generation; }
    int opening() const { return m_opening; }
    /// Rankings applied to the model so far (tests wait on it).
    int appliedRankings() const { return m_applied; }

    void show();
    void close();
    void toggle();
    void tearDown();
    void makePanel();
    bool handleKey(QKeyEvent* event);

    /// The effective scope and search text of the current query.
    CommandScope effectiveScope() const;
    QString searchText() const;
    std::vector<CommandScope> availableScopes() const;
    std::vector<CommandCandidate> answers(const QString& query) const;
    CommandCandidate webSearch(const QString& query) const;
    std::vector<CommandCandidate> selectionActions(const CommandSelection& selection) const;
    static std::optional<QUrl> webAddress(const QString& text);

    /// Runs a result as Return does.
    void run(const CommandResult& result, bool alternate);
    /// Carries out a payload (after the bar closed).
    /// Text goes into `target`, the window the bar was opened over.
    void perform(const CommandPayload& payload, bool alternate, const std::optional<CommandWindow>& window,
                 const Platform::InputTarget& target);
    /// Replaces `perform` (tests observe what would run).
    std::function<void(const CommandPayload&, bool)> performHook;
    /// Opens the settings window at the command bar's page (set by the module).
    std::function<void()> openSettings;

    static std::vector<CommandCandidate>& emojiCandidates();

    const std::vector<CommandCandidate>& appCandidates() const { return m_appCandidates; }
    const std::vector<CommandCandidate>& openingCandidates() const { return m_openingCandidates; }
    const std::vector<CommandCandidate>& fileCandidates() const { return m_fileCandidates; }
    const std::vector<CommandCandidate>& windowCandidates() const { return m_windowCandidates; }
    const std::vector<CommandCandidate>& menuCandidates() const { return m_menuCandidates; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool accessibilityTrusted();
    void queryChanged();
    void rank();
    void startLoads();
    void readSelection();
    void rebuildApps();
    void rebuildPanes();
    void rebuildWindows();
    void rebuildFiles();
    void rebuildMenus();
    void rebuildOpeningCandidates();
    void prewarmEmoji(std::function<void()> then);
    QRect frame() const;
    void fade(double to, int ms, std::function<void()> done);
    std::optional<QString> paneEntry(const QString& id) const;

    Context m_context;
    QPointer<FloatingPanel> m_panel;
    CommandBarView* m_view = nullptr;
    QVariantAnimation* m_fade = nullptr;
    bool m_isOpen = false;
    int m_opening = 0;
    int m_generation = 0;
    int m_applied = 0;
    int m_rankedGeneration = 0;  ///< the ranking whose results the list shows
    /// Return pressed before the results of what was typed had come: runs them (with this
    /// alternate flag) once they come, rather than what the list showed for less.
    std::optional<bool> m_runWhenRanked;
    /// Held while Return waits so: the choice is on its way, and a hot key pressed meanwhile
    /// (the bar's own, to ask again) acts after it (see `DeliveryGate`).
    DeliveryGate::Pass m_runPass;
    quint64 m_dismissGeneration = 0;
    bool m_pendingReset = true;
    bool m_browsing = false;
    bool m_composing = false;
    std::optional<CommandSelection> m_selection;
    /// The application the bar was opened over, when it is another one.
    std::optional<int64_t> m_frontPid;
    /// The window the bar was opened over, as it opened: an answer goes there, even should the
    /// desktop's idea of the last window in front be gone by the time it is inserted.
    Platform::InputTarget m_target;
    std::vector<CommandCandidate> m_appCandidates, m_paneCandidates, m_openingCandidates, m_windowCandidates,
        m_menuCandidates, m_fileCandidates;
    /// Counts the changes of the lists other than files, which change with every keystroke.
    quint64 m_steadyVersion = 0;
    /// Those lists prepared for ranking, while what they were made of is the same.
    struct SteadyIndex {
        std::shared_ptr<const CandidateIndex> index;
        quint64 version = 0;
        QSet<CommandSource> disabled;
    } m_steady;
};

}  // namespace quillmar
