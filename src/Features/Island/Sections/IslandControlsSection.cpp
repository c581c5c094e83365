#include "Features/Island/Sections/IslandControlsSection.h"

#include "Base/Shell.h"
#include "Base/Shortcut.h"
#include "Core/FeatureStore.h"
#include "Core/HUD.h"
#include "Design/BoxLayout.h"
#include "Design/Symbols.h"
#include "Features/CommandBar/CommandPreferences.h"
#include "Features/Island/IslandComponents.h"
#include "Features/Island/IslandHub.h"
#include "Features/Island/Sections/IslandPages.h"
#include "Features/KeepAwake/KeepAwake.h"
#include "Features/QuickToggles/QuickToggles.h"
#include "Platform/Audio/Audio.h"
#include "Platform/Platform.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

/// One round control: a disc with the symbol, the title and a detail line
/// (a space when there is none, so every tile keeps one height).
class ControlTile : public PressableButton {
public:
    ControlTile(const QString& title, const QString& symbol, bool on, const QString& detail,
                std::function<void()> action, QWidget* parent)
        : PressableButton(0.94, false, 10, parent),
          m_title(title),
          m_symbol(symbol),
          m_on(on),
          m_detail(detail) {
        setAction(std::move(action));
        setAccessibleName(title);
        setAccessibleDescription(on ? u"On"_s : u"Off"_s);
        setObjectName(u"islandControl-"_s + title);
        setMinimumSize(64, 18 + 54 + 8 + 30);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    const QString& detail() const { return m_detail; }
    bool isOn() const { return m_on; }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF disc(rect.center().x() - 27, rect.y() + 18, 54, 54);
        p.setPen(Qt::NoPen);
        p.setBrush(m_on ? IslandColors::accent() : IslandColors::white(0.12));
        p.drawEllipse(disc);
        Symbols::paint(p, disc.adjusted(16, 16, -16, -16), m_symbol,
                       m_on ? QColor(Qt::black) : QColor(Qt::white), 19);
        QFont titleFont = islandFont(11, QFont::Medium);
        const double width = rect.width();
        // Shrinks to 80 % before it is cut short.
        if (QFontMetricsF(titleFont).horizontalAdvance(m_title) > width)
            titleFont.setPointSizeF(titleFont.pointSizeF() * 0.8);
        const double titleHeight = QFontMetricsF(titleFont).height();
        p.setFont(titleFont);
        p.setPen(IslandColors::white(0.85));
        p.drawText(QRectF(rect.x(), disc.bottom() + 8, width, titleHeight), Qt::AlignCenter,
                   QFontMetricsF(titleFont).elidedText(m_title, Qt::ElideRight, width));
        p.setFont(islandFont(10, QFont::Normal));
        p.setPen(IslandColors::tertiary());
        p.drawText(QRectF(rect.x(), disc.bottom() + 9 + titleHeight, width, 14), Qt::AlignCenter,
                   m_detail.isEmpty() ? u" "_s : m_detail);
    }

private:
    QString m_title;
    QString m_symbol;
    bool m_on;
    QString m_detail;
};

}  // namespace

// --- focus --------------------------------------------------------------------------

void IslandFocus::toggle(const IslandActions& actions) {
    const QString name = IslandSettings::shared().focusShortcut();
    if (name.isEmpty()) {
        IslandPages::openSettings(actions);
        return;
    }
    auto failed = [name] {
        HUD::show(u"Couldn't run \u201C"_s + name + u"\u201D"_s, u"exclamationmark.triangle"_s,
                  u"Check the script in the command bar's settings"_s);
    };
    const auto& scripts = CommandPreferences::shared().scripts();
    const auto script = std::find_if(scripts.begin(), scripts.end(), [&](const CommandScript& s) {
        return s.title == name && s.language == CommandScript::Language::shell;
    });
    QString shell = QStandardPaths::findExecutable(u"bash"_s);
    if (shell.isEmpty()) shell = u"/bin/sh"_s;
    if (script == scripts.end()) {
        failed();
        return;
    }
    // A user's script may start programs meant to outlive it.
    Shell::run(shell, {u"-l"_s, u"-c"_s, script->source}, std::nullopt, 20, Shell::Leftovers::Keep)
        .then(QCoreApplication::instance(), [name, failed](const Shell::Result& result) {
            if (!result.succeeded()) {
                failed();
                return;
            }
            HUD::show(u"Do not disturb"_s, u"moon.fill"_s, u"Ran \u201C"_s + name + u"\u201D"_s);
        });
}

QStringList IslandFocus::availableShortcuts() {
    QStringList names;
    for (const CommandScript& s : CommandPreferences::shared().scripts()) {
        const QString title = s.title.trimmed();
        if (s.language == CommandScript::Language::shell && !title.isEmpty()) names << title;
    }
    return names;
}

// --- microphone ---------------------------------------------------------------------

bool IslandMicrophone::isMuted(Platform::Audio& audio) {
    const uint32_t device = audio.defaultInputDevice();
    if (device == 0) return false;
    if (audio.isInputMuted(device).value_or(false)) return true;
    if (const auto volume = audio.inputVolume(device)) return *volume <= 0.001f;
    return false;
}

bool IslandMicrophone::isMuted() {
    auto audio = Platform::services().audio;
    return audio ? isMuted(*audio) : false;
}

