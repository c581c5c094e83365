#include "Features/Island/IslandSettingsPages.h"

#include "Core/FeatureStore.h"
#include "Design/BoxLayout.h"
#include "Design/PressableButton.h"
#include "Design/RowLabel.h"
#include "Design/ShortcutRecorder.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Island/IslandHub.h"
#include "Features/Island/IslandModule.h"
#include "Features/Island/IslandSettings.h"
#include "Features/Island/Mirror/MirrorWindow.h"
#include "Features/Island/Sections/IslandControlsSection.h"
#include "Features/Island/Services/IslandCalendar.h"
#include "Features/Island/Services/IslandDownloads.h"
#include "Features/Island/Services/IslandFileTray.h"
#include "Features/Island/Services/IslandNowPlaying.h"
#include "Features/Island/Window/IslandController.h"
#include "Platform/Camera/Camera.h"
#include "Platform/Media/SimMedia.h"
#include "Platform/Platform.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/SettingsBinding.h"
#include "Settings/SettingsEnvironment.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <tuple>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

/// A row of `layout`'s own making inside a form section.
QWidget* plainRow(QLayout* layout) {
    auto* row = new QWidget;
    row->setLayout(layout);
    return row;
}

void clear(QWidget* container) {
    for (QWidget* child : container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Later, not now: a row's own button may be what asked for the rebuild.
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
}

}  // namespace

// --- island page --------------------------------------------------------------------

QString IslandSettingsView::sectionNote(IslandSection section, const FeatureStore* features) {
    const auto on = [features](FeatureID f) { return features && features->isEnabled(f); };
    switch (section) {
        case IslandSection::nowPlaying:
            return u"What's playing, your next event, a timer and quick controls at a glance."_s;
        case IslandSection::calendar:
            return u"Today's and tomorrow's events, with one-click meeting links."_s;
        case IslandSection::timers:
            return on(FeatureID::timer) ? u"Start a countdown and keep an eye on it."_s
                                        : u"Turn on Timer in Features to use this."_s;
        case IslandSection::controls:
            return u"Keep awake, dark mode, do not disturb, lock, screenshot and microphone."_s;
        case IslandSection::tray:
            return u"Drop files on the island to hold them, then drag them out or share them."_s;
        case IslandSection::downloads: return u"Progress of downloads in your Downloads folder."_s;
        case IslandSection::camera: return u"A quick look at yourself before a call."_s;
        case IslandSection::scratchpad:
            return on(FeatureID::scratchpad) ? u"Your current note, with task boxes you can tick."_s
                                             : u"Turn on Scratchpad in Features to use this."_s;
        case IslandSection::aiAgents:
            return on(FeatureID::aiAgents) ? u"Plan limits and today's tokens for your coding agents."_s
                                           : u"Turn on AI agent usage in Features to use this."_s;
    }
    return {};
}

QList<std::pair<QString, QString>> IslandSettingsView::focusChoices(const QStringList& listed,
                                                                    const QString& stored) {
    QList<std::pair<QString, QString>> choices{{u"None"_s, QString()}};
    for (const QString& name : listed) choices.append({name, name});
    if (!stored.isEmpty() && !listed.contains(stored)) choices.append({stored, stored});
    return choices;
}

