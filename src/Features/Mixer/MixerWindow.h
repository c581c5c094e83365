#pragma once

#include "Features/Mixer/AudioMixer.h"
#include "Features/Mixer/MixerAppRow.h"
#include "Features/Mixer/MuteButton.h"
#include "Features/Mixer/SystemOutputModule.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace quillmar {

class AudioDevices;
class ConsentNotice;
class EmptyState;
class FeatureStore;
class FloatingPanel;
class TextLabel;

/// The mixer window's content: a header with the number of apps playing and a
/// settings button, then the system output and one card per application.
class MixerWindowView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCornerRadius = 22;

    MixerWindowView(AudioMixer& mixer, FeatureStore* features, AudioDevices* audio,
                    std::function<void()> close, QWidget* parent = nullptr);

    /// "Nothing playing", "1 app playing" or "n apps playing".
    static QString subtitle(size_t playing);
    TextLabel* subtitleLabel() const { return m_subtitle; }
    const std::vector<MixerAppRow*>& rows() const { return m_rows; }
    SystemOutputModule* outputModule() const { return m_output; }
    EmptyState* emptyState() const { return m_empty; }
    TextLabel* notice() const { return m_notice; }
    ConsentNotice* consentNotice() const { return m_consent; }
    /// Brings the list up to date and sizes the view to show it.
    void refresh();

Q_SIGNALS:
    /// The view's height changed; the window follows it.
    void contentResized();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AudioMixer& m_mixer;
    FeatureStore* m_features;
    AudioDevices* m_audio;
    std::function<void()> m_close;
    TextLabel* m_subtitle;
    QScrollArea* m_scroll;
    QVBoxLayout* m_list;
    TextLabel* m_notice;
    ConsentNotice* m_consent;
    SystemOutputModule* m_output = nullptr;
    EmptyState* m_empty;
    std::vector<MixerAppRow*> m_rows;
};

/// The floating mixer window, opened at the top of the screen under the pointer.
/// While it is shown it holds the mixer's "window" claim.
class MixerWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 368;
    static constexpr int kMaxHeight = 560;

    static MixerWindowController& shared();

    /// Where the window's features and system output come from; set once at start-up.
    void attach(FeatureStore* features, AudioDevices* audio);
    /// Shows the window under the pointer; nothing unless the volume mixer is enabled.
    void show();
    void close();
    bool isShown() const;
    QWidget* window() const;
    MixerWindowView* view() const { return m_view; }

    /// The window's left edge for a pointer at `pointerX` on a screen whose
    /// visible frame spans `left`…`right`: centred, 8 points inside both edges.
    static int placeX(int pointerX, int width, int left, int right);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MixerWindowController() = default;
    AudioMixer& mixer() const;
    void makePanel();
    void fitHeight();
    /// Below the top of the available area of the screen at `centreX`, centred on it.
    void place(int centreX);

    QPointer<FeatureStore> m_features;
    QPointer<AudioDevices> m_audio;
    FloatingPanel* m_panel = nullptr;
    MixerWindowView* m_view = nullptr;
    int m_anchorTop = 0;
    int m_generation = 0;
    QElapsedTimer m_shown;  // since the last show()
};

}  // namespace quillmar
