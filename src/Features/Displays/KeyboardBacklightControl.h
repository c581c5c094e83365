#pragma once

#include <QObject>

namespace quillmar {

/// The built-in keyboard's backlight. Unavailable (and every call a no-op)
/// when the machine has none or this process may not set it; the views then
/// show no keyboard control.
class KeyboardBacklightControl : public QObject {
    Q_OBJECT
public:
    KeyboardBacklightControl();
    static KeyboardBacklightControl& shared();

    bool isAvailable() const { return m_available; }
    /// 0...1, the level last read or set.
    double level() const { return m_level; }
    /// The last level above zero that was set or read.
    double lastLit() const { return m_lastLit; }

    /// First call: finds the backlight. Later calls: read the level again.
    void prepare();
    /// Clamps to 0...1 and sets the level; nothing while unavailable. A level
    /// the hardware refuses is replaced by what it reads back.
    void setLevel(double level);

Q_SIGNALS:
    void changed();

private:
    void readLevel();
    void publish(double level);

    bool m_loaded = false;
    bool m_available = false;
    double m_level = 0;
    double m_lastLit = 1;
};

}  // namespace quillmar
