#pragma once

#include "Design/Theme.h"
#include "Features/Mixer/AudioMixer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <optional>

class QLineEdit;
class QMenu;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace quillmar {

class AudioDevices;
class ChipButton;
class CircleIconButton;
class ConsentNotice;
class EmptyState;
class FeatureStore;
class FloatingPanel;
class LevelSlider;
class ModuleSlider;
class PressableButton;
class SymbolView;
class TextLabel;

/// The round mute toggle of one app or of the system output.
class MuteButton : public QWidget {
    Q_OBJECT
public:
    MuteButton(const QString& name, std::function<void()> action, QWidget* parent = nullptr);
    void setMuted(bool muted);
    void setName(const QString& name);
    CircleIconButton* button() const { return m_button; }

private:
    CircleIconButton* m_button;
    QString m_name;
    bool m_muted = false;
};

/// The default output at the top of the mixer window: its symbol and name with a
/// menu of outputs, a mute button, and the volume with its level as text.
class SystemOutputModule : public QWidget {
    Q_OBJECT
public:
    explicit SystemOutputModule(AudioDevices& audio, QWidget* parent = nullptr);

    /// "Fixed" without a volume control, "Muted", or the shown percentage.
    QString levelText() const;
    QToolButton* menuButton() const { return m_menu; }
    ModuleSlider* slider() const { return m_slider; }
    MuteButton* muteButton() const { return m_mute; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    /// The device name in the appearance's secondary ink, readable in light and dark.
    void styleMenu();

    AudioDevices& m_audio;
    std::optional<double> m_dragging;
    SymbolView* m_symbol;
    QToolButton* m_menu;
    MuteButton* m_mute;
    ModuleSlider* m_slider;
    TextLabel* m_level;
};

/// The round button on an app's card that chooses where the app plays: the
/// default output or one device. Its face shows the current choice.
class RouteButton : public QToolButton {
    Q_OBJECT
public:
    enum class Face { defaultOutput, routed, missing };
    explicit RouteButton(QWidget* parent = nullptr);

    void setFace(Face face, const QString& symbol);
    Face face() const { return m_face; }
    const QString& symbol() const { return m_symbol; }
    QSize sizeHint() const override { return QSize(26, 26); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Face m_face = Face::defaultOutput;
    QString m_symbol = QStringLiteral("airplay.audio");
};

/// One application's card in the mixer window: icon, name and status, where it
/// plays, a mute button, and its level with the exact percentage.
class MixerAppRow : public QWidget {
    Q_OBJECT
public:
    MixerAppRow(const AudioMixer::App& app, AudioMixer& mixer, QWidget* parent = nullptr);

    const AudioMixer::App& app() const { return m_app; }
    void setApp(const AudioMixer::App& app);
    /// The one-line status under the name, and its colour.
    struct Status {
        QString text;
        TextStyle style = TextStyle::secondary;
        std::optional<QColor> color;  ///< a warning colour instead of the style
    };
    Status status() const;
    QString statusText() const { return status().text; }
    QString percentText() const;
    LevelSlider* slider() const { return m_slider; }
    RouteButton* routeButton() const { return m_route; }
    MuteButton* muteButton() const { return m_mute; }
    /// The percentage, a button that opens the field for a typed level.
    PressableButton* percentButton() const { return m_percentButton; }
    QLineEdit* percentField() const { return m_field; }
    /// The "Adjust…" chip of an app that is left alone until the user opts it in.
    ChipButton* adjustChip() const { return m_adjust; }
    /// The context menu as it would open now (the caller owns it).
    QMenu* makeMenu(QWidget* parent);

    void dragTo(double v);
    void endDrag();
    /// Opens the field with the level shown now.
    void startTyping();
    /// Applies the typed level (nothing for text that is not a number) and closes the field.
    void commit();
    /// Asks before the mixer adjusts an app that is left alone so shares don't echo.
    void confirmOptIn();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void rebuildRouteMenu();
    void moveFavorite(int offset);

    AudioMixer::App m_app;
    AudioMixer& m_mixer;
    std::optional<double> m_dragging;
    bool m_editing = false;
    TextLabel* m_name;
    SymbolView* m_pin;
    TextLabel* m_status;
    RouteButton* m_route;
    MuteButton* m_mute;
    ChipButton* m_adjust;
    LevelSlider* m_slider;
    PressableButton* m_percentButton;
    TextLabel* m_percent;
    QLineEdit* m_field;
};

/// The mixer window's content: a header with the number of apps playing and a
/// settings button, then the system output and one card per application.
class MixerWindowView : public QWidget {
    Q_OBJECT
public:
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

Q_SIGNALS:
    /// The view's height changed; the window follows it.
    void contentResized();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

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

    QPointer<FeatureStore> m_features;
    QPointer<AudioDevices> m_audio;
    FloatingPanel* m_panel = nullptr;
    MixerWindowView* m_view = nullptr;
    int m_anchorTop = 0;
    int m_generation = 0;
    QElapsedTimer m_shown;  // since the last show()
};

}  // namespace quillmar
