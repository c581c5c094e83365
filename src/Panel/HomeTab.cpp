#include "Panel/HomeTab.h"

#include "App/AppServices.h"
#include "Core/FeatureStore.h"
#include "Design/EmptyState.h"
#include "Features/Displays/DisplaysPanelSection.h"
#include "Features/Island/IslandHub.h"
#include "Features/Mixer/MixerModule.h"
#include "Features/Mixer/MixerViews.h"
#include "Panel/NowPlayingCard.h"
#include "Panel/PanelRules.h"
#include "Panel/PanelView.h"
#include "Panel/SoundModule.h"
#include "Panel/TimerModule.h"

#include <QContextMenuEvent>
#include <QGridLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmar {

// ---- KeepAwakeTile

KeepAwakeTile::KeepAwakeTile(AppServices& services, QWidget* parent)
    : PanelTileButton({}, parent), m_services(services), m_hold(new QTimer(this)) {
    setObjectName(QStringLiteral("tileKeepAwake"));
    setReportsState(false);
    setToolTip(QStringLiteral("Click to turn on or off. Hold for a duration."));
    m_hold->setSingleShot(true);
    m_hold->setInterval(450);
    connect(m_hold, &QTimer::timeout, this, [this] {
        m_menuShownByHold = true;
        setDown(false);
        showMenu();
    });
    setAction([this] {
        if (m_menuShownByHold) return;
        m_services.keepAwake.toggle();
    });
    connect(&m_services.keepAwake, &KeepAwake::changed, this, &KeepAwakeTile::refresh);
    refresh();
}

void KeepAwakeTile::refresh() {
    const KeepAwake& k = m_services.keepAwake;
    const bool on = k.isActive();
    setLabel({QStringLiteral("Keep awake"), on ? k.statusText() : QStringLiteral("Off"),
              on ? QStringLiteral("cup.and.heat.waves.fill") : QStringLiteral("cup.and.saucer"), on});
}

QMenu* KeepAwakeTile::makeMenu(QWidget* parent) const {
    auto* menu = new QMenu(parent);
    menu->addSection(QStringLiteral("Keep awake for"));
    KeepAwake* keepAwake = &m_services.keepAwake;
    for (const KeepAwake::Duration& d : KeepAwake::Duration::presets()) {
        menu->addAction(d.title(), menu, [keepAwake, d] { keepAwake->start(d); });
    }
    if (keepAwake->isActive()) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Turn off"), menu, [keepAwake] { keepAwake->stop(); });
    }
    return menu;
}

void KeepAwakeTile::showMenu() {
    QMenu* menu = makeMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(QPoint(0, height())));
}

void KeepAwakeTile::mousePressEvent(QMouseEvent* event) {
    m_menuShownByHold = false;
    if (event->button() == Qt::LeftButton) m_hold->start();
    PanelTileButton::mousePressEvent(event);
}

void KeepAwakeTile::mouseReleaseEvent(QMouseEvent* event) {
    m_hold->stop();
    PanelTileButton::mouseReleaseEvent(event);
    m_menuShownByHold = false;
}

void KeepAwakeTile::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    showMenu();
}

// ---- HomeTiles

HomeTiles::HomeTiles(AppServices& services, QWidget* parent) : QWidget(parent), m_services(services) {
    setObjectName(QStringLiteral("homeTiles"));
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(8);
    for (int c = 0; c < HomeLayout::kTileColumns; ++c) {
        m_grid->setColumnStretch(c, 1);
        m_grid->setColumnMinimumWidth(c, 10);
    }
    connect(&m_services.toggles, &QuickToggles::changed, this, &HomeTiles::refresh);
    rebuild();
}

PanelTileButton* HomeTiles::tile(const PanelTileLabel& label, Feedback, std::function<void()> action) {
    // No haptic device on this platform: the feedback step is simply absent.
    auto* button = new PanelTileButton(label);
    button->setAction(std::move(action));
    return button;
}

void HomeTiles::rebuild() {
    for (PanelTileButton* t : m_tiles) delete t;
    m_tiles.clear();
    QuickToggles* toggles = &m_services.toggles;
    QPointer<HomeTiles> self = this;
    auto closeThen = [self](std::function<void()> f) {
        return [self, f] {
            if (self) PanelView::closePanel(self);
            f();
        };
    };
    for (HomeLayout::Tile kind : HomeLayout::tiles(m_services.features)) {
        PanelTileButton* b = nullptr;
        switch (kind) {
            case HomeLayout::Tile::keepAwake: b = new KeepAwakeTile(m_services); break;
            case HomeLayout::Tile::darkMode:
                b = tile({}, Feedback::toggle, [toggles] { toggles->toggleDarkMode(); });
                b->setObjectName(QStringLiteral("tileDarkMode"));
                break;
            case HomeLayout::Tile::cleanDesktop:
                b = tile({}, Feedback::toggle, [toggles] { toggles->toggleDesktopIcons(); });
                b->setObjectName(QStringLiteral("tileCleanDesktop"));
                break;
            case HomeLayout::Tile::hiddenFiles:
                b = tile({}, Feedback::toggle, [toggles] { toggles->toggleHiddenFiles(); });
                b->setObjectName(QStringLiteral("tileHiddenFiles"));
                break;
            case HomeLayout::Tile::lock:
                b = tile(
                    {QStringLiteral("Lock"), QStringLiteral("Screen"), QStringLiteral("lock.fill"), false},
                    Feedback::tap, closeThen([toggles] { toggles->lockScreen(); }));
                b->setObjectName(QStringLiteral("tileLock"));
                break;
            case HomeLayout::Tile::screenOff:
                b = tile({QStringLiteral("Screen off"), QStringLiteral("Display"), QStringLiteral("display"),
                          false},
                         Feedback::tap, closeThen([toggles] { toggles->sleepDisplay(); }));
                b->setObjectName(QStringLiteral("tileScreenOff"));
                break;
        }
        const HomeLayout::Cell cell = HomeLayout::cell(int(m_tiles.size()));
        m_grid->addWidget(b, cell.row, cell.column);
        m_tiles.push_back(b);
    }
    refresh();
}