void IslandMicrophone::toggle(const IslandHub& hub) {
    const auto& c = hub.context();
    if (c.setMicMuted)
        c.setMicMuted(!isMuted());
    else if (c.perform)
        c.perform(ShortcutAction::micMute);
}

// --- page ---------------------------------------------------------------------------

IslandControlsSection::IslandControlsSection(IslandHub& hub, IslandActions actions, QWidget* parent)
    : QWidget(parent), m_hub(hub), m_actions(std::move(actions)), m_micMuted(IslandMicrophone::isMuted()) {
    setObjectName(u"islandControlsSection"_s);
    m_row = boxLayout<QHBoxLayout>(this);
    m_row->setAlignment(Qt::AlignTop);
    const auto& c = m_hub.context();
    if (c.features) connect(c.features, &FeatureStore::enabledChanged, this, &IslandControlsSection::rebuild);
    if (c.keepAwake) connect(c.keepAwake, &KeepAwake::changed, this, &IslandControlsSection::rebuild);
    if (c.toggles) connect(c.toggles, &QuickToggles::changed, this, &IslandControlsSection::rebuild);
    if (c.settings) connect(c.settings, &IslandSettings::changed, this, &IslandControlsSection::rebuild);
    connect(&m_hub, &IslandHub::microphoneChanged, this, [this] {
        const bool muted = IslandMicrophone::isMuted();
        if (muted == m_micMuted) return;
        m_micMuted = muted;
        rebuild();
    });
    rebuild();
}

void IslandControlsSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_hub.context().toggles) m_hub.context().toggles->refresh();
    const bool muted = IslandMicrophone::isMuted();
    if (muted != m_micMuted) {
        m_micMuted = muted;
        rebuild();
    }
}

QStringList IslandControlsSection::titles() const {
    QStringList names;
    // Only what a person sees: a tile made and never shown does not count.
    for (auto* tile : findChildren<ControlTile*>(QString(), Qt::FindDirectChildrenOnly))
        if (tile->isVisibleTo(this)) names << tile->accessibleName();
    return names;
}

void IslandControlsSection::rebuild() {
    // Later, not now: a tile's own click may be what changed the row.
    for (auto* tile : findChildren<ControlTile*>(QString(), Qt::FindDirectChildrenOnly)) {
        m_row->removeWidget(tile);
        tile->hide();
        tile->setParent(nullptr);
        tile->deleteLater();
    }
    const auto& c = m_hub.context();
    auto enabled = [&](FeatureID id) { return c.features && c.features->isEnabled(id); };
    auto perform = [perform = c.perform](ShortcutAction action) {
        if (perform) perform(action);
    };
    QPointer<IslandControlsSection> self = this;
    const IslandActions actions = m_actions;
    auto add = [this](const QString& title, const QString& symbol, const QString& onSymbol, bool on,
                      const QString& detail, std::function<void()> action) {
        auto* tile = new ControlTile(title, on && !onSymbol.isEmpty() ? onSymbol : symbol, on, detail,
                                     std::move(action), this);
        m_row->addWidget(tile);
        // A child made after its parent was shown stays hidden until told.
        tile->show();
    };
    if (enabled(FeatureID::keepAwake))
        add(u"Keep awake"_s, u"cup.and.saucer"_s, u"cup.and.heat.waves.fill"_s,
            c.keepAwake && c.keepAwake->isActive(), QString(),
            [perform] { perform(ShortcutAction::keepAwake); });
    QuickToggles* toggles = c.toggles;
    add(u"Dark mode"_s, u"circle.lefthalf.filled"_s, u"moon.fill"_s, toggles && toggles->isDarkMode(),
        QString(), [toggles] {
            if (toggles) toggles->toggleDarkMode();
        });
    add(u"Do not disturb"_s, u"moon"_s, u"moon.fill"_s, false,
        c.settings && c.settings->focusShortcut().isEmpty() ? u"Set up"_s : QString(),
        [actions] { IslandFocus::toggle(actions); });
    if (enabled(FeatureID::micTools))
        add(m_micMuted ? u"Mic off"_s : u"Mic on"_s, u"mic.fill"_s, u"mic.slash.fill"_s, m_micMuted,
            QString(), [hub = &m_hub, self] {
                IslandMicrophone::toggle(*hub);
                QTimer::singleShot(250, self, [self] {
                    if (!self) return;
                    self->m_micMuted = IslandMicrophone::isMuted();
                    self->rebuild();
                });
            });
    if (enabled(FeatureID::screenshot))
        add(u"Screenshot"_s, u"camera.viewfinder"_s, QString(), false, QString(), [actions, perform] {
            if (actions.dismiss) actions.dismiss();
            // Gives the island time to close before the capture starts.
            QTimer::singleShot(350, QCoreApplication::instance(),
                               [perform] { perform(ShortcutAction::captureScreen); });
        });
    add(u"Lock"_s, u"lock.fill"_s, QString(), false, QString(), [actions, toggles] {
        if (actions.dismiss) actions.dismiss();
        if (toggles) toggles->lockScreen();
    });
    add(u"Sleep display"_s, u"display"_s, QString(), false, QString(), [actions, toggles] {
        if (actions.dismiss) actions.dismiss();
        if (toggles) toggles->sleepDisplay();
    });
    m_row->activate();
}

}  // namespace quillmar
