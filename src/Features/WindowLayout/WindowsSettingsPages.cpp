#include "Features/WindowLayout/WindowsSettingsPages.h"

#include "Base/Shell.h"
#include "Base/Shortcut.h"
#include "Core/FeatureStore.h"
#include "Core/Permissions.h"
#include "Design/PopUpButton.h"
#include "Design/RowLabel.h"
#include "Design/Theme.h"
#include "Features/WindowLayout/SwitcherController.h"
#include "Features/WindowLayout/WindowsModule.h"
#include "Features/WindowLayout/WindowsPreferences.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/PermissionRow.h"
#include "Settings/SettingsBinding.h"
#include "Settings/SettingsPermissions.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

/// A drop-down bound to a text setting with the given raw values, both ways.
QComboBox* bindPicker(QComboBox* combo, Setting<QString>& setting, QStringList raws) {
    auto sync = [combo, &setting, raws] {
        QSignalBlocker block(combo);
        combo->setCurrentIndex(int(raws.indexOf(setting.get())));
    };
    sync();
    QObject::connect(combo, &QComboBox::activated, combo, [&setting, raws](int i) {
        if (i >= 0 && i < raws.size()) setting.set(raws[i]);
    });
    QObject::connect(&setting, &SettingSignals::changed, combo, sync);
    return combo;
}

SwitchButton* toggle(FormSection* section, const QString& title, Setting<bool>& setting,
                     const QString& name) {
    SwitchButton* s = section->addToggle(title, setting.get(), {});
    s->setObjectName(name);
    bindSwitch(s, setting);
    return s;
}

QWidget* rowOf(QWidget* control) { return control->parentWidget(); }

/// A vertical holder of sections, as one block of a page.
QWidget* group(std::initializer_list<QWidget*> sections) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    for (QWidget* s : sections) layout->addWidget(s);
    return holder;
}

void applyWindowsModule(const SettingsEnvironment& env) {
    if (!env.modules || !env.features) return;
    for (FeatureModule* module : env.modules())
        if (auto* windows = dynamic_cast<WindowsModule*>(module)) windows->apply(*env.features);
}

bool enabled(const SettingsEnvironment& env, FeatureID feature) {
    return env.features && env.features->isEnabled(feature);
}

void onFeaturesChanged(const SettingsEnvironment& env, QObject* receiver, std::function<void()> slot) {
    if (env.features) {
        QObject::connect(env.features, &FeatureStore::enabledChanged, receiver,
                         [slot](FeatureID, bool) { slot(); });
        QObject::connect(env.features, &FeatureStore::availabilityChanged, receiver,
                         [slot](FeatureID) { slot(); });
    }
    onPermissionsChanged(env.permissions, receiver, slot);
}

}  // namespace

// ---- System tiling

void SystemTiling::edgeTilingIsOn(QObject* context, std::function<void(bool)> done) {
    // The desktop's own edge tiling is a GNOME window-manager setting; desktops
    // without it (or without its schema) do not tile on their own.
    const QString gsettings = QStandardPaths::findExecutable(u"gsettings"_s);
    if (gsettings.isEmpty()) {
        done(false);
        return;
    }
    Shell::run(gsettings, {u"get"_s, u"org.gnome.mutter"_s, u"edge-tiling"_s}, std::nullopt, 2.0)
        .then(context,
              [done](const Shell::Result& r) { done(r.succeeded() && r.output.trimmed() == u"true"_s); });
}

// ---- Zone diagram

