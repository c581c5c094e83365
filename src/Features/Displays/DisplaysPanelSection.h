#pragma once

#include "Features/Displays/DisplaysService.h"

#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QMenu;
class QVBoxLayout;

namespace quillmar {

class FeatureStore;
class ModuleHeader;
class ModuleSlider;
class PressableButton;
class SymbolView;
class TextLabel;
class ToggleRowLabel;

/// A slider's caption: symbol, title (one line) and an optional detail, secondary.
class SliderCaption : public QWidget {
    Q_OBJECT
public:
    SliderCaption(const QString& title, const QString& symbol, std::optional<QString> detail,
                  QWidget* parent = nullptr);
    void set(const QString& title, const QString& symbol, std::optional<QString> detail);
    QString title() const;
    QString symbol() const;
    std::optional<QString> detail() const;

private:
    SymbolView* m_symbol;
    TextLabel* m_title;
    TextLabel* m_detail;
};

/// A level as a whole percentage in a fixed, right-aligned column.
class SliderValue : public QWidget {
    Q_OBJECT
public:
    explicit SliderValue(double value = 0, QWidget* parent = nullptr);
    void setValue(double value);
    QString text() const;

private:
    TextLabel* m_label;
};

/// One display's brightness: an optional caption, the slider and its value.
class DisplaySliderRow : public QWidget {
    Q_OBJECT
public:
    DisplaySliderRow(const ManagedDisplay& display, bool showsName, QWidget* parent = nullptr);
    void setDisplay(const ManagedDisplay& display, bool showsName);
    const ManagedDisplay& display() const { return m_display; }

    /// The slider's symbol for a shown level.
    static QString levelSymbol(double level);
    /// The caption's symbol for a display.
    static QString displaySymbol(const ManagedDisplay& display);
    /// The tooltip that names the way of control.
    static QString controlTooltip(const ManagedDisplay& display);
    /// The caption's detail while the caption shows because of the name.
    static std::optional<QString> controlDetail(ManagedDisplay::Control control);

    SliderCaption* caption() const { return m_caption; }
    ModuleSlider* slider() const { return m_slider; }
    SliderValue* value() const { return m_value; }
    /// The row's context menu as it would open now (the caller owns it).
    QMenu* makeMenu(QWidget* parent) const;

    void dragTo(double value);
    void endDrag();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void refresh();

    ManagedDisplay m_display;
    bool m_showsName;
    std::optional<double> m_dragging;
    SliderCaption* m_caption;
    ModuleSlider* m_slider;
    SliderValue* m_value;
    QWidget* m_offRow;
};

/// The keyboard backlight: caption, slider and a value that switches the light.
class KeyboardBacklightRow : public QWidget {
    Q_OBJECT
public:
    explicit KeyboardBacklightRow(QWidget* parent = nullptr);
    static QString levelSymbol(double level);

    ModuleSlider* slider() const { return m_slider; }
    PressableButton* valueButton() const { return m_button; }
    void dragTo(double value);
    void endDrag();
    /// The value button: off when lit, else back to the last lit level.
    void toggle();

private:
    void refresh();

    std::optional<double> m_dragging;
    ModuleSlider* m_slider;
    PressableButton* m_button;
    SliderValue* m_value;
};

/// The extra-brightness switch and, while it is on, its level slider.
class ExtraBrightnessRow : public QWidget {
    Q_OBJECT
public:
    explicit ExtraBrightnessRow(QWidget* parent = nullptr);

    PressableButton* toggleButton() const { return m_button; }
    ToggleRowLabel* label() const { return m_label; }
    QWidget* levelRow() const { return m_levelRow; }
    ModuleSlider* slider() const { return m_slider; }
    void dragTo(double value);
    void endDrag();

private:
    void refresh();

    std::optional<double> m_dragging;
    PressableButton* m_button;
    ToggleRowLabel* m_label;
    QWidget* m_levelRow;
    ModuleSlider* m_slider;
    SliderValue* m_value;
};

/// The display tile of the panel's Home tab: one brightness slider per
/// display, the keyboard backlight and extra brightness. Shown while the
/// displays feature is on, or extra brightness is on where the machine
/// supports it; otherwise hidden, taking no space.
class DisplaysPanelSection : public QWidget {
    Q_OBJECT
public:
    DisplaysPanelSection(FeatureStore& features, std::function<void()> closePanel, QWidget* parent = nullptr);

    /// Whether the section shows at all.
    static bool isShown(bool displaysOn, bool extraBrightnessOn, bool extraBrightnessSupported);
    /// Whether display rows carry their name.
    static bool showsNames(size_t displayCount, bool keyboardRowShown);

    ModuleHeader* header() const { return m_header; }
    PressableButton* settingsButton() const { return m_settings; }
    std::vector<DisplaySliderRow*> displayRows() const;
    KeyboardBacklightRow* keyboardRow() const { return m_keyboard; }
    ExtraBrightnessRow* extraBrightnessRow() const { return m_extra; }
    TextLabel* lookingLabel() const { return m_looking; }
    QString title() const;
    /// The settings button's action.
    void openSettings();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    FeatureStore& m_features;
    std::function<void()> m_closePanel;
    ModuleHeader* m_header;
    PressableButton* m_settings;
    QVBoxLayout* m_rows;
    std::map<uint32_t, DisplaySliderRow*> m_displayRows;
    TextLabel* m_looking;
    KeyboardBacklightRow* m_keyboard;
    ExtraBrightnessRow* m_extra;
    QString m_title;
};

}  // namespace quillmar
