#pragma once

#include "Core/Setting.h"
#include "Features/CommandBar/Shared/CommandTypes.h"

#include <QObject>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <optional>
#include <vector>

namespace quillmar {

enum class CommandSearchEngine { google, duckDuckGo, bing, brave, kagi, ecosia, startpage, perplexity };

namespace CommandSearchEngines {
const std::vector<CommandSearchEngine>& allCases();
QString rawValue(CommandSearchEngine engine);
std::optional<CommandSearchEngine> fromRaw(const QString& raw);
QString title(CommandSearchEngine engine);
/// The engine's search address for `query` (query item "q"); none for an empty query.
std::optional<QUrl> url(CommandSearchEngine engine, const QString& query);
}  // namespace CommandSearchEngines

/// A user script offered by the command bar.
struct CommandScript {
    enum class Language { shell, appleScript };
    enum class Output { hud, copy, paste, none };
    QUuid id = QUuid::createUuid();
    QString title;
    QString symbol = QStringLiteral("terminal");
    Language language = Language::shell;
    QString source;
    Output output = Output::hud;
    bool operator==(const CommandScript&) const = default;

    static QString rawValue(Language l);
    static QString rawValue(Output o);
    /// What the user reads for a language and an output.
    static QString label(Language l);
    static QString label(Output o);
    static std::optional<Language> languageFromRaw(const QString& raw);
    static std::optional<Output> outputFromRaw(const QString& raw);
    static std::vector<CommandScript> defaults();
    static QByteArray encode(const std::vector<CommandScript>& scripts);
    /// The whole list, or none when any element is malformed.
    static std::optional<std::vector<CommandScript>> decode(const QByteArray& data);
};

/// The settings of the command bar (and of the quick panel and radial menu that
/// share its tools). Main thread.
class CommandPreferences : public QObject {
    Q_OBJECT
public:
    explicit CommandPreferences(DefaultsStore& defaults);
    static CommandPreferences& shared();

    DefaultsStore& defaults;

    Setting<QString> searchEngineRaw{defaults, QStringLiteral("commandBar.searchEngine"),
                                     QStringLiteral("google")};
    Setting<bool> showPreview{defaults, QStringLiteral("commandBar.showPreview"), true};
    Setting<qint64> quickColumns{defaults, QStringLiteral("quickPanel.columns"), 4,
                                 [](qint64 v) { return std::clamp<qint64>(v, 3, 6); }};
    Setting<QString> radialMode{defaults, QStringLiteral("radialMenu.mode"), QStringLiteral("adaptive")};
    Setting<bool> radialAtPointer{defaults, QStringLiteral("radialMenu.atPointer"), true};
    Setting<QStringList> fileScopes{defaults, QStringLiteral("commandBar.fileScopes"), {QStringLiteral("~")}};
    Setting<bool> selectionActions{defaults, QStringLiteral("commandBar.selectionActions"), true};
    Setting<QString> radialSize{defaults, QStringLiteral("radialMenu.size"), QStringLiteral("regular")};

    CommandSearchEngine searchEngine() const;
    void setSearchEngine(CommandSearchEngine engine);

    const QSet<CommandSource>& disabledSources() const { return m_disabled; }
    bool isOn(CommandSource source) const { return !m_disabled.contains(source); }
    void setSource(CommandSource source, bool on);

    const std::vector<CommandScript>& scripts() const { return m_scripts; }
    void setScripts(std::vector<CommandScript> scripts);

    /// The quick panel's tools by identifier, in order: the stored list (string
    /// elements only, so one damaged element does not cost the rest), else the defaults.
    QStringList quickFavorites() const;
    /// Stores the list; announces it only when it differs.
    void setQuickFavorites(const QStringList& ids);
    static QStringList defaultFavorites();

    static inline const QString disabledSourcesKey = QStringLiteral("commandBar.disabledSources");
    static inline const QString scriptsKey = QStringLiteral("commandBar.scripts");
    static inline const QString favoritesKey = QStringLiteral("quickPanel.favorites");

Q_SIGNALS:
    void sourcesChanged();
    void scriptsChanged();
    void favoritesChanged();

private:
    QSet<CommandSource> m_disabled;
    std::vector<CommandScript> m_scripts;
};

}  // namespace quillmar