SnapZoneDiagram::SnapZoneDiagram(QWidget* parent) : QWidget(parent) {
    setObjectName(u"snapZoneDiagram"_s);
    setFixedSize(132, 84);
    setAccessibleName({});
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SnapZoneDiagram::setConfig(const SnapZones::Config& config) {
    if (config == m_config) return;
    m_config = config;
    update();
}

std::vector<SnapZoneDiagram::Zone> SnapZoneDiagram::zones(const SnapZones::Config& config) {
    constexpr double W = 132, H = 84, c = 16, e = 7, span = W - 2 * c;
    std::vector<Zone> out;
    auto band = [&](double y, bool thirds) {
        if (thirds)
            for (int n = 0; n < 3; ++n)
                out.push_back({QRectF(c + n * span / 3 + 1, y, span / 3 - 2, e), false});
        else
            out.push_back({QRectF(c, y, span, e), false});
    };
    if (config.sides) {
        out.push_back({QRectF(0, c, e, H - 2 * c), false});
        out.push_back({QRectF(W - e, c, e, H - 2 * c), false});
    }
    if (config.corners)
        for (QPointF p : {QPointF(0, 0), QPointF(W - c, 0), QPointF(0, H - c), QPointF(W - c, H - c)})
            out.push_back({QRectF(p, QSizeF(c, c)), true});
    band(0, config.top == SnapZones::TopEdge::thirds);
    if (config.bottom != SnapZones::BottomEdge::off)
        band(H - e, config.bottom == SnapZones::BottomEdge::thirds);
    return out;
}

void SnapZoneDiagram::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF screen(0, 0, 132, 84);
    const QPainterPath shape = Theme::continuousRect(screen, 7);
    p.fillPath(shape, Theme::primary(0.05));
    p.setPen(QPen(Theme::primary(0.35), 1.2));
    p.drawPath(Theme::continuousRect(screen.adjusted(0.6, 0.6, -0.6, -0.6), 6.4));
    p.setPen(Qt::NoPen);
    for (const Zone& z : zones(m_config)) {
        QColor fill = Theme::accent();
        fill.setAlphaF(z.strong ? 0.75f : 0.5f);
        p.fillPath(Theme::continuousRect(z.rect, 2.5), fill);
    }
}

// ---- Switcher page

SwitcherSettingsView::SwitcherSettingsView(QWidget* parent)
    : SettingsForm(parent), m_env(SettingsEnvironment::current()), m_prefs(WindowsPreferences::shared()) {
    setObjectName(u"switcherSettings"_s);
    SettingsEnvironment::Scope scope(m_env);
    addWidget(new FeatureSwitchSection(FeatureID::appSwitcher, PermissionKind::accessibility));

    m_trigger = addSection();
    m_trigger->setObjectName(u"switcherTriggerSection"_s);
    bindPicker(m_trigger->addPicker(u"Open with"_s,
                                    {u"Alt Tab"_s, u"Super Tab, replacing the system switcher"_s}, 0, {}),
               m_prefs.switcherTrigger, {u"option"_s, u"command"_s})
        ->setObjectName(u"switcherTrigger"_s);

    FormSection* show = addSection(u"Show"_s);
    bindPicker(show->addPicker(u"Windows from"_s, {u"The current desktop"_s, u"All desktops"_s}, 0, {}),
               m_prefs.switcherSpaces, {u"current"_s, u"all"_s})
        ->setObjectName(u"switcherSpaces"_s);
    toggle(show, u"Only the display with the pointer"_s, m_prefs.switcherCurrentDisplay,
           u"switcherCurrentDisplay"_s);
    toggle(show, u"Minimized windows"_s, m_prefs.switcherMinimized, u"switcherMinimized"_s);
    toggle(show, u"Hidden apps"_s, m_prefs.switcherHiddenApps, u"switcherHiddenApps"_s);
    toggle(show, u"Apps with no open windows"_s, m_prefs.switcherWindowlessApps, u"switcherWindowlessApps"_s);

    FormSection* previews = addSection(
        u"Previews"_s, u"Without screen capture, the switcher shows app icons and window titles instead."_s);
    toggle(previews, u"Live window previews"_s, m_prefs.switcherPreviews, u"switcherPreviews"_s);
    if (m_env.permissions) {
        m_screenRecordingRow = new PermissionRow(PermissionKind::screenRecording, *m_env.permissions);
        m_screenRecordingRow->setObjectName(u"switcherScreenRecordingRow"_s);
        previews->addRow(m_screenRecordingRow);
    }

    FormSection* keys =
        addSection(u"While the switcher is open"_s,
                   u"W and Q work as the first key you press. After you start typing, they search "
                   u"like any other letter. Apps covered by quit or close protection need a second "
                   u"press."_s);
    toggle(keys, u"W closes a window, Q quits its app"_s, m_prefs.switcherActionKeys,
           u"switcherActionKeys"_s);
    const std::pair<QString, QString> legends[] = {
        {KeyNames::word(u"⇥"_s) + u"  "_s + KeyNames::combination({u"⇧"_s, u"⇥"_s}), u"Next and previous"_s},
        {u"\u2190  \u2192"_s, u"Move between windows"_s},
        {u"\u2191  \u2193"_s, u"Previous or next app"_s},
        {u"`"_s, u"Next window of the same app"_s},
        {u"Type"_s, u"Search window titles and app names"_s},
        {KeyNames::word(u"↩"_s), u"Switch"_s},
        {KeyNames::word(u"⎋"_s), u"Clear the search, then close"_s},
    };
    for (const auto& [glyph, meaning] : legends) {
        auto* row = new QWidget;
        row->setObjectName(u"keyLegend"_s);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 6, 0, 6);
        layout->addWidget(new TextLabel(glyph, Theme::font(12, QFont::DemiBold, Theme::Design::rounded),
                                        TextStyle::primary));
        layout->addStretch(1);
        layout->addWidget(new TextLabel(meaning, Theme::font(13), TextStyle::secondary));
        keys->addRow(row);
    }
    m_featureSections = {m_trigger, show, previews, keys};

    onFeaturesChanged(m_env, this, [this] { refresh(); });
    connect(&SwitcherController::shared(), &SwitcherController::triggerProblemChanged, this,
            [this] { refresh(); });
    connect(&m_prefs.switcherTrigger, &SettingSignals::changed, this, [this] {
        SwitcherController::shared().refreshTrigger();
        refresh();
    });
    connect(&m_prefs.switcherPreviews, &SettingSignals::changed, this, [this] {
        refresh();
        applyWindowsModule(m_env);
    });
    refresh();
}