IslandSettingsView::IslandSettingsView(IslandSettings& settings, IslandHub& hub, FeatureStore* features,
                                       QWidget* parent)
    : SettingsForm(parent), m_settings(settings), m_hub(hub), m_features(features) {
    setObjectName(u"islandSettings"_s);
    addWidget(settingsSection(new FeatureSwitchSection(FeatureID::island, std::nullopt), FeatureID::island));

    auto* displays = addSection(
        u"Displays"_s,
        u"The island hangs from the top center of the display, just below a panel along the top."_s);
    m_displays = new QWidget;
    m_displays->setObjectName(u"islandDisplays"_s);
    auto* displayColumn = new QVBoxLayout(m_displays);
    displayColumn->setContentsMargins(0, 0, 0, 0);
    displays->addRow(m_displays);
    m_simulated =
        displays->addToggle(u"Show the island at the top of the display"_s, m_settings.simulatedIsland(),
                            [this](bool on) { m_settings.setSimulatedIsland(on); });

    auto* opening = addSection(u"Opening"_s);
    m_openMode = opening->addPicker(u"Open"_s, {u"Hover to peek, click to open"_s, u"Open on hover"_s}, 0,
                                    [this](int i) {
                                        m_settings.setOpenMode(i == 1 ? IslandSettings::OpenMode::hover
                                                                      : IslandSettings::OpenMode::click);
                                    });
    m_hoverDelay = new QSlider(Qt::Horizontal);
    m_hoverDelay->setObjectName(u"islandHoverDelay"_s);
    m_hoverDelay->setRange(1, 20);  // steps of 0.05 s
    m_hoverDelay->setFixedWidth(180);
    connect(m_hoverDelay, &QSlider::valueChanged, this, [this](int step) {
        if (std::lround(m_settings.hoverDelay() / 0.05) != step) m_settings.setHoverDelay(step * 0.05);
    });
    m_hoverDelayText = new TextLabel({}, Theme::font(13), TextStyle::secondary);
    m_hoverDelayText->setObjectName(u"islandHoverDelayText"_s);
    m_hoverDelayText->setFixedWidth(52);
    m_hoverDelayText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* delayRow = new QHBoxLayout;
    delayRow->setContentsMargins(0, 0, 0, 0);
    delayRow->setSpacing(12);
    delayRow->addWidget(m_hoverDelay);
    delayRow->addWidget(m_hoverDelayText);
    opening->addLabeledRow(u"Hover delay"_s, plainRow(delayRow));
    m_haptics = opening->addToggle(u"Haptic feedback when it opens"_s, m_settings.hapticsOnExpand(),
                                   [this](bool on) { m_settings.setHapticsOnExpand(on); });
    // No haptic feedback hardware is driven on this desktop: the switch would do nothing.
    m_haptics->setEnabled(false);
    opening->setFooter(u"This desktop has no haptic feedback to give when the island opens."_s);
    m_fullScreen = opening->addPicker(u"In full-screen apps"_s, {u"Hide the island"_s, u"Keep showing it"_s},
                                      0, [this](int i) {
                                          m_settings.setFullScreen(i == 1 ? IslandSettings::FullScreen::show
                                                                          : IslandSettings::FullScreen::hide);
                                      });

    auto* sections = addSection(u"Sections"_s,
                                u"The island opens on whatever's happening, such as a running timer "
                                u"or music, and otherwise on the section you used last."_s);
    m_sections = new QWidget;
    m_sections->setObjectName(u"islandSectionRows"_s);
    auto* sectionColumn = new QVBoxLayout(m_sections);
    sectionColumn->setContentsMargins(0, 0, 0, 0);
    sections->addRow(m_sections);

    // Where the desktop has no calendar service, the calendar files the user chose are the
    // island's calendars: listed here, added and removed here.
    auto* calendars = addSection(u"Calendar"_s);
    m_calendars = new QWidget;
    m_calendars->setObjectName(u"islandCalendars"_s);
    auto* calendarColumn = new QVBoxLayout(m_calendars);
    calendarColumn->setContentsMargins(0, 0, 0, 0);
    calendars->addRow(m_calendars);
    auto* addCalendars = new QPushButton(u"Add Calendars…"_s);
    addCalendars->setObjectName(u"islandAddCalendars"_s);
    connect(addCalendars, &QPushButton::clicked, this, [this] { m_hub.calendar().requestAccess(); });
    auto* addRow = new QHBoxLayout;
    addRow->setContentsMargins(0, 0, 0, 0);
    addRow->addStretch();
    addRow->addWidget(addCalendars);
    calendars->addRow(plainRow(addRow));
    m_calendarNote = calendars;

    auto* beside =
        addSection(u"Beside the island"_s,
                   u"Live activities show on either side of the island while they're happening. When two "
                   u"are going, the second sits in a small bubble."_s);
    for (IslandLiveActivity activity : IslandLiveActivities::all()) {
        auto* toggle = new SwitchButton;
        toggle->setAccessibleName(IslandLiveActivities::title(activity));
        connect(toggle, &QAbstractButton::clicked, this,
                [this, activity](bool on) { m_settings.setActivity(activity, on); });
        beside->addRow(new RowLabel(IslandLiveActivities::symbol(activity),
                                    IslandLiveActivities::title(activity), std::nullopt, std::nullopt,
                                    toggle));
        m_activitySwitches.push_back(toggle);
    }

    auto* music = addSection(u"Music"_s,
                             u"If the desktop can't say what's playing, Quillmar asks the media players "
                             u"on the session bus for artwork and playback."_s);
    m_askMusic =
        music->addToggle(u"Ask media players on the session bus directly when needed"_s,
                         m_settings.askMusicApps(), [this](bool on) { m_settings.setAskMusicApps(on); });
    if (!std::dynamic_pointer_cast<SimMedia>(Platform::services().media)) {
        // Here what's playing is read from every player on the session bus already; there is no
        // other way to ask them.
        m_askMusic->setEnabled(false);
        music->setFooter(
            u"On this desktop Quillmar already follows every media player on the session bus, so "
            u"there is nothing more to ask them directly."_s);
    }
    m_nowPlaying = new TextLabel({}, Theme::font(13), TextStyle::secondary);
    music->addLabeledRow(u"Now playing"_s, m_nowPlaying);

    auto* focus = addSection(u"Do not disturb"_s,
                             u"Linux desktops don't let apps switch do not disturb directly. Write a shell "
                             u"script in the command bar that toggles your desktop's do-not-disturb, then "
                             u"pick it here for the Do not disturb control."_s);
    m_focus = focus->addPicker(u"Do not disturb script"_s, {}, 0, [this](int i) {
        m_settings.setFocusShortcut(m_focus->itemData(i).toString());
    });
    m_focus->setObjectName(u"islandFocusShortcut"_s);

    auto* files = addSection(u"Downloads and files"_s);
    m_downloads = new QWidget;
    auto* downloadsLayout = new QHBoxLayout(m_downloads);
    downloadsLayout->setContentsMargins(0, 0, 0, 0);
    files->addLabeledRow(u"Downloads"_s, m_downloads);
    auto* trayRow = new QHBoxLayout;
    trayRow->setContentsMargins(0, 0, 0, 0);
    m_trayText = new TextLabel({}, Theme::font(13), TextStyle::secondary);
    m_trayText->setObjectName(u"islandTrayCount"_s);
    trayRow->addWidget(m_trayText);
    m_trayClear = new QPushButton(u"Clear"_s);
    m_trayClear->setObjectName(u"islandTrayClear"_s);
    connect(m_trayClear, &QPushButton::clicked, this, [this] { m_hub.tray().clear(); });
    trayRow->addWidget(m_trayClear);
    files->addLabeledRow(u"File tray"_s, plainRow(trayRow));

    connect(&m_settings, &IslandSettings::changed, this, &IslandSettingsView::refresh);
    connect(&m_hub.downloads(), &IslandDownloads::changed, this, &IslandSettingsView::refresh);
    connect(&m_hub.calendar(), &IslandCalendar::changed, this, &IslandSettingsView::rebuildCalendars);
    connect(&m_hub.tray(), &IslandFileTray::itemsChanged, this, &IslandSettingsView::refresh);
    connect(&m_hub.nowPlayingService(), &IslandNowPlaying::systemAvailableChanged, this,
            &IslandSettingsView::refresh);
    if (m_features)
        connect(m_features, &FeatureStore::enabledChanged, this, &IslandSettingsView::rebuildSections);
    connect(qApp, &QGuiApplication::screenAdded, this, &IslandSettingsView::rebuildDisplays);
    connect(qApp, &QGuiApplication::screenRemoved, this, &IslandSettingsView::rebuildDisplays);
    rebuildDisplays();
    rebuildCalendars();
    refresh();
}

