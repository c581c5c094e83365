#pragma once

#include "Settings/SettingsForm.h"

namespace quillmar {

namespace Platform {
enum class AudioCaptureAccess;
}

class AudioMixer;
class SymbolView;
class TextLabel;

/// The volume mixer's settings: whether the sound server can be reached, boost
/// limit, silent apps, the mixer window, pinned and remembered apps.
class VolumeMixerSettings : public SettingsForm {
    Q_OBJECT
public:
    explicit VolumeMixerSettings(AudioMixer& mixer, QWidget* parent = nullptr);

    /// The options of "Boost up to": title and limit.
    static const std::vector<std::pair<QString, double>>& boostOptions();
    /// The detail line of a remembered app: "Muted" or its level, and where it plays.
    QString detail(const QString& key) const;
    /// The access row's title and message for the mixer's state.
    static std::pair<QString, QString> accessTexts(Platform::AudioCaptureAccess access, bool consentHint,
                                                   const std::optional<QString>& unavailable);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    AudioMixer& m_mixer;
    FormSection* m_access;
    QWidget* m_accessOpen = nullptr;
    SymbolView* m_accessSymbol = nullptr;
    TextLabel* m_accessTitle = nullptr;
    TextLabel* m_accessMessage = nullptr;
    FormSection* m_pinned;
    FormSection* m_remembered;
    QComboBox* m_boost = nullptr;
    QWidget* m_reset = nullptr;
};

}  // namespace quillmar
