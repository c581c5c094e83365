#pragma once

#include "Platform/Displays/Displays.h"

#include <QRect>
#include <QString>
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
    void setOpacity(double opacity);
    void show();

    const std::vector<QWidget*>& windows() const { return m_windows; }
    QRect frame() const { return m_frame; }

private:
    std::vector<QWidget*> m_windows;
    QRect m_frame;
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
    QScreen* screenFor(uint32_t display) const;

    DisplayPreferences& m_prefs;
    std::map<QString, Platform::GammaTable> m_originals;
    std::map<uint32_t, Dim> m_dims;
};

}  // namespace quillmar
