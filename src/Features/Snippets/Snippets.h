#pragma once

#include "Core/DefaultsStore.h"
#include "Features/Clipboard/Paster.h"
#include "Features/Snippets/SnippetMatcher.h"
#include "Features/Snippets/TextSnippet.h"
#include "Platform/Events/Events.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

/// The snippet library and the expansion of typed abbreviations. The library is
/// `snippets` (list, `sections`, `search`, `expansion`): pickers and the command bar
/// read it here.
class Snippets : public QObject {
    Q_OBJECT
public:
    static inline const QString key = QStringLiteral("snippets.items");
    static inline const QString groupsKey = QStringLiteral("files.snippets.groups");
    static inline const QString excludedAppsKey = QStringLiteral("files.snippets.excludedApps");
    static constexpr int kBufferLimit = 64;

    explicit Snippets(QObject* parent = nullptr);
    Snippets(DefaultsStore& store, QObject* parent = nullptr);

    // ---- The library --------------------------------------------------------
    const QList<TextSnippet>& snippets() const { return m_snippets; }
    void setSnippets(QList<TextSnippet> snippets);
    const QStringList& groups() const { return m_groups; }
    void setGroups(QStringList groups);
    /// Set when the stored list could not be read: its bytes are kept under
    /// `key + ".unreadable"` and the good records were loaded.
    bool loadDamaged() const { return m_loadDamaged; }

    struct Section {
        QString group;
        QList<TextSnippet> snippets;
    };
    QList<Section> sections() const;
    /// Snippets whose trigger, name or text holds every word of `query` (case folded).
    QList<TextSnippet> search(const QString& query) const;

    void add(const TextSnippet& snippet);
    void update(const TextSnippet& snippet);
    void remove(const QUuid& id);
    void duplicate(const TextSnippet& snippet);
    QString uniqueTrigger(const QString& base) const;
    void addGroup(const QString& name);
    void renameGroup(const QString& from, const QString& to);
    void deleteGroup(const QString& name);
    void moveGroup(const QString& name, int offset);
    SnippetLibrary::MergeResult merge(const SnippetLibraryFile& file, bool replaceConflicts);
    QStringList excludedApps() const;
    void setExcludedApps(const QStringList& bundleIDs);

    /// The text as typed now: placeholders filled from the current date, locale,
    /// time zone and clipboard.
    static SnippetVariables::Expansion expansion(const QString& text);
    /// Whether a trigger typed in another program expands here: the keys typed elsewhere reach
    /// us (never in a Wayland session). Views say "Type ;x anywhere" only where it does.
    static bool typedTriggersExpand();
    static QString resolve(const QString& text) { return expansion(text).text; }

    // ---- Expansion ----------------------------------------------------------
    bool isEnabled() const { return m_enabled; }
    /// Does nothing when the state does not change. On: observes typing; off:
    /// stops and forgets what was typed.
    void setEnabled(bool on);
    /// The login session became inactive (false) or active again (true).
    void setSessionActive(bool active);
    /// Forgets what was typed (another program came to the front).
    void clearBuffer() { m_buffer.clear(); }
    /// Tells what one observed event does to the typed characters, and expands on a match.
    void handle(uint32_t type, const Platform::EventRef& event);
    const QString& typedBuffer() const { return m_buffer; }

    /// Whether the focused field takes secrets (expansion is skipped there).
    std::function<bool()> secureInput;
    /// Whether the frontmost program's id is listed as excluded; tests and hosts may replace it.
    std::function<QString()> frontmostBundleID;

Q_SIGNALS:
    void snippetsChanged();
    void groupsChanged();
    /// A match was found and expansion ran (or was declined); for tests and diagnostics.
    void expanded(const QString& trigger, bool delivered);

private:
    void load();
    void save();
    void installTap();
    void expand(const TextSnippet& snippet);
    struct TypeAhead;
    /// What the keys noted since the trigger typed into the window, leaving out the presses a
    /// keyboard hold kept (they never reached it; they come after the expansion by themselves).
    static std::optional<Paster::TypeAhead> typedAhead(const TypeAhead& ahead,
                                                       std::vector<Platform::KeyboardHold::HeldPress> held);
    static std::optional<QString> characters(const Platform::EventRef& event);

    DefaultsStore& m_store;
    QList<TextSnippet> m_snippets;
    QStringList m_groups;
    QString m_buffer;  // in memory only, never logged
    /// What is typed after a matched trigger until its expansion erases it.
    struct TypeAhead {
        std::vector<Platform::EventRef> keys;  ///< key presses, in order
        bool open = true;                      ///< still gathering
        bool clicked = false;                  ///< a click may have moved the caret: the expansion is dropped
        Paster::Hold hold;                     ///< the keyboard held from the trigger on
    };
    std::shared_ptr<TypeAhead> m_typeAhead;
    bool m_enabled = false;
    bool m_sessionActive = true;
    bool m_loadDamaged = false;
};

}  // namespace quillmar