void IslandSettingsView::rebuildCalendars() {
    IslandCalendar& calendar = m_hub.calendar();
    const QStringList chosen = calendar.chosenFiles();
    if (m_calendarsShown && *m_calendarsShown == chosen) return;
    m_calendarsShown = chosen;
    clear(m_calendars);
    const QString home = QDir::homePath();
    for (const QString& path : chosen) {
        const QString shown = path.startsWith(home + u'/') ? u"~"_s + path.mid(home.size()) : path;
        auto* remove = new QPushButton(u"Remove"_s);
        remove->setAccessibleName(u"Remove %1"_s.arg(shown));
        connect(remove, &QPushButton::clicked, this,
                [this, path] { m_hub.calendar().removeChosenFile(path); });
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        auto* name = new TextLabel(shown, Theme::font(13), TextStyle::primary);
        name->setToolTip(path);
        line->addWidget(name, 1);
        line->addWidget(remove);
        m_calendars->layout()->addWidget(plainRow(line));
    }
    if (chosen.isEmpty())
        m_calendars->layout()->addWidget(
            new TextLabel(u"No calendar files chosen"_s, Theme::font(13), TextStyle::secondary));
    m_calendarNote->setFooter(calendar.hasDesktopService()
                                  ? u"The desktop's own calendars show too. Add calendar files (.ics) "
                                    u"for others; the island follows their changes."_s
                                  : u"Choose calendar files (.ics) to see their events in the island; it "
                                    u"follows their changes."_s);
}

