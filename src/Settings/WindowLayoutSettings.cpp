#include "Settings/WindowLayoutSettings.h"

#include "Core/Permissions.h"
#include "Core/Preferences.h"
#include "Settings/FeatureToggleRow.h"

#include <QComboBox>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

const std::vector<double>& WindowLayoutSettings::gapChoices() {
    static const std::vector<double> choices{0, 4, 8, 12, 16, 24};
    return choices;
}

QString WindowLayoutSettings::gapLabel(double points) {
    if (points == 0) return u"None"_s;
    return QString::number(qint64(std::llround(points))) + u" pt"_s;
}

WindowLayoutSettings::WindowLayoutSettings(QWidget* parent)
    : SettingsForm(parent), m_env(SettingsEnvironment::current()) {
    setObjectName(u"windowLayoutSettings"_s);
    {
        SettingsEnvironment::Scope scope(m_env);
        addWidget(new FeatureSwitchSection(FeatureID::windowLayout, PermissionKind::accessibility));
    }
    QStringList labels;
    for (double v : gapChoices()) labels << gapLabel(v);
    m_gap = addSection(u"Spacing"_s)->addPicker(u"Gap between windows"_s, labels, 0, {});
    m_gap->setObjectName(u"windowGap"_s);
    if (!m_env.preferences) return;
    auto& gap = m_env.preferences->windowGap;
    auto sync = [this, &gap] {
        QSignalBlocker block(m_gap);
        const auto& all = gapChoices();
        auto it = std::find(all.begin(), all.end(), gap.get());
        // A stored gap outside the choices selects nothing rather than a wrong value.
        m_gap->setCurrentIndex(it == all.end() ? -1 : int(it - all.begin()));
    };
    sync();
    connect(m_gap, &QComboBox::activated, this, [&gap](int row) { gap.set(gapChoices().at(row)); });
    connect(&gap, &SettingSignals::changed, this, sync);
}

}  // namespace quillmar
