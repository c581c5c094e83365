#pragma once

#include "Design/TextLabel.h"
#include "Features/AppUpdates/Shared/AppsUI.h"
#include "Features/Ports/PortsStore.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QMenu;
class QVBoxLayout;
class QPushButton;
class QToolButton;

namespace quillmar {

class ColumnRow;
class ColumnWindow;
class ColumnSearchField;
class ColumnTitle;
class PaneHeader;
class TextLabel;

/// The port manager's pure parts: scopes, the search and the texts.
namespace PortsView {
enum class Scope { all, network, local };
QString rawValue(Scope scope);
std::optional<Scope> scopeFromRaw(const QString& raw);
QString title(Scope scope);
QString symbol(Scope scope);
bool inScope(const PortsStore::Listener& listener, Scope scope);
/// The running application's name for the listener's process, else its command.
QString displayName(const PortsStore::Listener& listener);
/// `text` with its control and direction-changing characters written out ("\x1B", "\u{202E}"),
/// so that a name can neither hide part of itself nor turn the row's text around.
QString visible(const QString& text);
/// The listeners of `scope` that match the search text (trimmed of spaces and
/// tabs): a port that begins with it, or a name, command or command line that
/// contains it, ignoring case.
std::vector<PortsStore::Listener> filtered(const std::vector<PortsStore::Listener>& listeners, Scope scope,
                                           const QString& query);
int count(const std::vector<PortsStore::Listener>& listeners, Scope scope);
/// The sidebar's note on whose processes the list can show, true for the user it runs as.
QString visibilityNote(bool administrator);
/// The empty list's message.
QString nothingListeningText(bool administrator);
/// Whether the process runs as the administrator (who sees every user's processes).
bool runsAsAdministrator();
/// "3 ports open", "1 port open".
QString openText(int n);
/// The hero header's detail: processes and how many are reachable from the network.
QString summaryDetail(const std::vector<PortsStore::Listener>& listeners);
/// The reach line's addresses, with "*" as "all interfaces".
QString addressesText(const QStringList& addresses);
/// The rows' port column: wide enough for any port number in the rows' font.
int portColumnWidth();
/// The arguments as one line a POSIX shell runs as the same command: any argument that is not
/// plainly safe is single-quoted, with its own single quotes as '\''.
QString shellLine(const QStringList& arguments);
/// What "Copy command line" copies: the quoted arguments, else the command line as read.
std::optional<QString> copiedCommandLine(const PortsStore::Listener& listener);
}  // namespace PortsView

/// A row's command: monospaced and selectable, cut in the middle so that both the program and
/// the end of its arguments stay in sight.
class PortCommandText : public QLabel {
    Q_OBJECT
public:
    explicit PortCommandText(const QString& text, QWidget* parent = nullptr);
    QString fullText() const { return m_full; }
    void setMaxLines(int lines);
    int maxLines() const { return m_maxLines; }
    /// How a command is shown: its lines, and where "…" stands for the characters it hides.
    struct Fit {
        QStringList lines;
        qsizetype head = -1;  ///< characters kept before "…"; -1 when the whole command shows
        qsizetype tail = 0;   ///< characters kept after it
    };
    /// `command` broken into at most `maxLines` lines of `width`: whole when it fits, else its
    /// start and its end around "…".
    static Fit fit(const QString& command, const QFont& font, int width, int maxLines);
    static QStringList fitted(const QString& command, const QFont& font, int width, int maxLines) {
        return fit(command, font, width, maxLines).lines;
    }
    /// The part of `command` that the shown characters from `start` on, `length` of them, stand
    /// for: the line breaks of the wrapping are no characters of it, and "…" is all it hides.
    static QString original(const QString& command, const Fit& fit, qsizetype start, qsizetype length);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void relayout();
    void applyPalette();
    /// The real text behind the selection; empty without one.
    QString selectedOriginal() const;
    QString m_full;
    Fit m_fit;
    int m_maxLines = 1;
    int m_laidOutWidth = -1;
};

/// A name cut in its middle only when it must be (both its ends tell names apart), and whole in
/// its tooltip then.
class MiddleElidedLabel : public TextLabel {
public:
    MiddleElidedLabel(const QString& full, const QFont& font, TextStyle style);
    /// The width of the whole name.
    int fullWidth() const;
    QSize sizeHint() const override;
    const QString& fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_full;
};

/// One listening socket in the port manager: port and protocol, icon, name,
/// process, command, reach, and its open, stop and more buttons.
class PortWindowRow : public ListRow {
    Q_OBJECT
public:
    PortWindowRow(const PortsStore::Listener& listener, bool isSelected, PortsStore& store,
                  QWidget* parent = nullptr);
    const PortsStore::Listener& listener() const { return m_listener; }
    QPushButton* stopButton() const { return m_stop; }
    QToolButton* openButton() const { return m_open; }
    PortCommandText* commandLabel() const { return m_commandLabel; }
    /// The more menu's items (also the context menu's first two).
    QMenu* moreMenu() const { return m_menu; }
    /// Asks, then stops the process; false when the user declined.
    bool confirm(bool force);
    /// Its question or one of its menus is open: a refresh leaves the row as it is.
    bool isBusy() const;
    /// Highlights the row and shows more of its command while selected.
    void setRowSelected(bool on);
    /// Moves an open menu of the row by as much as the row moved on the screen since it opened,
    /// so that it stays beside its row when rows above it come or go.
    void followWithMenus();
    /// Follows the store's stop state: "Stopping…" while it waits, "Force stop" and a line that
    /// says so when the process ignored Stop.
    void showStopState();
    QWidget* stillRunningLine() const { return m_stillRunning; }
    /// Replaces the question (tests answer it).
    static inline std::function<bool(const QString& title, const QString& message, const QString& action)>
        ask;
    std::function<void()> onSelect;

Q_SIGNALS:
    /// The question or menu that kept the row busy has closed.
    void idle();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PortsStore::Listener m_listener;
    PortsStore& m_store;
    QPushButton* m_stop;
    QToolButton* m_open = nullptr;
    QMenu* m_menu;
    PortCommandText* m_commandLabel;
    /// Puts the PID and the user beside the owner or under it, and the addresses beside the
    /// reach or under it, by what fits in `width`.
    void fitTexts(int width);
    QWidget* m_textBox;
    QHBoxLayout* m_first;  ///< the owner, and the PID and the user where they fit beside it
    QHBoxLayout* m_meta;   ///< the PID and the user where they do not
    MiddleElidedLabel* m_name;
    TextLabel* m_pid;
    MiddleElidedLabel* m_user = nullptr;
    TextLabel* m_reachText;
    TextLabel* m_stillRunning;
    TextLabel* m_addresses;       ///< beside the reach, where they fit
    QVBoxLayout* m_addressLines;  ///< under it, where they do not
    int m_fittedWidth = -1;
    bool m_asking = false;
    bool m_contextOpen = false;
    QPointer<QMenu> m_contextMenu;
    QPoint m_menuAnchor;  ///< the row's place on the screen when its open menu was last placed
};

/// The port manager window's content: scopes and search beside the listeners.
class PortsWindowView : public QWidget {
    Q_OBJECT
public:
    explicit PortsWindowView(PortsStore& store, QWidget* parent = nullptr);

