#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <optional>

namespace quillmar {

class SpringValue;
class TextLabel;

/// The background of a column row: the selection tone with a hairline border
/// and a soft shadow when selected, a faint fill when hovered, else nothing.
namespace ColumnRowBackground {
enum class Look { plain, hovered, selected };
/// Selection wins over hover.
Look look(bool isSelected, bool hovering);
void paint(QPainter& painter, const QRectF& rect, bool isSelected, double hover, bool dark);
}  // namespace ColumnRowBackground

/// A rounded square with a symbol: the accent with the on-accent symbol when
/// on, a faint neutral tile with a secondary symbol when off.
class IconTile : public QWidget {
    Q_OBJECT
public:
    IconTile(const QString& symbol, bool isOn, double size = 26, QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return m_on; }
    void setSymbol(const QString& symbol);

    static void paint(QPainter& painter, const QRectF& rect, const QString& symbol, double onness);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    bool m_on;
    double m_size;
    SpringValue* m_onness;
};

/// A selectable row of a list column: icon tile (or image), title, optional
/// orange badge dot, and a trailing widget; 40 points tall. A click anywhere
/// runs `select`.
class ColumnRow : public QWidget {
    Q_OBJECT
public:
    ColumnRow(const QString& title, const QString& symbol, bool isSelected,
              std::optional<bool> isOn = std::nullopt, bool badge = false,
              std::optional<QPixmap> image = std::nullopt, std::function<void()> select = {},
              QWidget* trailing = nullptr, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setOn(std::optional<bool> on);
    void setBadge(bool badge);
    void setTitle(const QString& title);
    void setSelectAction(std::function<void()> select) { m_select = std::move(select); }
    /// Runs `select` (a click, or the accessibility action "Show").
    void activate();

    /// isOn when given, otherwise whether the row is selected.
    bool effectiveOn() const { return m_on.value_or(m_selected); }
    /// Dimmed when the row has an on/off state that is off and it is not selected.
    bool titleDimmed() const { return m_on.has_value() && !*m_on && !m_selected; }
    bool isHovering() const { return m_hovering; }
    IconTile* tile() const { return m_tile; }
    TextLabel* titleLabel() const { return m_title; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void setHovering(bool hovering);
    /// Hovered exactly when the pointer is over the row now: a list scrolled by the wheel
    /// moves its rows under a pointer that stays still, and no enter or leave comes until it moves.
    void followPointer();

    bool m_selected;
    std::optional<bool> m_on;
    bool m_hovering = false;
    bool m_followsScrolling = false;
    std::function<void()> m_select;
    IconTile* m_tile = nullptr;
    QWidget* m_image = nullptr;
    TextLabel* m_title;
    QWidget* m_badge;
    SpringValue* m_hover;
};

/// A small switch-style toggle (mini size).
class MiniSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit MiniSwitch(bool isOn = false, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(26, 15); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    SpringValue* m_knob;
};

/// A title beside a mini switch. The title turns tertiary while disabled.
class ColumnSwitch : public QWidget {
    Q_OBJECT
public:
    ColumnSwitch(const QString& title, bool isOn, std::function<void(bool)> onToggled = {},
                 QWidget* parent = nullptr);

    bool isOn() const;
    /// Sets the state from the owner (no callback).
    void setOn(bool on);
    MiniSwitch* toggle() const { return m_switch; }

Q_SIGNALS:
    void toggled(bool on);

protected:
    void changeEvent(QEvent* event) override;

private:
    TextLabel* m_title;
    MiniSwitch* m_switch;
    std::function<void(bool)> m_onToggled;
};

}  // namespace quillmar
