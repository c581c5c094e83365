#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace quillmar {

class CaptureItem;
class DragSourceView;
class PressableButton;
class ThumbnailIconButton;

/// What a thumbnail's buttons, hover and drag do (built by the controller).
struct ThumbnailActions {
    std::function<void(bool)> hover = [](bool) {};
    std::function<void()> open = [] {};
    std::function<void()> copy = [] {};
    std::function<void()> save = [] {};
    std::function<void()> pin = [] {};
    /// Takes the widget the share menu points at.
    std::function<void(QWidget*)> share = [](QWidget*) {};
    std::function<void()> remove = [] {};  ///< "Discard" or "Move to Trash"
    std::function<void()> close = [] {};
    std::function<std::optional<QString>()> dragFile = [] { return std::optional<QString>(); };
    std::function<void(bool)> dragEnded = [](bool) {};
    std::function<void()> dragBegan = [] {};
};

/// One button of the hover bar, as the bar lists it.
struct ThumbnailBarItem {
    QString symbol;
    QString help;
    bool operator==(const ThumbnailBarItem&) const = default;
};

/// The floating preview of one capture: the poster in a rounded frame with a
/// soft shadow, a close button and an action bar while the pointer is over it,
/// a duration badge on recordings, and a button for a detected code.
class ThumbnailView : public QWidget {
    Q_OBJECT
public:
    /// The transparent margin around the image that leaves room for the shadow.
    static constexpr int margin = 16;

    ThumbnailView(CaptureItem* item, ThumbnailActions actions, QWidget* parent = nullptr);

    /// The image area for a poster of `poster` points (none: 248 × 155).
    static QSize displaySize(const std::optional<QSizeF>& poster);
    /// The bar's buttons for an image or a recording, saved or not.
    static std::vector<ThumbnailBarItem> barItems(bool isVideo, bool saved);
    /// "Open link" for a single web link, else "Copy code".
    /// Buttons a row of the action bar holds on an image `imageWidth` wide (all
    /// of them when they fit, else as many as make even rows that do).
    static int barColumns(int buttons, int imageWidth);
    static QString codeTitle(const QString& code);

    bool isHovering() const { return m_hovering; }
    void setHovering(bool on);
    DragSourceView* dragSource() const { return m_drag; }
    QWidget* actionBar() const { return m_bar; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void rebuild();
    QSize imageSize() const;
    QRect imageRect() const;

    QPointer<CaptureItem> m_item;
    ThumbnailActions m_actions;
    bool m_hovering = false;
    DragSourceView* m_drag = nullptr;
    ThumbnailIconButton* m_close = nullptr;
    PressableButton* m_code = nullptr;
    QWidget* m_bar = nullptr;
};

}  // namespace quillmar
