#pragma once

#include <QEasingCurve>
#include <QGraphicsEffect>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>

class QPainter;
class QPixmap;
class QVariantAnimation;
class QWidget;

namespace quillmar {

/// How content comes and goes inside the island: it leaves quickly and arrives a little
/// late, fading while it blurs and shrinks slightly about its top centre. `amount` is 0
/// for fully shown and 1 for fully hidden. While motion is reduced it only fades.
namespace IslandBlurFade {

struct Timing {
    int delayMs = 0;
    int durationMs = 0;
    QEasingCurve::Type curve = QEasingCurve::Linear;
};
/// Arriving content: 0.09 s late, an ease-out of 0.24 s (0.15 s at once while motion is reduced).
Timing insertion(bool reduceMotion);
/// Leaving content: an ease-in of 0.08 s.
Timing removal(bool reduceMotion);

/// Draws `picture` (the content at full size, its top left at `topLeft`) as it looks `amount`
/// of the way hidden. The blur is a cheap one: the picture shrunk by about the blur's radius
/// and drawn back at its size with smoothing, which looks the same at the island's pace.
/// `coarse`, when given, keeps the coarser pictures of one `picture` from frame to frame.
void paint(QPainter& painter, const QPixmap& picture, QPointF topLeft, double amount, bool reduceMotion,
           std::map<int, QPixmap>* coarse = nullptr);

/// Plays an arrival (`arriving`) or a departure on `widget` through a graphics effect that
/// is taken off again when the arrival ends, so shown content costs nothing extra; a
/// departed widget is deleted. `finished` runs at the end while the widget still exists.
void play(QWidget* widget, bool arriving, std::function<void(QWidget*)> finished = {});

/// What the graphics effect of `play` draws now (tests): none once an arrival has ended.
std::optional<double> amountOf(const QWidget* widget);

/// One animated amount for content that the island paints itself (the compact row).
class Amount : public QObject {
public:
    explicit Amount(QObject* parent = nullptr);
    double value() const { return m_value; }
    bool isMoving() const;
    /// Arrives (to 0) or leaves (to 1) from wherever the amount is now.
    void arrive();
    void leave();
    /// Jumps to `value`, stopping any motion.
    void set(double value);
    std::function<void()> onChange;

private:
    void run(double to, Timing timing);
    double m_value = 0;
    quint64 m_run = 0;
    QVariantAnimation* m_animation = nullptr;
};

}  // namespace IslandBlurFade

}  // namespace quillmar
