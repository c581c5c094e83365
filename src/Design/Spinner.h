#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace quillmar {

/// A spinning arc, as the indeterminate progress of strips and loading states. It
/// turns only while shown; one shared clock turns every spinner on screen, so
/// however many show, the process wakes up once a frame for all of them.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(double size, QWidget* parent = nullptr);
    ~Spinner() override;
    QSize sizeHint() const override;
    /// Draws in `color` (the arc; the track at a third of its opacity) instead of the theme's colours.
    void setTint(QColor color);
    /// Whether the shared clock turns it now.
    bool isTurning() const;

protected:
    /// A spinner out of sight (scrolled below the fold) keeps no clock running.
    void setInSight(bool inSight);
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow();

    double m_size;
    std::optional<QColor> m_tint;
    bool m_shown = false;
    bool m_inSight = true;
};

}  // namespace quillmar
