#pragma once

#include "Design/PressableButton.h"

#include <QString>

namespace quillmar {

/// The face of every panel tile: a symbol at the top, then the title and the
/// state line at the bottom, 76 points high. An "on" tile is filled with the
/// accent; an "off" one sits on a module surface that brightens on hover.
struct PanelTileLabel {
    QString title;
    QString detail;
    QString symbol;
    bool isOn = false;
    /// False: the tile's action cannot work on this desktop; it is drawn faint
    /// and a click only says why.
    bool isAvailable = true;

    static constexpr double kHeight = 76;
    static constexpr double kRadius = 16;

    bool operator==(const PanelTileLabel&) const = default;
    /// Paints the face into `rect`.
    void paint(QPainter& painter, const QRectF& rect, bool hovering) const;
};

/// A tile as a button: a click gives the feedback, then runs the action.
class PanelTileButton : public PressableButton {
    Q_OBJECT
public:
    explicit PanelTileButton(PanelTileLabel label, QWidget* parent = nullptr);

    const PanelTileLabel& label() const { return m_label; }
    void setLabel(const PanelTileLabel& label);
    /// Whether the accessibility value reads "On"/"Off" (the home toggles do).
    void setReportsState(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;
    QPainterPath hitShape() const override;

private:
    void updateAccessibility();

    PanelTileLabel m_label;
    bool m_reportsState = true;
};

}  // namespace quillmar
