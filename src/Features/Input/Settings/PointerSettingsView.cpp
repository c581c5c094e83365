#include "Features/Input/Settings/PointerSettingsView.h"

#include "Core/FeatureStore.h"
#include "Core/Permissions.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Input/InputCoordinator.h"
#include "Features/Input/InputPreferences.h"
#include "Features/Input/InputShared.h"
#include "Features/Input/Settings/InputComponents.h"
#include "Features/Input/System/PointerAcceleration.h"
#include "Settings/PermissionRow.h"

#include <QComboBox>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

QString PointerSettingsView::linearText(int mice, int linear) {
    if (mice == 1) return linear == 1 ? u"Your mouse"_s : u"Not yet"_s;
    return QString::number(linear) + u" of "_s + QString::number(mice) + u" mice"_s;
}

QString PointerSettingsView::waitText(double seconds) {
    return QString::number(std::lround(seconds * 1000)) + u" ms"_s;
}

PointerSettingsView::PointerSettingsView(InputPreferences& prefs, QWidget* parent)
    : InputSettingsPage(prefs, u"pointerSettings"_s, parent) {
    m_acceleration = featureSection(FeatureID::pointerAcceleration, u"accelerationSection"_s);
    m_accelerationUnavailable = unavailableNotice(m_acceleration);
    m_noMouse = new InputNotice(u"computermouse"_s, Theme::secondaryLabel(), u"No mouse connected"_s,
                                u"Mice you connect later move linearly as soon as they appear."_s);
    m_noMouse->setObjectName(u"noMouse"_s);
    m_acceleration->addRow(m_noMouse);
    m_count = new TextLabel({}, Theme::rowTitle(), TextStyle::secondary);
    m_count->setObjectName(u"linearCount"_s);
    m_count->setNumericTransition(true);
    m_countRow = m_acceleration->addLabeledRow(u"Moving linearly"_s, m_count);
    addFeaturePart(FeatureID::pointerAcceleration, {m_acceleration});

    m_focus = featureSection(FeatureID::focusFollowsMouse, u"focusSection"_s);
    m_focusUnavailable = unavailableNotice(m_focus);
    m_permission = new PermissionRow(PermissionKind::accessibility, Permissions::shared());
    m_focus->addRow(m_permission);
    auto* wait = new ValueSlider(prefs.focusDelay.get(), 0.1, 2, 0.05, waitText,
                                 [this](double v) { m_prefs.write(m_prefs.focusDelay, v); });
    wait->setObjectName(u"focusDelay"_s);
    QComboBox* raises = m_focus->addPicker(
        u"The window under the pointer"_s, {u"Comes to the front"_s, u"Gets focus and stays put"_s},
        prefs.focusRaises.get() ? 0 : 1, [this](int i) { m_prefs.write(m_prefs.focusRaises, i == 0); });
    raises->setObjectName(u"focusRaises"_s);
    SwitchButton* stop =
        m_focus->addToggle(u"Wait for the pointer to stop"_s, prefs.focusWaitsForStop.get(),
                           [this](bool on) { m_prefs.write(m_prefs.focusWaitsForStop, on); });
    stop->setObjectName(u"focusWaitsForStop"_s);
    m_focusRows = {m_focus->addLabeledRow(u"Wait"_s, wait), raises->parentWidget(), stop->parentWidget()};
    addFeaturePart(FeatureID::focusFollowsMouse, {m_focus});
    addExclusions();

    const auto queue = [this] { refreshSoon(); };
    connect(&Permissions::shared(), &Permissions::accessibilityChanged, this, queue);
    connect(&InputShared::get().acceleration(), &PointerAcceleration::countsChanged, this, queue);
    connect(&prefs.focusWaitsForStop, &SettingSignals::changed, this, queue);
    refresh();
}

void PointerSettingsView::showEvent(QShowEvent* event) {
    InputSettingsPage::showEvent(event);
    if (!inputFeatureOn(m_env, FeatureID::pointerAcceleration)) return;
    InputCoordinator& c = InputCoordinator::shared();
    c.apply(c.store() ? *c.store() : FeatureStore::shared());
}

InputNotice* PointerSettingsView::unavailableNotice(FormSection* section) {
    auto* notice = new InputNotice(u"exclamationmark.circle"_s, Theme::secondaryLabel(),
                                   u"Not available on this desktop"_s, {});
    notice->setObjectName(u"featureUnavailable"_s);
    notice->hide();
    section->addRow(notice);
    return notice;
}

void PointerSettingsView::refreshUnavailable(InputNotice* notice, FeatureID feature) {
    const QString reason = m_env.settingsFocus == feature ? m_env.unavailableReason(feature) : QString();
    notice->setDetail(reason);
    notice->setVisible(!reason.isEmpty());
}

void PointerSettingsView::refresh() {
    refreshUnavailable(m_accelerationUnavailable, FeatureID::pointerAcceleration);
    refreshUnavailable(m_focusUnavailable, FeatureID::focusFollowsMouse);
    // Where the desktop keeps the pointers' settings, the row says why and nothing is promised.
    const bool acceleration = inputFeatureOn(m_env, FeatureID::pointerAcceleration) &&
                              m_env.unavailableReason(FeatureID::pointerAcceleration).isEmpty();
    PointerAcceleration& service = InputShared::get().acceleration();
    m_noMouse->setVisible(acceleration && service.mice() == 0);
    m_countRow->setVisible(acceleration && service.mice() > 0);
    m_count->setText(linearText(service.mice(), service.linearMice()));
    m_acceleration->setFooter(acceleration
                                  ? u"The pointer moves exactly as far as your hand. The trackpad isn't "
                                    u"touched. Turning this off puts back each mouse's own setting, and so "
                                    u"does quitting Quillmar."_s
                                  : QString());
    const bool focus = inputFeatureOn(m_env, FeatureID::focusFollowsMouse) &&
                       m_env.unavailableReason(FeatureID::focusFollowsMouse).isEmpty();
    m_permission->setVisible(focus && !Permissions::shared().accessibility());
    for (QWidget* w : m_focusRows) w->setVisible(focus);
    if (!focus)
        m_focus->setFooter({});
    else if (m_prefs.focusWaitsForStop.get())
        m_focus->setFooter(
            u"Rest the pointer on a window and it takes the keyboard. Menus, docks, panels, sheets "
            u"and drags are ignored, and so is a press with Super, Alt, Ctrl or Shift held."_s);
    else
        m_focus->setFooter(
            u"Time spent inside a window counts even while the pointer keeps moving. Menus, docks, "
            u"panels, sheets and drags are ignored."_s);
    m_acceleration->updateVisibility();
    m_focus->updateVisibility();
}

}  // namespace quillmar
