#pragma once

#include "Core/FeatureID.h"
#include "Design/PressableButton.h"
#include "Features/Input/Logic/InputBasics.h"
#include "Features/Input/Logic/MouseBindings.h"

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QSlider;
class QPushButton;
class QToolButton;

namespace quillmar {

class InputPreferences;
template <typename T>
class Setting;
struct SettingsEnvironment;
class TextLabel;
class IconBadge;
class FormSection;
namespace KeyRecording {
class Session;
}

/// Whether the environment's feature store has `feature` on.
bool inputFeatureOn(const SettingsEnvironment& env, FeatureID feature);

/// The rows of a list of apps: each app once with its remove button, then the "Add app…"
/// menu (named `addName`) of the apps not on it; in order, for the caller to add and
/// later replace.
std::vector<QWidget*> appListRows(InputPreferences& prefs, Setting<QStringList>& apps,
                                  const QString& addName);

/// A labelled slider with a live, formatted readout beside it. Without a step it moves
/// continuously.
class ValueSlider : public QWidget {
    Q_OBJECT
public:
    ValueSlider(double value, double low, double high, std::optional<double> step,
                std::function<QString(double)> format, std::function<void(double)> write,
                QWidget* parent = nullptr);

    double value() const;
    /// Moves the slider to `value` without writing it.
    void setValue(double value);
    /// The slider's own position in its units (for tests that move it).
    QSlider* slider() const { return m_slider; }
    QString readout() const;

private:
    double fromPosition(int position) const;
    int toPosition(double value) const;

    double m_low, m_high;
    std::optional<double> m_step;
    std::function<QString(double)> m_format;
    QSlider* m_slider;
    TextLabel* m_readout;
};

/// An inline notice: a badge, a title, a wrapping detail and an optional button.
class InputNotice : public QWidget {
    Q_OBJECT
public:
    struct Action {
        QString title;
        std::function<void()> run;
    };
    InputNotice(const QString& symbol, const QColor& tint, const QString& title, const QString& detail,
                std::optional<Action> action = std::nullopt, QWidget* parent = nullptr);

    QString title() const;
    QString detail() const;
    void setDetail(const QString& detail);
    QPushButton* button() const { return m_button; }

private:
    TextLabel* m_title;
    TextLabel* m_detail;
    QPushButton* m_button = nullptr;
};

/// Shown when the input devices cannot be filtered: why, and a way to try again.
class TapFailureNotice : public InputNotice {
    Q_OBJECT
public:
    explicit TapFailureNotice(QWidget* parent = nullptr);
    /// What the notice says below its title for the current reason.
    static QString detailText();
};

/// The notice at the top of an input page: the accessibility permission row while that
/// permission is missing, else the tap-failure notice while the input devices cannot be
/// reached or the page's tap failed; hidden otherwise.
class InputTopNotice : public QWidget {
    Q_OBJECT
public:
    explicit InputTopNotice(std::function<bool()> tapFailed, QWidget* parent = nullptr);
    void refresh();
    /// "permission", "tapFailure" or "" for what it shows now.
    QString showing() const { return m_showing; }

private:
    std::function<bool()> m_tapFailed;
    QString m_showing;
    QWidget* m_content = nullptr;
};

/// A picker of one modifier key that can keep a key another setting uses out of reach.
class ModifierPicker : public QWidget {
    Q_OBJECT
public:
    ModifierPicker(ModifierKey selection, std::optional<ModifierKey> excluding,
                   std::function<void(ModifierKey)> write, QWidget* parent = nullptr);
    QComboBox* combo() const { return m_combo; }
    static QString entryText(ModifierKey key);

private:
    QComboBox* m_combo;
};

/// The applications the pointer features leave alone, summarised, with "Edit…".
class ExclusionsRow : public QWidget {
    Q_OBJECT
public:
    explicit ExclusionsRow(InputPreferences& prefs, QWidget* parent = nullptr);
    static QString summary(const QStringList& apps);
    QString summaryText() const;
    /// Opens the sheet (the "Edit…" button).
    void edit();
    QDialog* sheet() const { return m_sheet; }

private:
    InputPreferences& m_prefs;
    TextLabel* m_summary;
    QPointer<QDialog> m_sheet;
};

/// The sheet that lists, adds and removes the applications left alone.
class ExcludedAppsSheet : public QDialog {
    Q_OBJECT
public:
    explicit ExcludedAppsSheet(InputPreferences& prefs, QWidget* parent = nullptr);

private:
    void rebuild();
    InputPreferences& m_prefs;
    FormSection* m_apps;
    std::vector<QWidget*> m_rows;
};

/// A button that records one key combination. While it records, the global hot keys
/// are off, so that the combination pressed reaches it. Delete alone clears, Escape
/// alone cancels.
class KeyComboRecorder : public PressableButton {
    Q_OBJECT
public:
    KeyComboRecorder(std::optional<KeyCombo> combo, const QString& prompt,
                     std::function<void(std::optional<KeyCombo>)> onChange, QWidget* parent = nullptr);
    ~KeyComboRecorder() override;

    bool isRecording() const { return m_recording; }
    QString text() const;
    void setCombo(std::optional<KeyCombo> combo);
    void start();
    void stop();
    QSize sizeHint() const override;

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;
    QPainterPath hitShape() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::optional<KeyCombo> m_combo;
    QString m_prompt;  ///< what the button says while no combination is set
    std::function<void(std::optional<KeyCombo>)> m_onChange;
    bool m_recording = false;
    QPointer<QWidget> m_window;
    std::unique_ptr<KeyRecording::Session> m_session;
};

}  // namespace quillmar
