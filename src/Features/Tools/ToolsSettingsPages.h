#pragma once

#include "Features/Tools/Cleaning/UnlockCombo.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

#include <QWidget>

class QComboBox;
class QKeyEvent;

namespace quillmar {

class TextLabel;

/// "Unlock by holding": a ready-made combination, or one recorded from the
/// keys the user holds down together. While recording, global shortcuts are
/// suspended and keys do not reach the settings window.
class UnlockComboPicker : public QWidget {
    Q_OBJECT
public:
    explicit UnlockComboPicker(QWidget* parent = nullptr);
    ~UnlockComboPicker() override;

    bool isRecording() const { return m_recording; }
    const std::optional<QString>& hint() const { return m_hint; }
    void startRecording();
    void stopRecording();
    /// One key event while recording: `code` is the virtual key code, `down`
    /// whether it went down, `characters` what it types.
    void handle(uint16_t code, bool down, const std::optional<QString>& characters = std::nullopt);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    SettingsEnvironment m_env;
    QComboBox* m_menu;
    QWidget* m_recordingRow;
    TextLabel* m_heldText;
    TextLabel* m_hintLabel;
    bool m_recording = false;
    std::vector<std::pair<uint16_t, QString>> m_held;
    std::vector<std::pair<uint16_t, QString>> m_peak;
    std::optional<QString> m_hint;
};

/// The cleaning mode page: the feature, its shortcut, a start button, how a
/// lock looks, what it blocks, how it unlocks and when it ends by itself.
class CleaningSettingsPage : public SettingsForm {
    Q_OBJECT
public:
    explicit CleaningSettingsPage(QWidget* parent = nullptr);
    /// "30 seconds", "1 minute", "2 minutes".
    static QString limitTitle(int seconds);
};

}  // namespace quillmar
