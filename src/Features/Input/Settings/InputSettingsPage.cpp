#include "Features/Input/Settings/InputSettingsPage.h"

#include "Core/FeatureStore.h"
#include "Design/BoxLayout.h"
#include "Features/Input/Settings/InputComponents.h"
#include "Settings/FeatureToggleRow.h"

#include <QTimer>
#include <QVBoxLayout>

namespace quillmar {

InputSettingsPage::InputSettingsPage(InputPreferences& prefs, const QString& name, QWidget* parent)
    : SettingsForm(parent), m_prefs(prefs), m_env(SettingsEnvironment::current()) {
    setObjectName(name);
    if (m_env.features)
        connect(m_env.features, &FeatureStore::enabledChanged, this, [this] { refreshSoon(); });
}

void InputSettingsPage::refreshSoon() {
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        refresh();
    });
}

FormSection* InputSettingsPage::featureSection(FeatureID feature, const QString& name) {
    auto* section = new FormSection;
    section->setObjectName(name);
    section->addRow(new FeatureToggleRow(feature));
    return section;
}

void InputSettingsPage::addFeaturePart(FeatureID feature, std::initializer_list<QWidget*> sections) {
    QWidget* part = *sections.begin();
    if (sections.size() > 1) {
        part = new QWidget;
        auto* column = boxLayout<QVBoxLayout>(part, {}, 18);
        for (QWidget* section : sections) column->addWidget(section);
    }
    addWidget(settingsSection(part, feature));
}

void InputSettingsPage::addExclusions() { addSection()->addRow(new ExclusionsRow(m_prefs)); }

}  // namespace quillmar
