#pragma once

#include "Design/Spinner.h"
#include "Design/Theme.h"

#include <QCache>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;

class QLayout;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace quillmar {

class SymbolView;
class TextLabel;
class Meter;

/// Icons of files and applications by path (800 kept). A desktop entry gives
/// its own icon; anything else, or a missing path, the file type's icon.
class IconStore {
public:
    static IconStore& shared();
    QIcon icon(const QString& path);

private:
    QCache<QString, QIcon> m_cache{800};
};

/// Thumbnails of files by path and whole size (600 kept): pictures are read
/// and scaled on a worker; other files get none and show their icon.
class FileThumbnailStore : public QObject {
    Q_OBJECT
public:
    static FileThumbnailStore& shared();
    static QString key(const QString& path, double size);
    std::optional<QImage> cached(const QString& path, double size);
    /// Hands the thumbnail (or none) to `done` on the main thread; nothing is cached for none.
    void thumbnail(const QString& path, double size, QObject* context,
                   std::function<void(std::optional<QImage>)> done);

private:
    QCache<QString, QImage> m_cache{600};
};

/// The three states of a selection check mark.
enum class SelectionState { on, off, mixed };

/// A small capsule label with an optional symbol, in its tint or secondary.
class SourcePill : public QWidget {
    Q_OBJECT
public:
    SourcePill(const QString& title, std::optional<QString> symbol = std::nullopt,
               std::optional<QColor> tint = std::nullopt, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const { return m_title; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    std::optional<QString> m_symbol;
    std::optional<QColor> m_tint;
};

/// A circular check mark: accent when enabled and not off, tertiary otherwise.
class SelectionMark : public QWidget {
    Q_OBJECT
public:
    SelectionMark(SelectionState state, double size, bool isEnabled = true, QWidget* parent = nullptr);
    void setState(SelectionState state);
    SelectionState state() const { return m_state; }
    static QString symbol(SelectionState state);
    static QString label(SelectionState state);
    QString symbolName() const;
    QColor color() const;
    void setMarkEnabled(bool on);

private:
    void refresh();
    SelectionState m_state;
    bool m_enabled;
    SymbolView* m_symbol;
};

/// The icon of the file at a path, drawn smoothly into a square.
class FileIcon : public QWidget {
    Q_OBJECT
public:
    FileIcon(const QString& path, double size, QWidget* parent = nullptr);
    void setPath(const QString& path);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_path;
    double m_size;
};

/// A file's thumbnail clipped to a rounded square, or its icon at 86 % until there is one.
class FileThumbnail : public QWidget {
    Q_OBJECT
public:
    FileThumbnail(const QString& path, double size, double radius, QWidget* parent = nullptr);
    bool hasImage() const { return m_image.has_value(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QString m_path;
    double m_size, m_radius;
    std::optional<QImage> m_image;
    bool m_loading = false;
};

/// A big figure with an optional unit, a caption, an optional detail line and a trailing view.
/// Without a tint the figure is drawn in the label colour of the appearance at paint time, so it
/// follows a switch between light and dark.
class HeroHeader : public QWidget {
    Q_OBJECT
public:
    HeroHeader(const QString& value, std::optional<QString> unit, const QString& caption,
               std::optional<QString> detail, const std::optional<QColor>& tint = std::nullopt,
               QWidget* trailing = nullptr, QWidget* parent = nullptr);
    void setValue(const QString& value);
    void setCaption(const QString& caption);
    void setDetail(std::optional<QString> detail);
    void setTrailing(QWidget* trailing);
    TextLabel* valueLabel() const { return m_value; }
    TextLabel* captionLabel() const { return m_caption; }
    TextLabel* detailLabel() const { return m_detail; }
    QWidget* trailing() const { return m_trailing; }

private:
    TextLabel* m_value;
    TextLabel* m_unit;
    TextLabel* m_caption;
    TextLabel* m_detail;
    QWidget* m_trailing = nullptr;
};

/// A tinted banner: symbol, title, optional message and an optional action
/// button (shown only when both its title and its action are given).
class NoticeBanner : public QWidget {
    Q_OBJECT
public:
    NoticeBanner(const QString& symbol, const QString& title, std::optional<QString> message,
                 const QColor& tint, std::optional<QString> actionTitle = std::nullopt,
                 std::function<void()> action = {}, QWidget* parent = nullptr);
    QPushButton* actionButton() const { return m_button; }
    TextLabel* titleLabel() const { return m_title; }
    TextLabel* messageLabel() const { return m_message; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_tint;
    TextLabel* m_title;
    TextLabel* m_message = nullptr;
    QPushButton* m_button = nullptr;
};

/// A progress row: a spinner without a fraction, else the percentage and a
/// meter; an optional detail and cancel button.
class ProgressStrip : public QWidget {
    Q_OBJECT
public:
    ProgressStrip(const QString& title, std::optional<QString> detail, std::optional<double> fraction,
                  const QString& cancelTitle, std::function<void()> onCancel = {}, QWidget* parent = nullptr);
    void update(const QString& title, std::optional<QString> detail, std::optional<double> fraction);
    TextLabel* percentLabel() const { return m_percent; }
    Meter* meter() const { return m_meter; }
    QWidget* spinner() const { return m_spinner; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_spinner;
    TextLabel* m_title;
    TextLabel* m_percent;
    Meter* m_meter;
    TextLabel* m_detail;
    QPushButton* m_cancel = nullptr;
};

/// A large centred empty-state message with up to two buttons (each only when its title and action are
/// given).
class BigEmptyState : public QWidget {
    Q_OBJECT
public:
    BigEmptyState(const QString& symbol, const QString& title, std::optional<QString> message,
                  const QColor& tint, std::optional<QString> primaryTitle = std::nullopt,
                  std::function<void()> primary = {}, std::optional<QString> secondaryTitle = std::nullopt,
                  std::function<void()> secondary = {}, QWidget* parent = nullptr);
    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* secondaryButton() const { return m_secondary; }

private:
    QPushButton* m_primary = nullptr;
    QPushButton* m_secondary = nullptr;
};

/// A centred loading block: a spinner or a 220-point bar, the title, an optional detail and "Cancel".
class LoadingState : public QWidget {
    Q_OBJECT
public:
    LoadingState(const QString& title, std::optional<QString> detail = std::nullopt,
                 std::optional<double> fraction = std::nullopt, std::function<void()> onCancel = {},
                 QWidget* parent = nullptr);
    QProgressBar* bar() const { return m_bar; }

private:
    QProgressBar* m_bar = nullptr;
};

/// Scrolling monospaced output, kept at its end; "Waiting for output…" while empty.
class LogConsole : public QWidget {
    Q_OBJECT
public:
    LogConsole(const QString& text, int minHeight, int maxHeight, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setHeightRange(int minHeight, int maxHeight);
    int maximumTextHeight() const;
    QString shownText() const;
    bool atEnd() const;

private:
    QPlainTextEdit* m_edit;
    QString m_text;
};

/// A row of a tool's list: shaded under the pointer, and more strongly in the accent while selected.
class ListRow : public QWidget {
    Q_OBJECT
public:
    explicit ListRow(QWidget* parent = nullptr);
    void setSelected(bool on);
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_selected = false;
    bool m_hovering = false;
};

/// A list row that is clicked as a whole, with a faint fill under the pointer and an optional
/// context menu (the row takes it over).
class ClickRow : public QWidget {
    Q_OBJECT
public:
    explicit ClickRow(std::function<void()> click, QMenu* menu = nullptr, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::function<void()> m_click;
    QMenu* m_menu;
    bool m_hovering = false;
};

/// A tool window's scrolling pane on the pane's own tone: a column padded 28 at the sides, 4 at
/// the top and 24 at the bottom, its sections 20 apart. The caller fills `column()` and ends it
/// with a stretch.
class PaneScroll : public QScrollArea {
    Q_OBJECT
public:
    explicit PaneScroll(QWidget* parent = nullptr);
    QVBoxLayout* column() const { return m_column; }

private:
    QVBoxLayout* m_column;
};

/// The "More" button of a row: an ellipsis that pops up `menu`.
QToolButton* moreButton(QMenu* menu);
/// Hands `apply` the tint now, and again in the new appearance whenever it changes, for as long
/// as `owner` lives, when the tint is one of the theme's colours.
void followTint(QObject* owner, const QColor& tint, std::function<void(const QColor&)> apply);
/// A symbol icon in the secondary colour that follows the appearance.
void setSymbolIcon(QAbstractButton* button, const QString& symbol, int size);

/// Takes every item out of `layout`, nested layouts included; their widgets are hidden and
/// deleted once control returns to the event loop (the button being clicked may be among them).
void clearLater(QLayout* layout);

/// A settings row holding `button` at its leading edge, then space.
QWidget* leadingButtonRow(QPushButton* button);

/// A path as a person reads it: the home folder as "~".
QString homeAbbreviated(QString path);

/// A push button in the glass look; `prominent` gives the accent fill.
QPushButton* glassButton(const QString& title, std::function<void()> action, bool prominent = false,
                         QWidget* parent = nullptr);

/// A borderless text button in the accent colour ("Clear", "Select all").
QPushButton* accentTextButton(const QString& title, std::function<void()> action, QWidget* parent = nullptr);

/// A frameless scroll area around `body` that paints nothing of its own, so the list sits on the pane's tone.
QScrollArea* transparentScroll(QWidget* body);

/// Adds to a list column the scrolling list that takes the rest of its height: rows 2 apart,
/// padded 8 at the sides, `rowsTop` above and 12 below. Returns the layout the rows go into.
QVBoxLayout* addRowList(QVBoxLayout* column, int rowsTop);

/// Lays out a searchable list column on `column`: its title, the search field padded beneath it
/// and the row list (`addRowList`). Returns the layout the rows go into.
QVBoxLayout* searchColumn(QWidget* column, QWidget* title, QWidget* search, int rowsTop);

namespace AppsAlert {
/// A folder chooser that can create folders; none when cancelled.
std::optional<QString> chooseFolder(const QString& prompt, const std::optional<QString>& start);
}  // namespace AppsAlert

}  // namespace quillmar
