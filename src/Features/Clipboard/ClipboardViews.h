#pragma once

#include "Features/Clipboard/ClipAnalysis.h"
#include "Features/Clipboard/ClipItem.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

class QMenu;
class QUrl;

namespace quillmar {

class ClipboardStore;

/// Opens a file, folder or checked link with the desktop's handler.
void openURL(const QUrl& url);
/// Shows files in the file manager: their folders open.
void showInFileManager(const QStringList& paths);
class FeatureStore;
class TextLabel;
class SymbolView;

/// What the clip views read besides the clip: the history and the enabled features.
struct ClipContext {
    ClipboardStore& store;
    FeatureStore& features;
};

/// A small capsule label ("Color", "Code", "JSON").
class KindBadge : public QWidget {
    Q_OBJECT
public:
    explicit KindBadge(const QString& text, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
};

/// A colour chip; translucent colours show a light checkerboard through.
class ColorSwatch : public QWidget {
    Q_OBJECT
public:
    ColorSwatch(const ClipColor& color, double size, QWidget* parent = nullptr);
    /// 5-point squares, black where row + column is even (exposed for tests).
    static void paintCheckerboard(QPainter& painter, const QSizeF& size);
    /// A rounded chip of `color` over white (and the checkerboard when it is
    /// translucent), with a hairline border of the primary colour at `borderOpacity`.
    static void paintChip(QPainter& painter, const QRectF& rect, double radius, const ClipColor& color,
                          double borderOpacity);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ClipColor m_color;
};

/// A site icon on a white tile, or the domain's first letter with a link badge.
class LinkIcon : public QWidget {
    Q_OBJECT
public:
    LinkIcon(const QString& link, double size, QWidget* parent = nullptr);
    QString letter() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    QString m_link;
    QString m_domain;
};

/// A file's thumbnail, showing the file's icon until the thumbnail is ready.
class ClipFileThumbnail : public QWidget {
    Q_OBJECT
public:
    ClipFileThumbnail(const QString& path, double points, double cornerRadius, bool fill,
                      QWidget* parent = nullptr);
    bool hasThumbnail() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_path;
    double m_radius;
    bool m_fill;
    QImage m_image;
};

/// A large picture of an image file, loaded off the interface thread: a quiet
/// "…" while it loads, and a word when the file cannot be read.
class LargeImagePreview : public QWidget {
    Q_OBJECT
public:
    LargeImagePreview(const QString& path, double maxHeight, QWidget* parent = nullptr);
    bool isLoaded() const { return !m_image.isNull(); }
    bool failed() const { return m_failed; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_maxHeight;
    QImage m_image;
    bool m_failed = false;
};

/// The leading picture of a clip row, chosen by kind and content.
QWidget* makeClipLeading(ClipContext context, const ClipItem& item, double size, QWidget* parent = nullptr);

/// One clip of a list: picture, title, details, and the Ctrl-number or (while
/// hovered or selected) the pin and delete buttons.
class ClipRow : public QWidget {
    Q_OBJECT
public:
    ClipRow(ClipContext context, const ClipItem& item, bool isSelected, std::optional<int> index,
            bool showsActions, QWidget* parent = nullptr);
    const ClipItem& item() const { return m_item; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    /// The title line and details line as shown.
    QString titleText() const;
    QString metaText() const;
    /// Whether the pin and delete buttons show now.
    bool showsButtons() const;
    static QString meta(ClipContext context, const ClipItem& item);
    static QString codePreview(const QString& text);

    /// Runs on a click of the row (not on its buttons).
    std::function<void()> onClick;
    /// Runs when the pointer enters the row.
    std::function<void()> onHover;
    /// Runs on a secondary click, with the global position.
    std::function<void(QPoint)> onMenu;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;

private:
    void updateTrailing();
    ClipContext m_context;
    ClipItem m_item;
    bool m_selected;
    std::optional<int> m_index;
    bool m_showsActions;
    bool m_hovering = false;
    TextLabel* m_title = nullptr;
    TextLabel* m_meta = nullptr;
    TextLabel* m_hint = nullptr;
    QWidget* m_buttons = nullptr;
};

/// Puts a clip on the file shelf (with the clip's stored image, if any); set by the
/// shelf's owner. While empty, "Add to Shelf" is shown disabled.
std::function<void(const ClipItem&, const std::optional<QString>& imagePath)>& addToShelfHandler();

/// The context menu of one clip; `paste` is the host's paste action.
QMenu* makeClipItemMenu(ClipContext context, const ClipItem& item, std::function<void()> paste,
                        QWidget* parent = nullptr);

/// The newest clip in a large form with its common actions.
class LatestClipModule : public QWidget {
    Q_OBJECT
public:
    LatestClipModule(ClipContext context, const ClipItem& item, std::function<void()> paste,
                     QWidget* parent = nullptr);
    QStringList actionTitles() const;
    /// Asked for the clip's menu at a global position. Whoever lists the card owns the menu
    /// (its parent outlives the card): a copy arriving rebuilds the card under an open menu.
    std::function<void(QPoint)> onMenu;

private:
    QWidget* makeContent();
    ClipContext m_context;
    ClipItem m_item;
    std::function<void()> m_paste;
    QWidget* m_actions = nullptr;
};

/// "1.2 MB"-style byte counts of image files.
QString clipByteCount(qint64 bytes);

}  // namespace quillmar
