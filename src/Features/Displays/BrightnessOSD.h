#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <vector>

class QScreen;
class QVariantAnimation;

namespace quillmar {
class SpringValue;
}

namespace quillmar {

/// The fill of each segment of the level bar: a non-zero level always shows
/// at least a quarter of the first segment.
namespace BrightnessSegments {
std::vector<double> fills(double level, int count);
}

/// The capsule near the bottom of a screen that shows a brightness change:
/// symbol, title, percentage and a bar of 16 segments. Repeated presses update
/// it in place; 1.1 s after the last one it fades out. Main thread only.
class BrightnessOSD : public QWidget {
    Q_OBJECT
public:
    static BrightnessOSD& shared();
    BrightnessOSD();

    void show(double level, const QString& title, const QString& symbol, QScreen* screen);

    double level() const { return m_level; }
    QString title() const { return m_title; }
    QString symbol() const { return m_symbol; }
    int generation() const { return m_generation; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fadeOut();
    void animateOpacity(double to, int ms);

    double m_level = 0;
    QString m_title = QStringLiteral("Brightness");
    QString m_symbol = QStringLiteral("sun.max.fill");
    QString m_oldSymbol;
    SpringValue* m_shownLevel;  ///< the bar follows level changes with the quick spring
    SpringValue* m_symbolSwap;  ///< 0 to 1 while a new symbol fades in over the old
    QTimer m_hide;
    int m_generation = 0;
    QPointer<QVariantAnimation> m_fade;
};

}  // namespace quillmar
