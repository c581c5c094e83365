#pragma once

#include "Design/AppIconView.h"
#include "Design/ModuleSlider.h"
#include "Features/Mixer/AudioMixer.h"

#include <QIcon>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace quillmar {

class FeatureStore;
class ModuleHeader;
class PressableButton;
class TextLabel;

/// One app's level (0 up to the boost limit, 1 = 100 %) on the panel's wide
/// slider: the track spans 0...limit, a drag near 100 % snaps to it while
/// boosting is possible, and a small mark shows where 100 % lies.
class LevelSlider : public ModuleSlider {
    Q_OBJECT
public:
    explicit LevelSlider(double height = 26, QWidget* parent = nullptr);

    /// What the slider shows; the fill follows unless a drag is under way.
    void setState(double position, double limit, bool muted);
    /// Receives the new track value (level ÷ limit) of every drag movement.
    std::function<void(double)> onChange;
    std::function<void()> onEnded;

    /// The track value shown: 0 while muted, else position ÷ limit in 0...1.
    static double trackValue(double position, double limit, bool muted);
    /// The track value a drag to `v` writes: within 2.5 % of 100 % it is
    /// exactly 100 % while the limit is above 100 %.
    static double snapped(double v, double limit);
    /// The symbol at the start of the fill for track value `v`.
    static QString symbolFor(double v, double limit, bool muted);
    /// Where the 100 % mark's centre lies on a slider `width` wide, or none
    /// when the limit allows no boost.
    static std::optional<double> markX(double width, double height, double limit);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_limit = 1;
    bool m_muted = false;
};

/// The one-line mixer controls of one playing app in the panel: icon, name,
/// level slider and a percentage that mutes and unmutes.
class CompactMixerRow : public QWidget {
    Q_OBJECT
public:
    CompactMixerRow(const AudioMixer::App& app, AudioMixer& mixer, QWidget* parent = nullptr);

    const AudioMixer::App& app() const { return m_app; }
    void setApp(const AudioMixer::App& app);
    LevelSlider* slider() const { return m_slider; }
    PressableButton* percentButton() const { return m_percent; }
    /// The percentage button's text: "Muted" or the shown percentage.
    QString percentText() const;
    /// The level shown: the dragged one, else the mixer's.
    double shownPosition() const;

    /// What a drag to track value `v` does, as the slider does.
    void dragTo(double v);
    void endDrag();

private:
    void refresh();

    AudioMixer::App m_app;
    AudioMixer& m_mixer;
    std::optional<double> m_dragging;
    TextLabel* m_name;
    LevelSlider* m_slider;
    PressableButton* m_percent;
    TextLabel* m_percentLabel;
};

/// The orange notice shown while the mixer may not record other apps' audio
/// (access refused) or a tap failed for want of that permission (the consent
/// hint). Callers show it only then; it follows the mixer's access state. The
/// compact form, for the panel, has no detail text.
class ConsentNotice : public QWidget {
    Q_OBJECT
public:
    ConsentNotice(AudioMixer& mixer, bool compact, QWidget* parent = nullptr);

    /// Whether a caller shows the notice for this state.
    static bool wanted(const AudioMixer& mixer);
    TextLabel* title() const { return m_title; }
    TextLabel* detail() const { return m_detail; }
    PressableButton* link() const { return m_link; }
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AudioMixer& m_mixer;
    const bool m_compact;
    TextLabel* m_title;
    TextLabel* m_detail = nullptr;
    PressableButton* m_link;
};

/// The home tab's "Playing" tile: the first four applications playing sound,
/// each with a compact level row. Shown only while the volume mixer is on and
/// something plays; otherwise it takes no space. While the tile is on screen
/// it holds the mixer's "panel" claim, which keeps the list fresh.
class MixerPanelSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 4;

    /// `closePanel` hides the drop-down panel before the mixer window opens.
    MixerPanelSection(FeatureStore& features, AudioMixer& mixer, std::function<void()> closePanel = {},
                      QWidget* parent = nullptr);
    ~MixerPanelSection() override;

    /// Whether the tile shows for this enabled state and list of playing apps.
    static bool shows(bool mixerEnabled, size_t playingCount);
    const std::vector<CompactMixerRow*>& rows() const { return m_rows; }
    ConsentNotice* notice() const { return m_notice; }
    /// The header's "Mixer" button.
    PressableButton* mixerButton() const { return m_mixerButton; }
    bool holdsClaim() const { return m_claimed; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void setClaimed(bool on);

    FeatureStore& m_features;
    AudioMixer& m_mixer;
    std::function<void()> m_closePanel;
    PressableButton* m_mixerButton;
    QWidget* m_rowBox;
    ConsentNotice* m_notice;
    std::vector<CompactMixerRow*> m_rows;
    bool m_claimed = false;
};

}  // namespace quillmar