void IslandSettingsView::showEvent(QShowEvent* event) {
    SettingsForm::showEvent(event);
    // The scripts are listed again at each showing (they are few and local).
    m_focusListed = IslandFocus::availableShortcuts();
    m_focusListedKnown = true;
    refreshFocus();
}

void IslandSettingsView::rebuildDisplays() {
    clear(m_displays);
    int number = 0;
    for (const IslandDisplays::Info& display : IslandDisplays::all()) {
        ++number;
        // Some X servers name no outputs.
        const QString name = display.name.isEmpty() ? u"Display %1"_s.arg(number) : display.name;
        auto* toggle = new SwitchButton;
        toggle->setObjectName(u"islandDisplay."_s + display.key);
        toggle->setAccessibleName(name);
        const auto choice = m_settings.displayChoices().find(display.key);
        toggle->setChecked(choice != m_settings.displayChoices().end()
                               ? choice->second
                               : display.geometry.hasNotch || display.isMain);
        toggle->setEnabled(display.geometry.hasNotch || m_settings.simulatedIsland());
        const QString key = display.key;
        connect(toggle, &QAbstractButton::clicked, this,
                [this, key](bool on) { m_settings.setDisplayChoice(key, on); });
        // Where the island shows on this display: no display here has a camera housing, so
        // it hangs from the middle of the top edge.
        const QString description = display.geometry.hasNotch ? u"Around the camera notch"_s
                                    : display.isMain          ? u"Main display, island at the top center"_s
                                                              : u"Island at the top center"_s;
        auto* row = new RowLabel(std::nullopt, name, description, std::nullopt, toggle, m_displays);
        // The card already insets its rows: without the list row's own side padding this one
        // lines up with the switch rows below it.
        QMargins padding = row->layout()->contentsMargins();
        row->layout()->setContentsMargins(0, padding.top(), 0, padding.bottom());
        m_displays->layout()->addWidget(row);
    }
}

