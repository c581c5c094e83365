#pragma once

#include <QObject>
#include <QString>

namespace quillmar {

class DisplayPreferences;

/// Extra brightness: the built-in panel driven beyond its normal maximum on the
/// machines whose panel supports it. Here it carries the switch, the level and
/// the status that the panel and the displays module show; where the platform
/// does not support it the status stays "unsupported".
class ExtraBrightnessService : public QObject {
    Q_OBJECT
public:
    enum class State { off, unsupported, starting, paused };

    explicit ExtraBrightnessService(DisplayPreferences& prefs);
    static ExtraBrightnessService& shared();

    /// Fixed when the service is made.
    bool isSupported() const { return m_supported; }
    /// Whether the "extraBrightness" feature is on; set by the displays module.
    bool featureOn = false;

    State state() const { return m_state; }
    QString statusText() const;

    /// Re-evaluates the state from the feature, the preference and the displays.
    void update();
    /// Stores the switch, updates, and confirms in the HUD on supported machines.
    void setOn(bool on);
    /// Stores the level (clamped to 0...1); the next frame goes straight to it.
    void setLevel(double level);
    /// Whether the next frame jumps to the level instead of easing.
    bool jumpsNextFrame() const { return m_jumpNextFrame; }

Q_SIGNALS:
    void changed();

private:
    void setState(State state, QString reason = {});

    DisplayPreferences& m_prefs;
    bool m_supported;
    State m_state;
    QString m_reason;
    bool m_jumpNextFrame = false;
};

}  // namespace quillmar
