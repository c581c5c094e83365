#include "Features/Input/Settings/InputSettingsPage.h"

#include "Core/FeatureStore.h"
#include "Design/BoxLayout.h"
#include "Design/ShowInParent.h"
#include "Features/Input/InputCoordinator.h"
#include "Features/Input/InputPreferences.h"
#include "Features/Input/Settings/InputComponents.h"
#include "Features/Input/Settings/InputTesters.h"
#include "Settings/FeatureToggleRow.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace quillmar {

InputSettingsPage::InputSettingsPage(InputPreferences& prefs, const QString& name, QWidget* parent)
    : SettingsForm(parent), m_prefs(prefs), m_env(SettingsEnvironment::current()) {
    setObjectName(name);
    if (m_env.features)
        connect(m_env.features, &FeatureStore::enabledChanged, this, [this] { refreshSoon(); });
    // Whether the devices can be read changes with the engine's status, not with a switch.
    connect(&InputCoordinator::shared(), &InputCoordinator::statusChanged, this, [this] {
        for (FeatureToggleRow* row : findChildren<FeatureToggleRow*>()) row->refresh();
        refreshSoon();
    });
    connect(&prefs, &InputPreferences::bindingsChanged, this, [this] { refreshSoon(); });
    // The page's own refresh runs in its constructor; the controls are looked at after it.
    refreshSoon();
}

void InputSettingsPage::refreshSoon() {
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        refresh();
        greyUnavailable();
    });
}

void InputSettingsPage::showEvent(QShowEvent* event) {
    greyUnavailable();
    SettingsForm::showEvent(event);
}

void InputSettingsPage::greyUnavailable() {
    static const char* const kGreyed = "greyedWithoutDevices";
    for (QWidget* part : findChildren<QWidget*>()) {
        const auto feature = featureFromRaw(part->property("settingsSectionFeature").toString());
        if (!feature) continue;
        const bool usable = m_env.unavailableReason(*feature).isEmpty();
        for (QWidget* control : part->findChildren<QWidget*>()) {
            if (!isControl(control) || keepsWorking(control, part)) continue;
            if (!usable && !control->testAttribute(Qt::WA_ForceDisabled)) {
                control->setEnabled(false);
                control->setProperty(kGreyed, true);
            } else if (usable && control->property(kGreyed).toBool()) {
                control->setProperty(kGreyed, {});
                control->setEnabled(true);
            }
        }
    }
}

bool InputSettingsPage::isControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w);
}

bool InputSettingsPage::keepsWorking(const QWidget* control, const QWidget* part) {
    // The feature's own row says why it is off; the testers show what the hardware
    // sends through the display server, which needs no device of ours.
    for (const QWidget* w = control; w && w != part; w = w->parentWidget())
        if (qobject_cast<const FeatureToggleRow*>(w) || qobject_cast<const PadTester*>(w) ||
            qobject_cast<const KeyRepeatTester*>(w) || qobject_cast<const ScrollTestArea*>(w))
            return true;
    return false;
}

FormSection* InputSettingsPage::featureSection(FeatureID feature, const QString& name) {
    auto* section = new FormSection;
    section->setObjectName(name);
    section->addRow(new FeatureToggleRow(feature));
    return section;
}

namespace {

/// Keeps a holder of sections shown only while one of them is: sections hide themselves when
/// they have nothing to show, and an empty holder would still take the page's spacing.
class ShownWithItsSections : public QObject {
public:
    ShownWithItsSections(QWidget* holder, std::vector<QWidget*> sections)
        : QObject(holder), m_holder(holder), m_sections(std::move(sections)) {
        for (QWidget* section : m_sections) section->installEventFilter(this);
        update();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) update();
        return false;
    }

private:
    void update() {
        const bool any =
            std::any_of(m_sections.begin(), m_sections.end(), [](QWidget* w) { return !w->isHidden(); });
        setVisibleInParent(m_holder, any);
    }
    QWidget* m_holder;
    std::vector<QWidget*> m_sections;
};

}  // namespace

void InputSettingsPage::addFeaturePart(FeatureID feature, std::initializer_list<QWidget*> sections) {
    QWidget* part = *sections.begin();
    if (sections.size() > 1) {
        part = new QWidget;
        auto* column = boxLayout<QVBoxLayout>(part, {}, 18);
        for (QWidget* section : sections) column->addWidget(section);
        new ShownWithItsSections(part, std::vector<QWidget*>(sections));
    }
    addWidget(settingsSection(part, feature));
}

void InputSettingsPage::addExclusions() { addSection()->addRow(new ExclusionsRow(m_prefs)); }

}  // namespace quillmar
