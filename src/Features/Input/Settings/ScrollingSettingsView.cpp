#include "Features/Input/Settings/ScrollingSettingsView.h"

#include "Features/Input/InputCoordinator.h"
#include "Features/Input/InputPreferences.h"
#include "Features/Input/Settings/InputComponents.h"
#include "Features/Input/Settings/InputTesters.h"

#include <QComboBox>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

QString ScrollingSettingsView::speedText(double v) { return QString::number(int(v)) + u" pt"_s; }

QString ScrollingSettingsView::percentText(double v) {
    return QString::number(std::lround(v * 100)) + u"%"_s;
}

QString ScrollingSettingsView::accelerationText(double v, bool linear) {
    return linear || v == 0 ? u"Off"_s : percentText(v);
}

QString ScrollingSettingsView::sidewaysFooter(ModifierKey key) {
    if (key == ModifierKey::control)
        return u"Hold Ctrl and turn the wheel to scroll sideways. This replaces the Control-wheel zoom in "
               u"Accessibility settings."_s;
    return u"Hold "_s + ModifierKeys::symbol(key) +
           u" and turn the wheel to scroll left and right, in every app."_s;
}

QString ScrollingSettingsView::zoomFooter(bool on, ModifierKey key) {
    if (!on) return u"Works like a trackpad pinch in apps that support it."_s;
    return u"Hold "_s + ModifierKeys::symbol(key) +
           u" and turn the wheel to zoom, in apps that zoom with Control and the wheel such as browsers, "
           u"document "
           u"viewers and image viewers."_s;
}

ScrollingSettingsView::ScrollingSettingsView(InputPreferences& prefs, QWidget* parent)
    : InputSettingsPage(prefs, u"scrollingSettings"_s, parent) {
    m_notice = new InputTopNotice([] { return InputCoordinator::shared().pointerTapFailed(); });
    addWidget(m_notice);

    m_smooth = featureSection(FeatureID::smoothScroll, u"smoothSection"_s);
    auto* speed = new ValueSlider(prefs.scrollStep.get(), 20, 120, 5, speedText,
                                  [this](double v) { m_prefs.write(m_prefs.scrollStep, v); });
    speed->setObjectName(u"scrollSpeed"_s);
    auto* smoothness = new ValueSlider(prefs.scrollSmoothness.get(), 0, 1, std::nullopt, percentText,
                                       [this](double v) { m_prefs.write(m_prefs.scrollSmoothness, v); });
    smoothness->setObjectName(u"scrollSmoothness"_s);
    m_acceleration = new ValueSlider(
        prefs.scrollAcceleration.get(), 0, 1, std::nullopt,
        [this](double v) { return accelerationText(v, inputFeatureOn(m_env, FeatureID::linearScroll)); },
        [this](double v) { m_prefs.write(m_prefs.scrollAcceleration, v); });
    m_acceleration->setObjectName(u"scrollAcceleration"_s);
    m_curve = new GlideCurveView(prefs.glideTuning(), inputFeatureOn(m_env, FeatureID::linearScroll));
    m_smoothRows = {m_smooth->addLabeledRow(u"Speed"_s, speed),
                    m_smooth->addLabeledRow(u"Smoothness"_s, smoothness),
                    m_smooth->addLabeledRow(u"Acceleration"_s, m_acceleration)};
    m_smooth->addRow(m_curve);
    m_smoothRows.push_back(m_curve);
    addFeaturePart(FeatureID::smoothScroll, {m_smooth});

    FormSection* test = addSection(u"Try it"_s);
    test->setObjectName(u"testSection"_s);
    test->addRow(new ScrollTestArea);

    m_linear = featureSection(FeatureID::linearScroll, u"linearSection"_s);
    QStringList lines{u"1 line"_s};
    for (int n = 2; n <= 10; ++n) lines << QString::number(n) + u" lines"_s;
    m_lines = m_linear->addPicker(u"Each notch scrolls"_s, lines, prefs.linesPerNotch.get() - 1,
                                  [this](int i) { m_prefs.write(m_prefs.linesPerNotch, i + 1); });
    m_lines->setObjectName(u"linesPerNotch"_s);
    addFeaturePart(FeatureID::linearScroll, {m_linear});

    m_direction = featureSection(FeatureID::mouseScroll, u"directionSection"_s);
    SwitchButton* vertical =
        m_direction->addToggle(u"Reverse up and down"_s, prefs.invertVertical.get(),
                               [this](bool on) { m_prefs.write(m_prefs.invertVertical, on); });
    vertical->setObjectName(u"invertVertical"_s);
    SwitchButton* horizontal =
        m_direction->addToggle(u"Reverse left and right"_s, prefs.invertHorizontal.get(),
                               [this](bool on) { m_prefs.write(m_prefs.invertHorizontal, on); });
    horizontal->setObjectName(u"invertHorizontal"_s);
    m_directionRows = {vertical->parentWidget(), horizontal->parentWidget()};
    addFeaturePart(FeatureID::mouseScroll, {m_direction});

    m_sideways = featureSection(FeatureID::sidewaysScroll, u"sidewaysSection"_s);
    addFeaturePart(FeatureID::sidewaysScroll, {m_sideways});

    m_zoom = addSection(u"Zoom"_s);
    m_zoom->setObjectName(u"zoomSection"_s);
    m_wheelZoom = m_zoom->addToggle(u"Zoom with a key and the wheel"_s, prefs.wheelZoom.get(),
                                    [this](bool on) { m_prefs.write(m_prefs.wheelZoom, on); });
    m_wheelZoom->setObjectName(u"wheelZoom"_s);

    addExclusions();

    const auto queue = [this] { refreshSoon(); };
    connect(&InputCoordinator::shared(), &InputCoordinator::statusChanged, this, queue);
    for (SettingSignals* s : std::initializer_list<SettingSignals*>{
             &prefs.scrollStep, &prefs.scrollSmoothness, &prefs.scrollAcceleration, &prefs.wheelZoom,
             &prefs.zoomModifierRaw, &prefs.sidewaysModifierRaw})
        connect(s, &SettingSignals::changed, this, queue);
    refresh();
}