    PortsView::Scope scope() const { return m_scope; }
    void setScope(PortsView::Scope scope);
    void setQuery(const QString& query);
    const std::optional<QString>& selection() const { return m_selection; }
    /// The rows shown now, top to bottom.
    QList<PortWindowRow*> rows() const;
    /// What the pane shows: "loading", "error", "list" or "empty".
    QString contentKind() const { return m_contentKind; }
    ColumnRow* scopeRow(PortsView::Scope scope) const;
    PaneHeader* header() const { return m_header; }
    QWidget* content() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildColumn();
    void rebuildPane();
    void refreshHeader();
    /// Brings the list pane up to date in place: rows whose listener is unchanged stay as they
    /// are (scroll position, hover and open menus with them), and a busy row is never removed.
    void updateList();
    void updateBanners();
    bool anyRowBusy() const;

    PortsStore& m_store;
    PortsView::Scope m_scope = PortsView::Scope::all;
    QString m_query;
    std::optional<QString> m_selection;
    QString m_contentKind;
    ColumnTitle* m_title = nullptr;
    ColumnSearchField* m_search = nullptr;
    std::vector<ColumnRow*> m_scopeRows;
    PaneHeader* m_header = nullptr;
    ColumnWindow* m_columns = nullptr;
    QToolButton* m_refresh = nullptr;
    QVBoxLayout* m_paneLayout = nullptr;
    QWidget* m_content = nullptr;
    // The list pane's parts, kept across refreshes while the pane shows the list.
    HeroHeader* m_hero = nullptr;
    QVBoxLayout* m_bannerBox = nullptr;
    std::pair<int, int> m_bannerCounts{-1, -1};
    QVBoxLayout* m_rowList = nullptr;
    QWidget* m_noMatches = nullptr;
    QWidget* m_nothingListed = nullptr;
    std::vector<PortWindowRow*> m_rowOrder;
    std::vector<QWidget*> m_hairlines;
};

}  // namespace quillmar