void SwitcherSettingsView::refresh() {
    const bool on = enabled(m_env, FeatureID::appSwitcher);
    for (QWidget* s : m_featureSections) s->setVisible(on);
    m_trigger->setFooter(
        m_prefs.switcherTrigger.get() == u"command"_s
            ? u"Hold Super and press Tab to move forward or Shift Tab to go back, then let go to "
              u"switch. The system switcher comes back whenever this is off or Quillmar quits."_s
            : u"Hold Alt and press Tab to move forward or Shift Tab to go back, then let go to "
              u"switch. A quick press goes straight back to the last app."_s);
    if (const QString& problem = SwitcherController::shared().triggerProblem(); !problem.isEmpty())
        m_trigger->setFooter(problem);
    if (m_screenRecordingRow)
        m_screenRecordingRow->setVisible(m_prefs.switcherPreviews.get() && m_env.permissions &&
                                         !m_env.permissions->screenRecording());
}

// ---- Dock page

DockSettingsView::DockSettingsView(QWidget* parent)
    : SettingsForm(parent), m_env(SettingsEnvironment::current()), m_prefs(WindowsPreferences::shared()) {
    setObjectName(u"dockSettings"_s);
    SettingsEnvironment::Scope scope(m_env);

    m_access = addSection();
    if (m_env.permissions)
        m_access->addRow(new PermissionRow(PermissionKind::accessibility, *m_env.permissions));

    m_previews = new FormSection;
    m_previews->addRow(new FeatureToggleRow(FeatureID::dockPreview));
    auto* delay = new QWidget;
    auto* delayLayout = new QHBoxLayout(delay);
    delayLayout->setContentsMargins(0, 0, 0, 0);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(u"dockPreviewDelay"_s);
    slider->setRange(4, 18);  // steps of 0.05 s from 0.2 to 0.9
    slider->setFixedWidth(180);
    auto* value = new TextLabel({}, Theme::font(13), TextStyle::secondary);
    value->setObjectName(u"dockPreviewDelayText"_s);
    value->setFixedWidth(52);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    delayLayout->addWidget(slider);
    delayLayout->addWidget(value);
    m_previewRows.push_back(m_previews->addLabeledRow(u"Show after"_s, delay));
    auto syncDelay = [this, slider, value] {
        QSignalBlocker block(slider);
        const double v = m_prefs.dockPreviewDelay.get();
        slider->setValue(int(std::lround(v / 0.05)));
        value->setText(QString::asprintf("%.2f s", v));
    };
    syncDelay();
    connect(slider, &QSlider::valueChanged, this,
            [this](int step) { m_prefs.dockPreviewDelay.set(step * 0.05); });
    connect(&m_prefs.dockPreviewDelay, &SettingSignals::changed, this, syncDelay);
    m_previewRows.push_back(rowOf(toggle(m_previews, u"Only windows on the current desktop"_s,
                                         m_prefs.dockPreviewCurrentSpace, u"dockPreviewCurrentSpace"_s)));
    if (m_env.permissions) {
        m_previewScreenRow = new PermissionRow(PermissionKind::screenRecording, *m_env.permissions);
        m_previews->addRow(m_previewScreenRow);
    }
    addWidget(settingsSection(m_previews, FeatureID::dockPreview));

    m_clicks = new FormSection;
    m_clicks->addRow(new FeatureToggleRow(FeatureID::dockClicks));
    auto* action = m_clicks->addPicker(
        u"Clicking the app you're in"_s,
        {u"Minimize its windows"_s, u"Hide the app"_s, u"Cycle through its windows"_s}, 0, {});
    action->setObjectName(u"dockClickAction"_s);
    bindPicker(action, m_prefs.dockClickAction, {u"minimize"_s, u"hide"_s, u"cycle"_s});
    m_clickRow = rowOf(action);
    addWidget(settingsSection(m_clicks, FeatureID::dockClicks));

    // Its row says why there is nothing to hold on this desktop.
    m_spaces = new FormSection;
    m_spaces->addRow(new FeatureToggleRow(FeatureID::fixedSpaces));
    addWidget(settingsSection(m_spaces, FeatureID::fixedSpaces));

    onFeaturesChanged(m_env, this, [this] { refresh(); });
    connect(&m_prefs.dockClickAction, &SettingSignals::changed, this, [this] { refresh(); });
    connect(&m_prefs.dockPreviewCurrentSpace, &SettingSignals::changed, this,
            [this] { applyWindowsModule(m_env); });
    refresh();
}

