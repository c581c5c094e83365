#pragma once

#include "Features/CommandBar/Shared/CommandTypes.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QVBoxLayout;

namespace quillmar {

class ClipboardStore;
class CommandBarModel;
class CommandPreferences;
class ShortcutStore;
class Snippets;
struct ClipItem;
struct CommandWindow;
struct CommandMenuItem;

/// The command bar's right-hand pane: a read-only description of the selected result
/// (what it is, where it lives, what running it does), or tips while the list is empty.
/// Its content is rebuilt whenever another result is selected, so details loaded in the
/// background for one result never show under another.
class CommandPreview : public QWidget {
    Q_OBJECT
public:
    /// What the pane looks results up in; any of them may be missing.
    struct Sources {
        ClipboardStore* clipboard = nullptr;
        Snippets* snippets = nullptr;
        CommandPreferences* prefs = nullptr;
        ShortcutStore* shortcuts = nullptr;
        std::function<std::optional<CommandWindow>(const QString& key)> window;
        std::function<std::optional<CommandMenuItem>(const QString& key)> menuItem;
        /// The text selected when the bar opened, whole (a search for it holds only its start).
        std::function<std::optional<QString>()> selectedText;
    };
    /// Text blocks show at most this many characters.
    static constexpr qsizetype kTextLimit = 4000;

    CommandPreview(CommandBarModel& model, Sources sources, QWidget* parent = nullptr);
    /// Shows the selected result, keeping what is shown when that result is unchanged.
    void refresh();

    using Facts = std::vector<std::pair<QString, QString>>;
    /// A file's facts in the order the pane shows them: kind, size (files only), modified
    /// date and folder ("~" for the home folder). Reads the disk: off the main thread.
    static Facts fileFacts(const QString& path);
    /// The version of the package that installed an application's entry; none when no
    /// package owns it. Runs the package tool: off the main thread.
    static std::optional<QString> packageVersion(const QString& entryPath);
    /// A thumbnail of an image or the first page of a PDF, at most `size`; null when the
    /// file has none. Off the main thread.
    static QImage thumbnail(const QString& path, QSize size);
    /// Whether a clip's text is shown in the monospaced face.
    static bool looksLikeCode(const ClipItem& item);

private:
    void build(const CommandCandidate& candidate);
    void showTips();
    void header(const CommandIcon& icon, const QString& title, const QString& subtitle);
    void note(const QString& text);
    void textBlock(const QString& text, bool monospaced);
    /// A facts grid; pairs with an empty value are left out.
    QWidget* facts(const Facts& facts);
    void appPreview(const CommandCandidate& candidate);
    void filePreview(const QString& path);
    void clipPreview(const ClipItem& item);
    void toolPreview(const CommandCandidate& candidate);
    void answerPreview(const CommandCandidate& candidate);
    void menuPreview(const CommandCandidate& candidate);
    void add(QWidget* widget, int spaceAbove = 0);

    CommandBarModel& m_model;
    Sources m_sources;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_content;
    std::optional<CommandCandidate> m_shown;
    bool m_showsTips = false;
};

}  // namespace quillmar
