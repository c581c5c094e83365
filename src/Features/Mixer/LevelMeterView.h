#pragma once

#include <QWidget>

namespace quillmar {

class InputLevelMeter;

/// The live input level as a row of small capsules with a held peak. It runs the
/// meter while it is on screen in a visible window and stops it otherwise.
class LevelMeterView : public QWidget {
    Q_OBJECT
public:
    LevelMeterView(InputLevelMeter& meter, int segments = 24, QWidget* parent = nullptr);

    void setMuted(bool muted);
    /// Whether capsule `i` of `segments` is lit for these values.
    static bool isLit(int i, int segments, double level, double peakHold, bool muted);
    /// The colour role of lit capsule `i`: 0 accent, 1 orange, 2 red.
    static int colorRole(int i, int segments);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    InputLevelMeter& m_meter;
    int m_segments;
    bool m_muted = false;
    QWidget* m_unavailable;
};

}  // namespace quillmar
