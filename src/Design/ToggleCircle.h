#pragma once

#include <QColor>
#include <QWidget>

namespace quillmar {

class SpringValue;
class TextLabel;

/// The round on/off face of a toggle: the tint's gradient with a white symbol
/// when on, a faint neutral circle with a primary symbol when off. It does
/// nothing on click; put it inside the caller's own button.
class ToggleCircle : public QWidget {
    Q_OBJECT
public:
    ToggleCircle(const QString& symbol, bool isOn, double size = 30, const QColor& tint = QColor(),
                 QWidget* parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return m_on; }
    void setSymbol(const QString& symbol);
    QString symbol() const { return m_symbol; }
    /// An invalid colour uses the accent.
    void setTint(const QColor& tint);
    /// Point size of the symbol: 42 % of the diameter.
    double symbolSize() const { return m_size * 0.42; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QString m_previous;
    bool m_on;
    double m_size;
    QColor m_tint;
    SpringValue* m_onness;
    SpringValue* m_replace;
};

/// A toggle circle with a title and a status line. The whole row is one
/// rectangle that lets clicks through to the caller's button.
class ToggleRowLabel : public QWidget {
    Q_OBJECT
public:
    ToggleRowLabel(const QString& title, const QString& status, const QString& symbol, bool isOn,
                   QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setStatus(const QString& status);
    void setOn(bool on);
    void setSymbol(const QString& symbol);
    ToggleCircle* circle() const { return m_circle; }

private:
    ToggleCircle* m_circle;
    TextLabel* m_title;
    TextLabel* m_status;
};

}  // namespace quillmar
