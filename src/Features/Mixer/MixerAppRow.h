#pragma once

#include "Design/Theme.h"
#include "Features/Mixer/AudioMixer.h"

#include <QColor>
#include <QToolButton>
#include <QWidget>

#include <optional>

class QLineEdit;
class QMenu;

namespace quillmar {

class ChipButton;
class LevelSlider;
class MuteButton;
class PressableButton;
class SymbolView;
class TextLabel;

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

}  // namespace quillmar
