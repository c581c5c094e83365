#include "Settings/GeneralSettings.h"

#include "Core/FeatureStore.h"
#include "Core/Preferences.h"
#include "Design/TextLabel.h"
#include "Settings/SettingsBinding.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillmar {

GeneralSettings::GeneralSettings(QWidget* parent)
    : SettingsForm(parent), m_env(SettingsEnvironment::current()) {
    setObjectName(u"generalSettings"_s);
    auto* startup = addSection(u"Startup"_s);
    m_login = startup->addToggle(u"Open at login"_s, false, [this](bool on) {
        if (m_env.setLaunchesAtLogin) m_env.setLaunchesAtLogin(on);
        // The system's status decides: a refusal or a pending approval springs back.
        readLoginItem();
    });
    m_login->setObjectName(u"openAtLogin"_s);

    auto* feedback = addSection(u"Feedback"_s);
    m_hud = feedback->addToggle(u"Show confirmations on screen"_s, false, {});
    m_hud->setObjectName(u"showHUD"_s);
    m_haptics = feedback->addToggle(u"Trackpad haptics"_s, false, {});
    m_haptics->setObjectName(u"haptics"_s);
    // Offered only where there is a haptic device to feel it.
    m_haptics->parentWidget()->setVisible(bool(m_env.haptic));
    if (m_env.preferences) {
        bindSwitch(m_hud, m_env.preferences->showHUD);
        bindSwitch(m_haptics, m_env.preferences->hapticsEnabled);
    }

    auto* features = addSection(u"Features"_s);
    m_count = new TextLabel({}, Theme::font(13), TextStyle::secondary);
    m_count->setObjectName(u"turnedOnCount"_s);
    m_count->setNumericTransition(true);
    features->addLabeledRow(u"Turned on"_s, m_count);
    auto* note = new WrappingLabel(
        u"Turned-off features stop running and leave the panel. Turning one back on keeps its settings."_s,
        Theme::rowSubtitle(), TextStyle::secondary);
    note->setMaxLines(0);
    auto* noteRow = new QWidget;
    auto* noteLayout = new QVBoxLayout(noteRow);
    noteLayout->setContentsMargins(0, 8, 0, 10);
    noteLayout->addWidget(note);
    features->addRow(noteRow);
    if (m_env.features) {
        connect(m_env.features, &FeatureStore::enabledChanged, this, &GeneralSettings::updateCount);
        connect(m_env.features, &FeatureStore::availabilityChanged, this, &GeneralSettings::updateCount);
    }
    updateCount();
    readLoginItem();
}

QString GeneralSettings::turnedOnText() const { return m_count->text(); }

void GeneralSettings::showEvent(QShowEvent* event) {
    SettingsForm::showEvent(event);
    readLoginItem();
}

void GeneralSettings::readLoginItem() {
    const bool on = m_env.launchesAtLogin && m_env.launchesAtLogin();
    QSignalBlocker block(m_login);
    m_login->setChecked(on);
}

void GeneralSettings::updateCount() {
    int on = 0;
    for (FeatureID f : FeatureCatalog::allFeatures())
        if (m_env.features && m_env.features->isEnabled(f) && m_env.unavailableReason(f).isEmpty()) ++on;
    m_count->setText(u"%1 of %2"_s.arg(on).arg(FeatureCatalog::allFeatures().size()));
}

}  // namespace quillmar
