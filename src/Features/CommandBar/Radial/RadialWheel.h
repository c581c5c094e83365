#pragma once

#include "Features/CommandBar/Radial/RadialItem.h"

#include <QFont>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QWidget>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace quillmar {

/// The measures of a wheel of outer radius R (points) and its slice sectors.
namespace RadialGeometry {
constexpr double kDeadZone = 40;
constexpr double kArmDistance = 8;
/// R of a size preference ("compact", "regular", "large"; anything else reads as regular).
double outerRadius(const QString& sizeRaw);
double hubRadius(double R);
double labelRadius(double R);
double labelWidth(double R, int count);
/// The font of a slice's one-line title: 10 points, medium, made smaller down to 8.5 points
/// while the title is wider than `width` (what is still wider is cut at its end).
QFont titleFont(const QString& title, double width);
/// Half the side of the square panel around the wheel.
double margin(double R);
/// The sector of `count` slices that a vector from the centre points into, with y
/// upwards: item 0 is centred straight up and indices grow clockwise. None for no
/// slices or within `deadZone` of the centre.
std::optional<int> sliceAt(QPointF d, int count, double deadZone = kDeadZone);
/// The ring sector of one slice (view coordinates, around `c`), leaving `gap` radians.
QPainterPath slicePath(QPointF c, int index, int count, double inner, double outer, double gap);
/// The spokes between slices.
QPainterPath separatorsPath(QPointF c, int count, double inner, double outer);
}  // namespace RadialGeometry

/// The open wheel's state, filled by the controller and drawn by RadialMenuView. Main thread.
class RadialModel : public QObject {
    Q_OBJECT
public:
    std::vector<RadialItem> items;
    std::optional<int> highlighted;
    std::optional<QString> submenuTitle;
    QString profileName;
    double outerRadius = 148;
    bool appeared = false;
    bool reduceMotion = false;
    bool holding = false;

    /// Announces a change of any field.
    void notify() { Q_EMIT changed(); }

    /// What the hub says: the highlighted title, "No slices", or the submenu or wheel name.
    QString centerTitle() const;
    std::optional<QString> centerSubtitle() const;

Q_SIGNALS:
    void changed();
};

/// Draws one wheel: glass disc, spokes, highlighted sector, hub texts and slice labels.
/// Used by the radial menu and by the settings page's preview.
class RadialWheel : public QWidget {
    Q_OBJECT
public:
    explicit RadialWheel(QWidget* parent = nullptr);

    void setItems(std::vector<RadialItem> items);
    void setHighlighted(std::optional<int> index);
    void setOuterRadius(double radius);
    void setCenterTitle(const QString& title, const std::optional<QString>& subtitle);
    void setShowsBack(bool on);
    void setReduceMotion(bool on) { m_reduceMotion = on; }
    /// The opening scale and opacity (0.96 and 0 before the wheel appears).
    void setAppearance(double scale, double opacity);

    const std::vector<RadialItem>& items() const { return m_items; }
    std::optional<int> highlighted() const { return m_highlighted; }
    QString centerTitle() const { return m_title; }
    std::optional<QString> centerSubtitle() const { return m_subtitle; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintLabel(QPainter& p, const RadialItem& item, QPointF at, double width, bool highlighted);
    std::vector<RadialItem> m_items;
    std::optional<int> m_highlighted;
    double m_radius = 148;
    QString m_title;
    std::optional<QString> m_subtitle;
    bool m_showsBack = false;
    bool m_reduceMotion = false;
    double m_scale = 1;
    double m_opacity = 1;
};

/// The radial menu panel's content: the wheel of the model, centred, with its
/// opening animation.
class RadialMenuView : public QWidget {
    Q_OBJECT
public:
    explicit RadialMenuView(RadialModel& model, QWidget* parent = nullptr);
    RadialWheel* wheel() const { return m_wheel; }

private:
    void sync();
    RadialModel& m_model;
    RadialWheel* m_wheel;
    bool m_shownAppeared = false;
};

}  // namespace quillmar