void DockSettingsView::refresh() {
    // A feature that cannot work here has only its row, which says why.
    auto usable = [this](FeatureID f) { return enabled(m_env, f) && m_env.unavailableReason(f).isEmpty(); };
    const bool previews = usable(FeatureID::dockPreview);
    for (QWidget* r : m_previewRows) r->setVisible(previews);
    if (m_previewScreenRow)
        m_previewScreenRow->setVisible(previews && m_env.permissions &&
                                       !m_env.permissions->screenRecording());
    m_previews->setFooter(previews
                              ? u"Click a preview to switch to that window. Hover it for buttons to snap it "
                                u"left or right, minimize it or close it."_s
                              : QString());
    const bool clicks = usable(FeatureID::dockClicks);
    m_clickRow->setVisible(clicks);
    m_clicks->setFooter(
        !clicks ? QString()
        : m_prefs.dockClickAction.get() == u"minimize"_s
            ? u"Click again to bring the windows back. Clicks with Ctrl, Alt or Super held, and "
              u"clicks on other apps, work as usual."_s
            : u"Clicks with Ctrl, Alt or Super held, and clicks on other apps, work as usual."_s);
    for (FormSection* s : {m_access, m_previews, m_clicks, m_spaces}) s->updateVisibility();
    m_access->setVisible(m_env.permissions && !m_env.permissions->accessibility() && (previews || clicks));
}

// ---- Snapping page

