#include "Settings/FeatureToggleRow.h"

#include "Core/FeatureStore.h"
#include "Core/Permissions.h"
#include "Design/ColumnRow.h"
#include "Design/ShowInParent.h"
#include "Design/SymbolIcons.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Settings/PermissionRow.h"
#include "Settings/SettingsPermissions.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillmar {

FeatureToggleRow::FeatureToggleRow(FeatureID feature, QWidget* parent)
    : QWidget(parent), m_feature(feature), m_env(SettingsEnvironment::current()) {
    setObjectName(u"featureRow."_s + rawValue(feature));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 7, 0, 7);
    layout->setSpacing(12);

    m_tile = new IconTile(symbol(feature), false, 26, this);
    layout->addWidget(m_tile, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(new TextLabel(title(feature), Theme::rowTitle(), TextStyle::primary, this));
    auto* summaryLabel =
        new WrappingLabel(summary(feature), Theme::rowSubtitle(), TextStyle::secondary, this);
    summaryLabel->setMaxLines(0);
    texts->addWidget(summaryLabel);
    m_note = new QPushButton(this);
    m_note->setObjectName(u"permissionNote"_s);
    m_note->setFlat(true);
    m_note->setCursor(Qt::PointingHandCursor);
    m_note->setFont(Theme::rowSubtitle());
    followAppearance(m_note, [note = m_note] {
        note->setStyleSheet(u"QPushButton { border: none; padding: 0; text-align: left; color: %1; }"_s.arg(
            Theme::orange().name()));
    });
    connect(m_note, &QPushButton::clicked, this, [this] {
        if (m_missing && m_env.permissions) m_env.permissions->request(*m_missing);
    });
    texts->addWidget(m_note, 0, Qt::AlignLeft);
    m_unavailable = new WrappingLabel({}, Theme::rowSubtitle(), TextStyle::secondary, this);
    m_unavailable->setObjectName(u"unavailableReason"_s);
    m_unavailable->setMaxLines(0);
    texts->addWidget(m_unavailable);
    layout->addLayout(texts, 1);

    m_settings = new QToolButton(this);
    m_settings->setObjectName(u"settingsButton"_s);
    m_settings->setAutoRaise(true);
    Symbols::setIcon(m_settings, u"gearshape"_s, 16, TextStyle::secondary);
    m_settings->setToolTip(title(feature) + u" settings"_s);
    m_settings->setCursor(Qt::PointingHandCursor);
    connect(m_settings, &QToolButton::clicked, this, [this] {
        if (m_env.openSettings) m_env.openSettings(SettingsSelection::feature(m_feature));
    });
    layout->addWidget(m_settings, 0, Qt::AlignVCenter);

    m_toggle = new SwitchButton(false, this);
    m_toggle->setObjectName(u"featureSwitch"_s);
    m_toggle->setAccessibleName(title(feature));
    connect(m_toggle, &QAbstractButton::clicked, this, [this](bool on) {
        if (!m_env.features) return;
        m_env.features->set(m_feature, on);
        m_env.playHaptic(HapticPattern::levelChange);
    });
    layout->addWidget(m_toggle, 0, Qt::AlignVCenter);

    if (m_env.features) {
        connect(m_env.features, &FeatureStore::enabledChanged, this, &FeatureToggleRow::refresh);
        connect(m_env.features, &FeatureStore::availabilityChanged, this, [this](FeatureID id) {
            if (id == m_feature) refresh();
        });
    }
    onPermissionsChanged(m_env.permissions, this, [this] { refresh(); });
    refresh();
}

void FeatureToggleRow::refresh() {
    const bool focused = m_env.settingsFocus == m_feature;
    setVisibleInParent(this, !focused);
    // A feature that cannot work here shows off, says why, and cannot be switched on.
    const QString reason = m_env.unavailableReason(m_feature);
    m_unavailable->setText(reason);
    m_unavailable->setVisible(!reason.isEmpty());
    m_toggle->setEnabled(reason.isEmpty());
    const bool on = reason.isEmpty() && m_env.features && m_env.features->isEnabled(m_feature);
    m_toggle->setChecked(on);
    m_tile->setOn(on);
    m_missing = m_env.permissions && reason.isEmpty() ? firstMissingPermission(m_feature, *m_env.permissions)
                                                      : std::nullopt;
    m_note->setVisible(m_missing.has_value());
    if (m_missing) m_note->setText(u"Needs "_s + permissionTitle(*m_missing).toLower());
    m_settings->setVisible(on && !m_env.settingsFocus && settingsContent(m_feature, m_env).has_value());
}

FeatureSwitchSection::FeatureSwitchSection(FeatureID feature, std::optional<PermissionKind> permission,
                                           QWidget* parent)
    : FormSection({}, {}, parent),
      m_feature(feature),
      m_permission(permission),
      m_env(SettingsEnvironment::current()) {
    setObjectName(u"featureSwitchSection."_s + rawValue(feature));
    {
        SettingsEnvironment::Scope scope(m_env);
        m_row = new FeatureToggleRow(feature);
    }
    addRow(m_row);
    onPermissionsChanged(m_env.permissions, this, [this] { refresh(); });
    refresh();
}

void FeatureSwitchSection::refresh() {
    std::optional<PermissionKind> missing;
    if (m_permission && m_env.permissions && !m_env.permissions->isGranted(*m_permission))
        missing = m_permission;
    if (missing && !m_permissionRow) {
        m_permissionRow = new PermissionRow(*missing, *m_env.permissions);
        addRow(m_permissionRow);
    } else if (!missing && m_permissionRow) {
        delete m_permissionRow;
        m_permissionRow = nullptr;
    }
    updateVisibility();
}

QWidget* settingsSection(QWidget* content, FeatureID feature) {
    content->setProperty("settingsSectionFeature", rawValue(feature));
    const auto& focus = SettingsEnvironment::current().settingsFocus;
    if (!focus || *focus == feature) return content;
    // Another feature's part: park it in a hidden holder, so that the page's own
    // show and hide calls on the content cannot bring it back.
    auto* holder = new QWidget;
    holder->setObjectName(u"filteredSection"_s);
    content->setParent(holder);
    holder->setVisible(false);
    return holder;
}

}  // namespace quillmar
