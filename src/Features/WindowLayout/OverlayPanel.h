#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

namespace quillmar {

/// A borderless floating window that never takes the keyboard focus and fades in
/// and out. Non-interactive panels let every click through to the windows below.
/// It is reused for the life of its creator: fading never closes it.
class OverlayPanel : public QWidget {
    Q_OBJECT
public:
    /// Window levels of the users: the snap outline floats, the switcher and the
    /// previews sit at the status level. Both stay above ordinary windows here.
    enum class Level { floating = 3, status = 25 };

    OverlayPanel(Level level, bool interactive);

    Level level() const { return m_level; }
    bool isInteractive() const { return m_interactive; }
    int fadeGeneration() const { return m_fadeGeneration; }

    /// Fades to fully opaque over 0.18 s, from 0 when hidden, from where it is otherwise.
    void fadeIn();
    /// Fades out over 0.14 s and hides, unless a newer fade began meanwhile; the
    /// completion runs in any case (at once when the panel is not visible).
    void fadeOut(std::function<void()> completion = {});

    static constexpr int kFadeInMs = 180;
    static constexpr int kFadeOutMs = 140;

private:
    void animateOpacity(double to, int ms, QEasingCurve::Type curve, std::function<void()> done);

    Level m_level;
    bool m_interactive;
    int m_fadeGeneration = 0;
    QPointer<QVariantAnimation> m_fade;
    std::function<void()> m_interrupted;
};

}  // namespace quillmar