void IslandSettingsView::rebuildSections() {
    clear(m_sections);
    const auto& order = m_settings.sectionOrder();
    for (size_t i = 0; i < order.size(); ++i) {
        const IslandSection section = order[i];
        const bool shown = !m_settings.hiddenSections().contains(section);
        auto* row = new QWidget(m_sections);
        row->setObjectName(u"islandSection."_s + IslandSections::rawValue(section));
        auto* h = boxLayout<QHBoxLayout>(row, {0, 4, 0, 4}, 12);
        h->addWidget(new IconBadge(IslandSections::symbol(section),
                                   shown ? std::optional<QColor>(Theme::accent()) : std::nullopt, 26));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(new TextLabel(IslandSections::title(section), Theme::font(13), TextStyle::primary));
        auto* note = new TextLabel(sectionNote(section, m_features), Theme::caption(), TextStyle::secondary);
        note->setMaxLines(2);
        texts->addWidget(note);
        h->addLayout(texts, 1);
        h->addSpacing(8);
        for (const auto& [symbol, help, offset] : {std::tuple{u"chevron.up"_s, u"Move up"_s, -1},
                                                   std::tuple{u"chevron.down"_s, u"Move down"_s, 1}}) {
            auto* move = new PressableButton(0.9, true, 6);
            move->setSymbol(symbol);
            move->setToolTip(help);
            move->setAccessibleName(help);
            move->setFixedSize(20, 20);
            move->setEnabled(offset < 0 ? i > 0 : i + 1 < order.size());
            move->setAction([this, section, offset] { m_settings.moveSection(section, offset); });
            h->addWidget(move);
        }
        auto* toggle = new SwitchButton(true);
        toggle->setAccessibleName(IslandSections::title(section));
        toggle->setChecked(shown);
        connect(toggle, &QAbstractButton::clicked, this,
                [this, section](bool on) { m_settings.setSection(section, on); });
        h->addWidget(toggle);
        m_sections->layout()->addWidget(row);
    }
}

void IslandSettingsView::refreshFocus() {
    const QString stored = m_settings.focusShortcut();
    m_focus->clear();
    int current = 0;
    const auto choices = focusChoices(m_focusListedKnown ? m_focusListed : QStringList(), stored);
    for (int i = 0; i < choices.size(); ++i) {
        m_focus->addItem(choices[i].first, choices[i].second);
        if (choices[i].second == stored) current = i;
    }
    m_focus->setCurrentIndex(current);
}

void IslandSettingsView::refresh() {
    m_simulated->setChecked(m_settings.simulatedIsland());
    m_openMode->setCurrentIndex(m_settings.openMode() == IslandSettings::OpenMode::hover ? 1 : 0);
    const double delay = m_settings.hoverDelay();
    {
        const QSignalBlocker block(m_hoverDelay);
        m_hoverDelay->setValue(int(std::lround(delay / 0.05)));
    }
    // The text shows the stored value as it is, also outside the slider's range.
    m_hoverDelayText->setText(QString::asprintf("%.2f s", delay));
    m_haptics->setChecked(m_settings.hapticsOnExpand());
    m_fullScreen->setCurrentIndex(m_settings.fullScreen() == IslandSettings::FullScreen::show ? 1 : 0);
    const auto& activities = IslandLiveActivities::all();
    for (size_t i = 0; i < activities.size(); ++i)
        m_activitySwitches[i]->setChecked(!m_settings.hiddenActivities().contains(activities[i]));
    m_askMusic->setChecked(m_settings.askMusicApps());
    m_nowPlaying->setText(m_hub.nowPlayingService().systemAvailable()
                              ? u"Follows any app"_s
                              : u"Media players on the session bus only"_s);
    refreshFocus();
    rebuildDisplays();
    rebuildSections();

    clear(m_downloads);
    IslandDownloads& downloads = m_hub.downloads();
    if (!downloads.isEnabledByUser()) {
        auto* watch = new QPushButton(u"Watch Downloads"_s, m_downloads);
        watch->setObjectName(u"islandWatchDownloads"_s);
        connect(watch, &QPushButton::clicked, this, [this] { m_hub.downloads().enable(); });
        m_downloads->layout()->addWidget(watch);
    } else if (downloads.access() == IslandDownloads::Access::denied) {
        // No privacy pane here: the folder's own permissions are what keep it closed.
        auto* allow = new QPushButton(u"Show the folder"_s, m_downloads);
        const QString folder = downloads.folder();
        connect(allow, &QPushButton::clicked, this, [folder] {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(folder).absolutePath()));
        });
        m_downloads->layout()->addWidget(allow);
    } else {
        m_downloads->layout()->addWidget(
            new TextLabel(u"Watching ~/Downloads"_s, Theme::font(13), TextStyle::secondary, m_downloads));
    }

    const auto count = m_hub.tray().items().size();
    m_trayText->setText(count > 0 ? u"%1 held"_s.arg(count) : u"Empty"_s);
    m_trayClear->setVisible(count > 0);
}