void ScrollingSettingsView::rebuildPickers() {
    if (m_sidewaysRow) m_sidewaysRow->deleteLater();
    if (m_zoomRow) m_zoomRow->deleteLater();
    m_sidewaysRow = m_zoomRow = nullptr;
    const bool sideways = inputFeatureOn(m_env, FeatureID::sidewaysScroll);
    const bool zoom = m_prefs.wheelZoom.get() && zoomReason().isEmpty();
    if (sideways) {
        auto* picker = new ModifierPicker(m_prefs.sidewaysModifier(),
                                          zoom ? std::optional(m_prefs.zoomModifier()) : std::nullopt,
                                          [this](ModifierKey k) { m_prefs.setSidewaysModifier(k); });
        picker->setObjectName(u"sidewaysModifier"_s);
        m_sidewaysRow = m_sideways->addLabeledRow(u"Hold"_s, picker);
    }
    if (zoom) {
        auto* picker = new ModifierPicker(m_prefs.zoomModifier(),
                                          sideways ? std::optional(m_prefs.sidewaysModifier()) : std::nullopt,
                                          [this](ModifierKey k) { m_prefs.setZoomModifier(k); });
        picker->setObjectName(u"zoomModifier"_s);
        m_zoomRow = m_zoom->addLabeledRow(u"Hold"_s, picker);
    }
}

QString ScrollingSettingsView::zoomReason() const { return m_env.unavailableReason(FeatureID::smoothScroll); }

void ScrollingSettingsView::refresh() {
    m_notice->refresh();
    const bool smooth = inputFeatureOn(m_env, FeatureID::smoothScroll);
    const bool linear = inputFeatureOn(m_env, FeatureID::linearScroll);
    for (QWidget* w : m_smoothRows) w->setVisible(smooth);
    m_acceleration->setEnabled(!linear);
    m_acceleration->setValue(m_prefs.scrollAcceleration.get());
    m_curve->setTuning(m_prefs.glideTuning(), linear);
    m_smooth->setFooter(
        smooth ? u"Speed is how far one notch travels. Smoothness sets how long each glide lasts, and "
                 u"acceleration how much farther a quick spin goes. Touchpads keep their own "
                 u"feel."_s
               : QString());
    m_lines->parentWidget()->setVisible(linear);
    m_lines->setEnabled(!smooth);
    {
        QSignalBlocker block(m_lines);
        m_lines->setCurrentIndex(std::clamp(m_prefs.linesPerNotch.get(), 1, 10) - 1);
    }
    if (!linear)
        m_linear->setFooter({});
    else
        m_linear->setFooter(
            smooth ? u"With smooth scrolling on, every notch glides the distance set above and "
                     u"acceleration stays off."_s
                   : u"Apps scroll a notch by their own amount. With this on, every notch moves the "
                     u"same."_s);
    const bool direction = inputFeatureOn(m_env, FeatureID::mouseScroll);
    for (QWidget* w : m_directionRows) w->setVisible(direction);
    m_direction->setFooter(direction
                               ? u"Only the mouse wheel changes. Touchpads keep the direction set in your "
                                 u"desktop's settings."_s
                               : QString());
    rebuildPickers();
    const bool sideways = inputFeatureOn(m_env, FeatureID::sidewaysScroll);
    m_sideways->setFooter(sideways ? sidewaysFooter(m_prefs.sidewaysModifier()) : QString());
    // Zooming rewrites the wheel as the scrolling features do: without the devices it
    // shows off and says why.
    const QString reason = zoomReason();
    {
        QSignalBlocker block(m_wheelZoom);
        m_wheelZoom->setChecked(reason.isEmpty() && m_prefs.wheelZoom.get());
    }
    m_wheelZoom->setEnabled(reason.isEmpty());
    m_zoom->setFooter(reason.isEmpty() ? zoomFooter(m_prefs.wheelZoom.get(), m_prefs.zoomModifier())
                                       : reason);
    for (FormSection* s : {m_smooth, m_linear, m_direction, m_sideways}) s->updateVisibility();
}

}  // namespace quillmar
