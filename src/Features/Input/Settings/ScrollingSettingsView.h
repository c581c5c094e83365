#pragma once

#include "Features/Input/Logic/InputBasics.h"
#include "Features/Input/Settings/InputSettingsPage.h"

class QComboBox;

namespace quillmar {

class InputPreferences;
class InputTopNotice;
class ValueSlider;
class GlideCurveView;
class ModifierPicker;

/// The scrolling page: smooth, linear and reversed scrolling, sideways scrolling and
/// wheel zoom, with a test area and the glide curve.
class ScrollingSettingsView : public InputSettingsPage {
    Q_OBJECT
public:
    explicit ScrollingSettingsView(InputPreferences& prefs, QWidget* parent = nullptr);

    static QString speedText(double v);
    static QString percentText(double v);
    static QString accelerationText(double v, bool linear);
    static QString sidewaysFooter(ModifierKey key);
    static QString zoomFooter(bool on, ModifierKey key);

private:
    void refresh() override;
    void rebuildPickers();
    /// Why wheel zoom cannot work here; empty when it can.
    QString zoomReason() const;

    InputTopNotice* m_notice;
    FormSection* m_smooth;
    std::vector<QWidget*> m_smoothRows;
    ValueSlider* m_acceleration;
    GlideCurveView* m_curve;
    FormSection* m_linear;
    QComboBox* m_lines;
    FormSection* m_direction;
    std::vector<QWidget*> m_directionRows;
    FormSection* m_sideways;
    QWidget* m_sidewaysRow = nullptr;
    FormSection* m_zoom;
    SwitchButton* m_wheelZoom;
    QWidget* m_zoomRow = nullptr;
};

}  // namespace quillmar