SnappingSettingsView::SnappingSettingsView(QWidget* parent)
    : SettingsForm(parent), m_env(SettingsEnvironment::current()), m_prefs(WindowsPreferences::shared()) {
    setObjectName(u"snappingSettings"_s);
    SettingsEnvironment::Scope scope(m_env);

    // Group 1: drag snapping and the chord drag.
    m_dragSnap = new FormSection;
    m_dragSnap->addRow(new FeatureToggleRow(FeatureID::dragSnap));
    if (m_env.permissions) {
        m_accessRow = new PermissionRow(PermissionKind::accessibility, *m_env.permissions);
        m_dragSnap->addRow(m_accessRow);
    }
    m_warning = new QWidget;
    m_warning->setObjectName(u"systemTilingWarning"_s);
    {
        auto* layout = new QHBoxLayout(m_warning);
        layout->setContentsMargins(0, 8, 0, 8);
        layout->setSpacing(12);
        layout->addWidget(new IconBadge(u"exclamationmark.triangle"_s, Theme::orange(), 26));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new TextLabel(u"The desktop also tiles windows at screen edges"_s, Theme::rowTitle(),
                                       TextStyle::primary));
        auto* detail = new WrappingLabel(
            u"Turn off \u201CEdge Tiling\u201D in the desktop's Multitasking settings "
            u"so the two don't compete."_s,
            Theme::rowSubtitle(), TextStyle::secondary);
        detail->setMaxLines(0);
        texts->addWidget(detail);
        layout->addLayout(texts, 1);
        const QString panel = QStandardPaths::findExecutable(u"gnome-control-center"_s);
        if (!panel.isEmpty()) {
            auto* open = new QPushButton(u"Open"_s);
            connect(open, &QPushButton::clicked, this, [panel] {
                Shell::run(panel, {u"multitasking"_s}, std::nullopt, 60.0, Shell::Leftovers::Keep);
            });
            layout->addWidget(open);
        }
    }
    m_dragSnap->addRow(m_warning);

    m_titleBar = new FormSection(u"Drag by the title bar"_s);
    toggle(m_titleBar, u"Snap windows dragged to screen edges"_s, m_prefs.snapEdges, u"snapEdges"_s);
    {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 8, 0, 8);
        layout->setSpacing(16);
        auto* toggles = new QVBoxLayout;
        toggles->setSpacing(8);
        auto addSmall = [&](const QString& title, Setting<bool>& setting, const QString& name) {
            auto* line = new QHBoxLayout;
            auto* s = new SwitchButton(true);
            s->setObjectName(name);
            bindSwitch(s, setting);
            line->addWidget(s);
            line->addWidget(new TextLabel(title, Theme::font(13), TextStyle::primary));
            line->addStretch(1);
            toggles->addLayout(line);
        };
        addSmall(u"Left and right edges: halves"_s, m_prefs.snapSides, u"snapSides"_s);
        addSmall(u"Corners: quarters"_s, m_prefs.snapCorners, u"snapCorners"_s);
        toggles->addStretch(1);
        layout->addLayout(toggles);
        layout->addStretch(0);
        auto* diagram = new SnapZoneDiagram;
        diagram->setConfig(m_prefs.snapConfig());
        connect(&m_prefs, &WindowsPreferences::snapConfigChanged, diagram,
                [this, diagram] { diagram->setConfig(m_prefs.snapConfig()); });
        layout->addWidget(diagram, 0, Qt::AlignTop);
        m_titleBar->addRow(row);
        m_snapRows.push_back(row);
    }
    auto* top = m_titleBar->addPicker(u"Top edge"_s, {u"Maximize"_s, u"Thirds"_s}, 0, {});
    top->setObjectName(u"snapTop"_s);
    bindPicker(top, m_prefs.snapTop, {u"maximize"_s, u"thirds"_s});
    auto* bottom =
        m_titleBar->addPicker(u"Bottom edge"_s, {u"Nothing"_s, u"Bottom half"_s, u"Thirds"_s}, 0, {});
    bottom->setObjectName(u"snapBottom"_s);
    bindPicker(bottom, m_prefs.snapBottom, {u"off"_s, u"bottomHalf"_s, u"thirds"_s});
    m_snapRows.push_back(rowOf(top));
    m_snapRows.push_back(rowOf(bottom));
    m_snapRows.push_back(rowOf(toggle(m_titleBar, u"Restore the size when dragging a snapped window away"_s,
                                      m_prefs.snapRestoresSize, u"snapRestoresSize"_s)));

    m_chord = new FormSection(u"Hold keys and drag anywhere in a window"_s);
    toggle(m_chord, u"Move windows"_s, m_prefs.dragMove, u"dragMove"_s);
    toggle(m_chord, u"Resize windows"_s, m_prefs.dragResize, u"dragResize"_s);
    QStringList chordLabels, chordRaws;
    for (DragChord c : allDragChords()) {
        chordLabels << glyphs(c);
        chordRaws << rawValue(c);
    }
    m_chordPicker = m_chord->addPicker(u"Keys"_s, chordLabels, 0, {});
    m_chordPicker->setObjectName(u"dragChord"_s);
    bindPicker(m_chordPicker, m_prefs.dragChord, chordRaws);

    m_group1Sections = group({m_titleBar, m_chord});
    m_group1 = group({m_dragSnap, m_group1Sections});
    addWidget(settingsSection(m_group1, FeatureID::dragSnap));

    // Group 2: the green-button takeover.
    m_green = new FormSection;
    m_green->addRow(new FeatureToggleRow(FeatureID::maximizeButton));
    m_restoresRow = rowOf(toggle(m_green, u"Click again to put the window back"_s, m_prefs.maximizeRestores,
                                 u"maximizeRestores"_s));
    m_excluded =
        new FormSection(u"Keep full screen for"_s,
                        u"Games, players and other apps here keep the green button's usual full screen."_s);
    m_excluded->setObjectName(u"maximizeExcludedSection"_s);
    auto* add = new PopUpButton(u"Add app\u2026"_s);
    add->setObjectName(u"addExcludedApp"_s);
    auto* menu = new QMenu(add);
    add->setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        const QStringList listed = m_prefs.maximizeExcluded.get();
        for (const auto& app : Platform::services().workspace->runningApplications()) {
            const QString id = app->bundleIdentifier();
            if (id.isEmpty() || listed.contains(id) ||
                app->activationPolicy() != Platform::ActivationPolicy::regular)
                continue;
            menu->addAction(app->localizedName(), this, [this, id] {
                QStringList list = m_prefs.maximizeExcluded.get();
                list.append(id);
                m_prefs.maximizeExcluded.set(list);
            });
        }
    });
    m_addApp = add;
    m_excluded->addRow(add);
    m_group2 = group({m_green, m_excluded});
    addWidget(settingsSection(m_group2, FeatureID::maximizeButton));

    onFeaturesChanged(m_env, this, [this] { refresh(); });
    for (Setting<bool>* s : {&m_prefs.dragMove, &m_prefs.dragResize, &m_prefs.snapEdges})
        connect(s, &SettingSignals::changed, this, [this] {
            refresh();
            applyWindowsModule(m_env);
        });
    connect(&m_prefs.dragChord, &SettingSignals::changed, this, [this] { refresh(); });
    connect(&m_prefs.maximizeExcluded, &SettingSignals::changed, this, [this] { rebuildExcluded(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            SystemTiling::edgeTilingIsOn(this, [this](bool on) { setSystemTiling(on); });
    });
    SystemTiling::edgeTilingIsOn(this, [this](bool on) { setSystemTiling(on); });
    rebuildExcluded();
    refresh();
}

