#pragma once

#include "Platform/Displays/Displays.h"

#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class QScreen;

namespace quillmar {

class DisplayPreferences;

/// Two borderless, click-through black windows that together cover one
/// rectangle of the screen, above ordinary windows. Software dimming lays them
/// over a display and sets their opacity.
class ScreenCoverWindows {
public:
    ScreenCoverWindows();
    ~ScreenCoverWindows();

    /// Places the windows over `rect` (upper part first, then the lower part).
    void cover(const QRect& rect);
    /// Takes the windows off screen and closes them.
    void close();
    /// How much of what lies below the windows' black hides (0 clear, 1 black).
    void setOpacity(double opacity);
    double opacity() const { return m_opacity; }
    void show();
    /// Whether every window is shown and exposed on the screen.
    bool isExposed() const;
    /// Whether the windows, once shown, are surely drawn: exposed for a few checks in a row
    /// (or given up on after about a second).
    bool isSettled() const { return m_settled; }

    static constexpr int kSettleTick = 30;  ///< ms between checks of a cover that settles

    const std::vector<QWidget*>& windows() const { return m_windows; }
    QRect frame() const { return m_frame; }

private:
    void settleTick();
    QWidget* makeWindow();

    std::vector<QWidget*> m_windows;
    QRect m_frame;
    double m_opacity = 1;
    QTimer m_settle;
    int m_exposedTicks = 0;  ///< checks in a row that found the windows exposed
    int m_settleTicks = 0;
    bool m_settled = false;
    static constexpr int kJudgeAgainAfter = 10;  ///< exposed checks before the opacity is said again
    static constexpr int kSettleFrames = 13;     ///< exposed checks before the windows count as drawn
    static constexpr int kSettleCap = 35;
};

/// Darkens a display without touching its backlight: by scaling its gamma
/// table, or (when the style says so or no table can be used) with cover
/// windows. The display service drives it; a factor of 0.999 or more undims.
class SoftwareDimmer {
public:
    struct Dim {
        double factor = 1;
        /// The display's own key (identity and output), under which its original
        /// table is kept: displays without a serial share an identity.
        QString key;
        std::shared_ptr<ScreenCoverWindows> overlay;  ///< null for a gamma dim
    };

    explicit SoftwareDimmer(DisplayPreferences& prefs);
    ~SoftwareDimmer();
    static SoftwareDimmer& shared();

    /// Leaves `factor` of the picture (at least a tenth); 0.999 or more undims.
    void set(double factor, uint32_t display, const QString& key);
    void restore(uint32_t display);
    void restoreAll();
    /// Re-applies every dim in the current style and screen geometry, then trims saved tables.
    void reapply();
    /// Forgets a display that vanished: its cover windows close, its gamma is left alone.
    void forget(uint32_t display);

    const std::map<uint32_t, Dim>& dims() const { return m_dims; }
    /// Whether the display can be dimmed at all (a gamma table, or covers that blend).
    bool canDim(uint32_t display) const;

    /// A gamma table with every sample multiplied by `factor` (unchanged at 1 or more).
    static Platform::GammaTable scaled(const Platform::GammaTable& table, double factor);

private:
    bool applyCurve(double factor, uint32_t display, const QString& key);
    void writeOriginal(uint32_t display, const QString& key);
    /// Writes back now the table of a curve dim that became a cover, if one still waits.
    void finishPendingCurve(uint32_t display);
    void checkPendingCurves();
    QScreen* screenFor(uint32_t display) const;

    DisplayPreferences& m_prefs;
    std::map<QString, Platform::GammaTable> m_originals;
    std::map<uint32_t, Dim> m_dims;
    /// Curve dims that became covers (display → key of the saved table): the table goes back
    /// once the cover is surely drawn, so the screen never shows undimmed in between.
    std::map<uint32_t, QString> m_pendingCurves;
    QTimer m_pendingCheck;
};

}  // namespace quillmar
