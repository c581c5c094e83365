#include "Features/Mixer/MusicBlockerSettings.h"

#include "Core/FeatureStore.h"
#include "Core/Format.h"
#include "Core/Permissions.h"
#include "Design/PopUpButton.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Mixer/MixerSettingsRows.h"
#include "Features/Sound/MusicBlocker.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/PermissionRow.h"
#include "Settings/SettingsEnvironment.h"

#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillmar {

using MixerSettingsRows::featureOn;

MusicBlockerSettings::MusicBlockerSettings(MusicBlocker& blocker, QWidget* parent)
    : SettingsForm(parent), m_blocker(blocker) {
    setObjectName(QStringLiteral("musicBlockerSettings"));
    auto* toggle = new FeatureSwitchSection(FeatureID::musicBlocker, std::nullopt);
    toggle->setFooter(
        QStringLiteral("When you press Play on the keyboard or a headset and no player is open, your desktop "
                       "may start one. Quillmar closes it the moment it starts. Opening a player yourself, "
                       "from the app menu or a launcher, still works."));
    addWidget(settingsSection(toggle, FeatureID::musicBlocker));

    m_body = new QWidget;
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    m_permission = new FormSection;
    m_permission->setObjectName(QStringLiteral("musicBlocker.permission"));
    if (Permissions* permissions = SettingsEnvironment::current().permissions) {
        m_permissionRow = new PermissionRow(PermissionKind::accessibility, *permissions);
        m_permission->addRow(m_permissionRow);
        connect(permissions, &Permissions::accessibilityChanged, this, &MusicBlockerSettings::refresh);
    }
    column->addWidget(m_permission);

    // What this desktop keeps from working, said plainly rather than a switch that does nothing.
    m_unavailable = new FormSection;
    m_unavailable->setObjectName(QStringLiteral("musicBlocker.unavailable"));
    m_unavailableText = new TextLabel({}, Theme::rowSubtitle(), TextStyle::secondary);
    m_unavailableText->setObjectName(QStringLiteral("musicBlocker.unavailableReason"));
    m_unavailableText->setMaxLines(3);
    m_unavailable->addRow(m_unavailableText);
    column->addWidget(m_unavailable);

    auto* player = new FormSection(QStringLiteral("Another player"),
                                   QStringLiteral("Opens your player in the background instead. Starting "
                                                  "playback sends it Play once it is running."));
    m_player = new PopUpButton;
    m_player->setObjectName(QStringLiteral("musicBlocker.player"));
    auto* menu = new QMenu(m_player);
    QAction* nothing = menu->addAction(QStringLiteral("Nothing"));
    nothing->setObjectName(QStringLiteral("musicBlocker.nothing"));
    connect(nothing, &QAction::triggered, this, [this] { m_blocker.setReplacementPath(std::nullopt); });
    menu->addSeparator();
    QAction* choose = menu->addAction(QStringLiteral("Choose an app…"));
    choose->setObjectName(QStringLiteral("musicBlocker.choose"));
    connect(choose, &QAction::triggered, this, [this] { m_blocker.chooseReplacement(); });
    m_player->setMenu(menu);
    player->addLabeledRow(QStringLiteral("Open instead"), m_player);
    m_autoplay = player->addToggle(QStringLiteral("Start playing in it"), m_blocker.startsPlayback(),
                                   [this](bool on) { m_blocker.setStartsPlayback(on); });
    m_autoplay->setObjectName(QStringLiteral("musicBlocker.autoplay"));
    column->addWidget(player);

    auto* counts = new FormSection;
    m_count = new TextLabel({}, Theme::rowTitle(), TextStyle::secondary);
    m_count->setObjectName(QStringLiteral("musicBlocker.count"));
    counts->addLabeledRow(QStringLiteral("Kept Music closed"), m_count);
    m_last = new TextLabel({}, Theme::rowTitle(), TextStyle::secondary);
    m_last->setObjectName(QStringLiteral("musicBlocker.last"));
    m_lastRow = counts->addLabeledRow(QStringLiteral("Last time"), m_last);
    column->addWidget(counts);

    addWidget(settingsSection(m_body, FeatureID::musicBlocker));
    body()->layout()->setAlignment(Qt::AlignTop);

    connect(&m_blocker, &MusicBlocker::changed, this, &MusicBlockerSettings::refresh);
    if (FeatureStore* features = SettingsEnvironment::current().features)
        connect(features, &FeatureStore::enabledChanged, this, &MusicBlockerSettings::refresh);
    // "Last time" is relative: it moves on while the page is open.
    auto* clock = new QTimer(this);
    clock->setInterval(10000);
    connect(clock, &QTimer::timeout, this, &MusicBlockerSettings::refresh);
    clock->start();
    refresh();
}

QString MusicBlockerSettings::countText(int count) {
    return count == 1 ? QStringLiteral("Once") : QStringLiteral("%1 times").arg(count);
}

void MusicBlockerSettings::refresh() {
    m_body->setVisible(featureOn(FeatureID::musicBlocker));
    Permissions* permissions = SettingsEnvironment::current().permissions;
    if (m_permissionRow) m_permissionRow->setVisible(permissions && !permissions->accessibility());
    m_permission->updateVisibility();
    const QString reason = m_blocker.unavailableReason();
    m_unavailableText->setText(reason);
    m_unavailableText->setVisible(!reason.isEmpty());
    m_unavailable->updateVisibility();

    const bool hasPlayer = m_blocker.replacementPath().has_value();
    m_player->setText(hasPlayer ? m_blocker.replacementName() : QStringLiteral("Nothing"));
    m_autoplay->setEnabled(hasPlayer);
    {
        QSignalBlocker block(m_autoplay);
        m_autoplay->setChecked(m_blocker.startsPlayback());
    }
    m_count->setText(countText(m_blocker.blockedCount()));
    const auto& last = m_blocker.lastBlocked();
    m_lastRow->setVisible(last.has_value());
    if (last) m_last->setText(Format::relative(*last));
}

}  // namespace quillmar
