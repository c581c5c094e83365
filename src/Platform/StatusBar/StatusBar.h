#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QScreen;

namespace quillmar::Platform {

/// Live readings shown after the item's title: text runs and small images
/// (symbols, level bars) drawn for the item's font and label colour.
struct StatusReadout {
    struct Run {
        QString text;  ///< empty for an image run
        QImage image;  ///< null for a text run
        /// Images compare by their cache key: cached images are shared, so an
        /// unchanged reading gives the same key.
        bool operator==(const Run& o) const {
            return text == o.text && image.cacheKey() == o.image.cacheKey();
        }
    };
    std::vector<Run> runs;
    /// The readings as text: `altText` of images stands in for them.
    QString plainText;
    bool operator==(const StatusReadout&) const = default;
    bool isEmpty() const { return runs.empty(); }
};

/// One item in the menu bar: an icon before a short live title. It reports
/// clicks; the owner decides what a click does.
class StatusItem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// The icon, drawn at 18 × 18, and its accessibility description.
    virtual void setIcon(const QIcon& icon, const QString& description) = 0;
    /// The live title beside the icon (may be empty: icon only).
    virtual void setTitle(const QString& title) = 0;
    virtual QString title() const = 0;
    virtual void setAccessibleName(const QString& name) = 0;
    /// Readings drawn after the title; an empty readout shows none.
    virtual void setReadout(const StatusReadout& readout) = 0;
    virtual const StatusReadout& readout() const = 0;
    /// The font and ink that readouts are drawn in, so that they match the title.
    virtual QFont titleFont() const = 0;
    virtual QColor labelColor() const = 0;
    /// Draws the item pressed while its panel is open.
    virtual void setHighlighted(bool on) = 0;
    /// Where the item sits on screen, in Qt's global coordinates; none when the
    /// host cannot tell (a tray that keeps its geometry to itself).
    virtual std::optional<QRect> frame() const = 0;
    /// Opens `menu` at the item and returns once it has closed.
    virtual void popUpMenu(QMenu* menu) = 0;
    /// The item's menu for a host that shows it by itself on a right click and tells us
    /// nothing (a status-notifier tray reads it over the bus); the caller keeps it alive.
    virtual void offerMenu(QMenu* menu) { (void)menu; }

Q_SIGNALS:
    /// A mouse-up on the item; `secondary` for the right button.
    void clicked(bool secondary);
    /// The item moved to another place in the desktop (a tray came or went): its frame, and
    /// the font and ink of its readouts, may have changed.
    void moved();
};

/// The system status bar that items live in.
class StatusBar {
public:
    virtual ~StatusBar() = default;
    /// A new item, shown at once.
    virtual std::unique_ptr<StatusItem> createItem() = 0;
};

}  // namespace quillmar::Platform
