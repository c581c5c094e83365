#pragma once

#include "Base/Shortcut.h"

#include <QAbstractButton>
#include <QPointer>
#include <memory>
#include <optional>

namespace quillmar {

namespace KeyRecording {
class Session;
}

/// Records the key combination a keyboard-shortcut slice presses. Unlike the hot-key
/// field it binds nothing and accepts keys without modifiers; while it records, the
/// global hot keys are suspended so any combination (the radial menu's own too) can
/// be taken. One key press ends the recording; Escape alone cancels it.
class RadialKeysRecorder : public QAbstractButton {
    Q_OBJECT
public:
    explicit RadialKeysRecorder(std::optional<Shortcut> keys, QWidget* parent = nullptr);
    ~RadialKeysRecorder() override;

    const std::optional<Shortcut>& keys() const { return m_keys; }
    bool isRecording() const { return m_recording; }
    /// "Press keys" while recording, else the keys or "Record".
    QString displayText() const;

    void start();
    void stop();

    /// The combination a key press records: none for Escape without any modifier
    /// (a cancel). Only control, option, shift and command are kept.
    static std::optional<Shortcut> record(uint32_t keyCode, KeyEventModifiers flags, bool anyFlag,
                                          const std::optional<QString>& characters);

    QSize sizeHint() const override;

Q_SIGNALS:
    void keysChanged(const std::optional<Shortcut>& keys);

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<Shortcut> m_keys;
    bool m_recording = false;
    std::unique_ptr<KeyRecording::Session> m_session;
};

}  // namespace quillmar