void SnappingSettingsView::setSystemTiling(bool on) {
    m_systemTiling = on;
    refresh();
}

void SnappingSettingsView::rebuildExcluded() {
    for (QWidget* w : m_excludedRows) delete w;
    m_excludedRows.clear();
    QMap<QString, QString> names;
    for (const auto& app : Platform::services().workspace->runningApplications())
        names.insert(app->bundleIdentifier(), app->localizedName());
    QStringList seen;
    for (const QString& id : m_prefs.maximizeExcluded.get()) {
        if (seen.contains(id)) continue;
        seen << id;
        auto* remove = new QToolButton;
        remove->setObjectName(u"removeExcludedApp"_s);
        remove->setText(u"Remove"_s);
        connect(remove, &QToolButton::clicked, this, [this, id] {
            QStringList list = m_prefs.maximizeExcluded.get();
            list.removeAll(id);
            m_prefs.maximizeExcluded.set(list);
        });
        QWidget* row = m_excluded->addLabeledRow(names.value(id, id), remove);
        row->setObjectName(u"excludedApp"_s);
        row->setToolTip(id);
        m_excludedRows.push_back(row);
    }
    // The add button stays last.
    m_excluded->addRow(m_addApp);
    refresh();
}

void SnappingSettingsView::refresh() {
    const bool dragSnap = enabled(m_env, FeatureID::dragSnap);
    const bool edges = m_prefs.snapEdges.get();
    if (m_accessRow) m_accessRow->setVisible(m_env.permissions && !m_env.permissions->accessibility());
    m_warning->setVisible(dragSnap && edges && m_systemTiling);
    m_dragSnap->updateVisibility();
    m_group1Sections->setVisible(dragSnap);
    for (QWidget* r : m_snapRows) r->setVisible(edges);
    m_titleBar->setFooter(
        edges ? u"A glass outline shows where the window will go; let go to place it. Thirds split "
                u"the edge into left, middle and right. On an edge shared with another display, "
                u"slow down to snap; a quick drag carries the window across."_s
              : QString());
    m_chordPicker->setEnabled(m_prefs.dragMove.get() || m_prefs.dragResize.get());
    m_chord->setFooter(
        u"Hold "_s + glyphs(m_prefs.dragChordValue()) +
        u" and drag to move. Right-drag, or add Shift, to resize from the nearest edge or corner. A "
        u"click without dragging still reaches the app."_s);
    // A switch that cannot work here has only its row, which says why.
    const bool green = enabled(m_env, FeatureID::maximizeButton) &&
                       m_env.unavailableReason(FeatureID::maximizeButton).isEmpty();
    m_restoresRow->setVisible(green);
    m_green->setFooter(green ? u"Alt+click the green button for the desktop's own zoom and full screen."_s
                             : QString());
    m_excluded->setVisible(green);
}

}  // namespace quillmar
