#include "Settings/ShortcutsSettings.h"

#include "Core/FeatureStore.h"
#include "Core/HotKeyCenter.h"
#include "Core/ShortcutAction.h"
#include "Core/ShortcutStore.h"
#include "Design/ShortcutRecorder.h"
#include "Design/TextLabel.h"
#include "Platform/HotKeys/HotKeys.h"
#include "Platform/Platform.h"
#include "Settings/SettingsBinding.h"
#include "Settings/ShortcutSections.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillmar {

SettingsShortcutRow::SettingsShortcutRow(ShortcutAction action, bool showsOff, QWidget* parent)
    : QWidget(parent), m_action(action), m_showsOff(showsOff), m_env(SettingsEnvironment::current()) {
    setObjectName(u"shortcutRow."_s + rawValue(action));
    setMinimumHeight(34);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    // Window layouts show where they put the window; other actions have no glyph. The other
    // window moves keep the glyph's room, so every title of the window section starts in one column.
    constexpr int kGlyphWidth = 20;
    const auto& glyphFor = SettingsContributions::shared().shortcutGlyph;
    if (QWidget* glyph = glyphFor ? glyphFor(action, this) : nullptr) {
        glyph->setFixedSize(std::max(kGlyphWidth, glyph->sizeHint().width()), glyph->sizeHint().height());
        layout->addWidget(glyph, 0, Qt::AlignVCenter);
    } else if (feature(action) == FeatureID::windowLayout) {
        layout->addSpacing(kGlyphWidth + layout->spacing());
    }
    layout->addWidget(new TextLabel(title(action), Theme::font(13), TextStyle::primary, this));
    m_off = new TextLabel(u"Off"_s, Theme::caption(), TextStyle::tertiary, this);
    m_off->setObjectName(u"offMark"_s);
    layout->addWidget(m_off);
    // A combination the desktop refused takes no keys, so it must not look bound.
    m_refused = new TextLabel(u"not available"_s, Theme::caption(), TextStyle::secondary, this);
    m_refused->setObjectName(u"refusedMark"_s);
    layout->addWidget(m_refused);
    layout->addStretch(1);
    m_recorder = new ShortcutRecorder(action, shortcutAccess(m_env.shortcuts), this);
    m_recorder->setObjectName(u"recorder"_s);
    m_recorder->setAcceptedFeedback([env = m_env] { env.playHaptic(HapticPattern::generic); });
    layout->addWidget(m_recorder, 0, Qt::AlignVCenter);
    if (m_env.features)
        connect(m_env.features, &FeatureStore::enabledChanged, this, &SettingsShortcutRow::refresh);
    if (m_env.hotKeys)
        connect(m_env.hotKeys, &HotKeyCenter::registrationChanged, this, &SettingsShortcutRow::refresh);
    // A binding taken over by another action, or reset, shows at once.
    if (m_env.shortcuts)
        connect(m_env.shortcuts, &ShortcutStore::bindingsChanged, m_recorder, &ShortcutRecorder::refresh);
    refresh();
}

bool SettingsShortcutRow::showsOffMark() const { return !m_off->isHidden(); }

bool SettingsShortcutRow::showsRefusedMark() const { return !m_refused->isHidden(); }

void SettingsShortcutRow::refresh() {
    auto* features = m_env.features;
    const bool off = shortcutRowShowsOff(
        m_action, m_showsOff, [features](FeatureID f) { return features && features->isEnabled(f); });
    m_off->setVisible(off);
    const bool refused = !off && m_env.hotKeys && m_env.hotKeys->isRefused(m_action);
    m_refused->setVisible(refused);
    m_refused->setToolTip(refused ? (m_env.hotKeys->isAvailable()
                                         ? u"The desktop did not let Quillmar take this key combination; "
                                           u"another program may hold it. Choose another one."_s
                                         : u"This desktop gives applications no global shortcuts."_s)
                                  : QString());
}

ShortcutsSettings::ShortcutsSettings(QWidget* parent)
    : SettingsForm(parent), m_env(SettingsEnvironment::current()) {
    setObjectName(u"shortcutsSettings"_s);
    SettingsEnvironment::Scope scope(m_env);
    // Where the session gives no global shortcuts at all, say so before listing them.
    if (const auto& hotKeys = Platform::services().hotKeys;
        hotKeys && !hotKeys->unavailableReason().isEmpty()) {
        auto* reason =
            new WrappingLabel(hotKeys->unavailableReason(), Theme::rowSubtitle(), TextStyle::secondary);
        reason->setObjectName(u"hotKeysUnavailable"_s);
        reason->setMaxLines(0);
        addSection()->addRow(reason);
    }
    for (const auto& section : shortcutPageSections()) {
        auto* form = addSection(section.title);
        for (ShortcutAction action : section.actions) form->addRow(new SettingsShortcutRow(action, true));
    }
    auto* last = addSection({},
                            u"Press Delete while recording to clear a shortcut, or Esc to cancel. "
                            u"Shortcuts for turned-off features don't take any keys."_s);
    m_restore = new QPushButton(u"Restore default shortcuts"_s);
    m_restore->setObjectName(u"restoreDefaultShortcuts"_s);
    connect(m_restore, &QPushButton::clicked, this, [this] {
        if (!m_env.shortcuts) return;
        m_env.shortcuts->resetAll();
    });
    auto* holder = new QWidget;
    auto* hl = new QHBoxLayout(holder);
    hl->setContentsMargins(0, 6, 0, 6);
    hl->addWidget(m_restore);
    hl->addStretch(1);
    last->addRow(holder);
}

SettingsShortcutRow* ShortcutsSettings::row(ShortcutAction action) const {
    return findChild<SettingsShortcutRow*>(u"shortcutRow."_s + rawValue(action));
}

}  // namespace quillmar