// --- camera mirror page -------------------------------------------------------------

MirrorSettingsView::MirrorSettingsView(MirrorSettings& settings, FeatureStore* features, QWidget* parent)
    : SettingsForm(parent), m_settings(settings), m_features(features) {
    setObjectName(u"mirrorSettings"_s);
    auto* top = addSection();
    top->addRow(settingsSection(new FeatureToggleRow(FeatureID::cameraPreview), FeatureID::cameraPreview));
    auto* recorder = new ShortcutRecorder(ShortcutAction::cameraPreview,
                                          shortcutAccess(SettingsEnvironment::current().shortcuts));
    top->addLabeledRow(u"Shortcut"_s, recorder);
    m_toggleMirror = new QPushButton;
    m_toggleMirror->setObjectName(u"mirrorToggleWindow"_s);
    connect(m_toggleMirror, &QPushButton::clicked, this, [this] {
        IslandModule::shared().perform(ShortcutAction::cameraPreview);
        // The window fades in and out: look again once it has.
        QTimer::singleShot(300, this, &MirrorSettingsView::refreshOpen);
    });
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 4, 0, 4);
    buttonRow->addWidget(m_toggleMirror);
    buttonRow->addStretch();
    top->addRow(plainRow(buttonRow));

    auto* mirror = addSection(u"Mirror"_s,
                              u"The camera runs only while the mirror is open, and stops the moment "
                              u"you close it. Drag the mirror to move it and its edges to resize it."_s);
    m_camera = mirror->addPicker(u"Camera"_s, {}, 0,
                                 [this](int i) { m_settings.setDeviceID(m_camera->itemData(i).toString()); });
    m_camera->setObjectName(u"mirrorCamera"_s);
    m_mirrored = mirror->addToggle(u"Mirror the picture"_s, m_settings.mirrored(),
                                   [this](bool on) { m_settings.setMirrored(on); });
    m_shape = mirror->addPicker(u"Shape"_s, {u"Rounded"_s, u"Circle"_s}, 0, [this](int i) {
        m_settings.setShape(i == 1 ? MirrorSettings::Shape::circle : MirrorSettings::Shape::rounded);
    });

    connect(&m_settings, &MirrorSettings::changed, this, &MirrorSettingsView::refresh);
    if (m_features) connect(m_features, &FeatureStore::enabledChanged, this, &MirrorSettingsView::refresh);
    refreshOpen();
}

void MirrorSettingsView::showEvent(QShowEvent* event) {
    SettingsForm::showEvent(event);
    m_devices.clear();
    if (const auto& cameras = Platform::services().camera)
        for (const auto& device : cameras->devices()) m_devices.emplace_back(device.id, device.name);
    refreshOpen();
}

void MirrorSettingsView::refreshOpen() {
    m_isOpen = IslandModule::shared().mirrorWindow().isOpen();
    refresh();
}

void MirrorSettingsView::refresh() {
    m_toggleMirror->setText(m_isOpen ? u"Close camera mirror"_s : u"Open camera mirror"_s);
    m_toggleMirror->setEnabled(m_features && m_features->isEnabled(FeatureID::cameraPreview));
    m_camera->clear();
    m_camera->addItem(u"Automatic"_s, QString());
    for (const auto& [id, name] : m_devices) m_camera->addItem(name, id);
    m_camera->setCurrentIndex(std::max(0, m_camera->findData(m_settings.deviceID())));
    m_mirrored->setChecked(m_settings.mirrored());
    m_shape->setCurrentIndex(m_settings.shape() == MirrorSettings::Shape::circle ? 1 : 0);
}

}  // namespace quillmar