void HomeTiles::refresh() {
    const QuickToggles& t = m_services.toggles;
    using Setting = QuickToggles::Setting;
    // A switch the desktop lacks keeps its place, faint, and says why.
    auto unavailable = [&t](PanelTileButton* b, const QString& title, const QString& symbol,
                            Setting setting) {
        b->setLabel({title, QStringLiteral("Not available"), symbol, false, false});
        b->setToolTip(t.unavailableReason(setting));
    };
    for (PanelTileButton* b : m_tiles) {
        const QString name = b->objectName();
        if (name == QLatin1String("tileDarkMode")) {
            // Where the desktop's scheme cannot be set, the switch acts on our own windows
            // and says so.
            const bool dark = t.isDarkMode();
            const bool own = t.isOwnAppearance();
            b->setToolTip(own ? t.unavailableReason(Setting::colorScheme) : QString());
            const QString state = dark ? QStringLiteral("On") : QStringLiteral("Off");
            b->setLabel({QStringLiteral("Dark mode"), own ? state + QStringLiteral(" in Quillmar") : state,
                         dark ? QStringLiteral("moon.fill") : QStringLiteral("moon"), dark});
        } else if (name == QLatin1String("tileCleanDesktop")) {
            const bool hidden = !t.showsDesktopIcons();
            if (!t.isAvailable(Setting::desktopIcons)) {
                unavailable(b, QStringLiteral("Clean desktop"), QStringLiteral("menubar.dock.rectangle"),
                            Setting::desktopIcons);
                continue;
            }
            b->setToolTip({});
            b->setLabel({QStringLiteral("Clean desktop"),
                         hidden ? QStringLiteral("Icons hidden") : QStringLiteral("Off"),
                         QStringLiteral("menubar.dock.rectangle"), hidden});
        } else if (name == QLatin1String("tileHiddenFiles")) {
            const bool shown = t.showsHiddenFiles();
            if (!t.isAvailable(Setting::showHiddenFiles)) {
                unavailable(b, QStringLiteral("Hidden files"), QStringLiteral("eye.slash"),
                            Setting::showHiddenFiles);
                continue;
            }
            b->setToolTip({});
            b->setLabel({QStringLiteral("Hidden files"),
                         shown ? QStringLiteral("Shown") : QStringLiteral("Hidden"),
                         shown ? QStringLiteral("eye") : QStringLiteral("eye.slash"), shown});
        }
    }
}

// ---- HomeTab

HomeTab::HomeTab(AppServices& services, std::function<void(PanelTab)> showTab, IslandNowPlaying* nowPlaying,
                 QWidget* parent)
    : QWidget(parent), m_services(services), m_showTab(std::move(showTab)), m_nowPlaying(nowPlaying) {
    setObjectName(QStringLiteral("homeTab"));
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(10);
    m_stack->setAlignment(Qt::AlignTop);
    connect(&m_services.features, &FeatureStore::enabledChanged, this, &HomeTab::rebuild);
    rebuild();
}

void HomeTab::rebuild() {
    for (QWidget* w : m_blocks) delete w;
    m_blocks.clear();
    for (HomeLayout::Block block : HomeLayout::blocks(m_services.features)) {
        QWidget* w = nullptr;
        switch (block) {
            case HomeLayout::Block::nowPlaying:
                w = new NowPlayingCard(m_nowPlaying ? *m_nowPlaying : IslandHub::shared().nowPlaying());
                break;
            case HomeLayout::Block::tiles: w = new HomeTiles(m_services); break;
            case HomeLayout::Block::sound: w = new SoundModule(m_services); break;
            case HomeLayout::Block::mixer:
                w = new MixerPanelSection(m_services.features, MixerModule::shared().mixer(),
                                          [this] { PanelView::closePanel(this); });
                break;
            case HomeLayout::Block::displays:
                w = new DisplaysPanelSection(m_services.features, [this] { PanelView::closePanel(this); });
                break;
            case HomeLayout::Block::timer: w = new TimerModule(m_services.timer); break;
            case HomeLayout::Block::placeholder:
                w = new EmptyState(QStringLiteral("square.grid.2x2"), QStringLiteral("No features installed"),
                                   QStringLiteral("Choose what Quillmar does in Settings."));
                w->setObjectName(QStringLiteral("homePlaceholder"));
                break;
        }
        if (!w) continue;
        const bool hidden = w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
        m_stack->addWidget(w);
        if (hidden) w->hide();
        m_blocks.push_back(w);
    }
    updateGeometry();
}

QStringList HomeTab::blockNames() const {
    QStringList names;
    for (QWidget* w : m_blocks) {
        if (!w->isHidden()) names << w->objectName();
    }
    return names;
}

}  // namespace quillmar
