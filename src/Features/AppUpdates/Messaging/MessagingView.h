#pragma once

#include "Features/AppUpdates/Messaging/ChatFile.h"
#include "Features/AppUpdates/Shared/AppsUI.h"
#include "Features/AppUpdates/Shared/ToolWindow.h"

#include <QWidget>
#include <optional>
#include <set>

class QComboBox;
class QMenu;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace quillmar {

class ChipButton;
class MessagingDownloads;
class SegmentedPicker;
class TextLabel;

/// The chat downloads window's texts and choices, apart from the widgets.
namespace MessagingText {
/// The property that holds the date a row's or tile's age label tells.
inline constexpr const char* kAgeOf = "ageOf";
/// Tells every age label under `root` its age anew ("2 days ago", "Saved 3 days ago").
void refreshAges(QWidget* root);
/// A size as the file manager writes it ("0 bytes", "12 MB").
QString bytes(qint64 count);
/// The summed size of the files; none for no files.
std::optional<QString> size(const std::vector<ChatFile>& files);
/// "1 file", "3 files".
QString files(int count);
/// What the pane lists: the chosen app's (all apps' for none) shown files, all
/// of them or only those the rules suggest, in the service's order.
std::vector<ChatFile> paneFiles(const MessagingDownloads& service, std::optional<ChatApp> app, bool showAll,
                                const QDateTime& now);
/// Those of `files` the rules suggest.
std::vector<ChatFile> suggested(const MessagingDownloads& service, const std::vector<ChatFile>& files,
                                const QDateTime& now);
enum class PaneState { permission, loading, empty, content };
PaneState paneState(const MessagingDownloads& service, const std::vector<ChatFile>& paneFiles);
/// The empty pane's message, naming the chat apps that are on ("WhatsApp, Signal or Slack").
QString emptyMessage(const std::set<ChatApp>& enabled);
/// "in 12 files from chat apps".
QString caption(int count, std::optional<ChatApp> app);
/// "4 MB in 2 files matches your rules", or "Nothing matches your rules".
QString detail(int suggestedCount, qint64 suggestedBytes);
/// "Scanning…", "Scanned 5 min. ago", or none before the first scan.
std::optional<QString> subtitle(const MessagingDownloads& service);
/// "Nothing selected", "1 file selected", "1200 files selected".
QString selectionTitle(int count);
QString trashQuestion(int count);
/// What goes to the Trash (every selected name's file, once); when hard links keep part of it
/// on the disk, how much the move frees as well.
QString trashInformative(qint64 bytes, std::optional<qint64> freed = std::nullopt);
/// The rules bar's menu titles: "Older than 30 days" / "Any age", "Larger than 50 MB" / "Any size".
QString ageTitle(bool on, int days);
QString sizeTitle(bool on, int megabytes);
/// The menus' offered values.
const std::vector<int>& ageChoices();
const std::vector<int>& sizeChoices();
}  // namespace MessagingText

/// What a tile and a row of one chat download share: the file, its selection
/// mark and its menu. A click selects or deselects it, a double click opens it.
class ChatFileItem : public QWidget {
    Q_OBJECT
public:
    const ChatFile& file() const { return m_file; }
    bool isSelected() const;
    SelectionMark* mark() const { return m_mark; }
    QMenu* menu() const { return m_menu; }

protected:
    ChatFileItem(const ChatFile& file, MessagingDownloads& service, QWidget* parent);
    /// Shows the selection, and whether the pointer is over the item.
    virtual void refresh() = 0;
    bool isHovering() const { return m_hovering; }
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    ChatFile m_file;
    MessagingDownloads& m_service;
    SelectionMark* m_mark = nullptr;

private:
    QMenu* m_menu;
    bool m_hovering = false;
};

/// One chat download as a tile: thumbnail with its selection ring and mark
/// (and a play badge for videos), its size and age.
class ChatFileTile : public ChatFileItem {
    Q_OBJECT
public:
    ChatFileTile(const ChatFile& file, MessagingDownloads& service, QWidget* parent = nullptr);
    bool showsPlayBadge() const;

private:
    void refresh() override;
    QWidget* m_square;
};

/// One chat download as a row: mark, thumbnail, name, app and age (with a
/// "Duplicate" pill for an extra copy), and its size.
class ChatFileRow : public ChatFileItem {
    Q_OBJECT
public:
    ChatFileRow(const ChatFile& file, MessagingDownloads& service, QWidget* parent = nullptr);
    /// The "Duplicate" pill, shown only for an extra copy.
    SourcePill* duplicatePill() const { return m_duplicate; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh() override;
    SourcePill* m_duplicate;
};

/// The files of one kind: a header with a select-all mark, the kind, its count
/// and size; tiles for photos and videos, rows for the rest.
class ChatKindSection : public QWidget {
    Q_OBJECT
public:
    ChatKindSection(ChatFileKind kind, std::vector<ChatFile> files, MessagingDownloads& service,
                    QWidget* parent = nullptr);
    ChatFileKind kind() const { return m_kind; }
    SelectionState state() const;
    QPushButton* selectAll() const { return m_selectAll; }
    TextLabel* countLabel() const { return m_count; }
    /// Selects every file of the section, or clears them when all are selected.
    void toggleAll();

private:
    void refresh();
    ChatFileKind m_kind;
    std::vector<ChatFile> m_files;
    MessagingDownloads& m_service;
    QPushButton* m_selectAll;
    SelectionMark* m_mark;
    TextLabel* m_count;
};

/// The age, size and duplicates rules and whether all or any must match.
class ChatRulesBar : public QWidget {
    Q_OBJECT
public:
    explicit ChatRulesBar(MessagingDownloads& service, QWidget* parent = nullptr);
    ChipButton* ageMenu() const { return m_age; }
    ChipButton* sizeMenu() const { return m_size; }
    ChipButton* duplicates() const { return m_duplicates; }
    QComboBox* match() const { return m_match; }
    /// The menu choices (as their actions run them).
    void chooseAge(std::optional<int> days);
    void chooseSize(std::optional<int> megabytes);
    void toggleDuplicates();
    void chooseMatchAll(bool all);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    /// Lays the caption, the chips and the match box out in lines of `width` (placing them
    /// when `apply`); the height the lines take.
    int place(int width, bool apply) const;
    MessagingDownloads& m_service;
    std::optional<ChatApp> m_app;
    QList<QWidget*> m_items;
    ChipButton* m_age;
    ChipButton* m_size;
    ChipButton* m_duplicates;
    QComboBox* m_match;
};

/// The selection's summary and its actions: clear, move to a folder, move to the Trash.
class ChatActionBar : public QWidget {
    Q_OBJECT
public:
    /// Sums up and acts on the selection of `app`'s page, or of every app's.
    ChatActionBar(MessagingDownloads& service, std::optional<ChatApp> app, QWidget* parent = nullptr);
    TextLabel* title() const { return m_title; }
    TextLabel* detail() const { return m_detail; }
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* moveButton() const { return m_move; }
    QPushButton* trashButton() const { return m_trash; }
    QProgressBar* progress() const { return m_progress; }
    /// Asks for a folder and moves the selection there.
    void move();
    /// Asks first, then moves the selection to the Trash.
    void confirmTrash();

private:
    void refresh();
    MessagingDownloads& m_service;
    std::optional<ChatApp> m_app;
    QWidget* m_summary;
    QWidget* m_working;
    TextLabel* m_title;
    TextLabel* m_detail;
    QPushButton* m_clear;
    QPushButton* m_move;
    QPushButton* m_trash;
    QProgressBar* m_progress;
};

/// The pane under the header: the permission, loading or empty state, or the
/// summary, rules, notices and kind sections with the action bar.
class MessagingDetail : public QWidget {
    Q_OBJECT
public:
    MessagingDetail(std::optional<ChatApp> app, bool showAll, MessagingDownloads& service,
                    QWidget* parent = nullptr);
    void setShowAll(bool showAll);
    MessagingText::PaneState state() const { return m_state; }
    QWidget* content() const { return m_content; }
    QList<ChatKindSection*> sections() const;

private:
    void rebuild();
    QWidget* buildContent(const std::vector<ChatFile>& files);
    QWidget* messagesNotice();
    std::optional<ChatApp> m_app;
    bool m_showAll;
    MessagingDownloads& m_service;
    MessagingText::PaneState m_state = MessagingText::PaneState::content;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
    bool m_queued = false;
};

/// The chat downloads window: the apps column and the chosen app's pane.
class MessagingView : public ToolWindow {
    Q_OBJECT
public:
    explicit MessagingView(MessagingDownloads& service, QWidget* parent = nullptr);
    std::optional<ChatApp> app() const { return m_app; }
    void chooseApp(std::optional<ChatApp> app);
    bool showAll() const { return m_showAll; }
    void setShowAll(bool showAll);
    MessagingDetail* detail() const { return m_detail; }
    QPushButton* scanButton() const { return m_scan; }

private:
    void rebuildColumn();
    void refreshHeader();
    MessagingDownloads& m_service;
    std::optional<ChatApp> m_app;
    bool m_showAll = true;
    SegmentedPicker* m_show;
    QPushButton* m_scan;
    MessagingDetail* m_detail = nullptr;
    bool m_queued = false;
};

}  // namespace quillmar
