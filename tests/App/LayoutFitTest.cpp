// The whole application's views in both appearances, on a 1280x720 screen at one and at two
// device pixels a point, as a person first looks at them: every panel tab, every settings page
// (the fixed ones and every module's), every window and every floating panel shows its texts
// whole, its pop-up buttons with their arrows, its rows clear of the lines around them, one
// scrolling view at a time, and its emoji in colour.
#include "App/AppDelegate.h"
#include "App/Modules.h"
#include "App/OnboardingWindow.h"
#include "App/PanelWindow.h"
#include "App/StatusItemController.h"
#include "App/StoreNoticeWindow.h"
#include "Core/FeatureModule.h"
#include "Core/FloatingPanel.h"
#include "Core/HUD.h"
#include "Core/StoreNotice.h"
#include "Core/WindowRouter.h"
#include "Design/AppStyle.h"
#include "Design/ConfirmationDialog.h"
#include "Design/Motion.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Features/AppUpdates/Shared/AppsWindows.h"
#include "Features/Capture/CaptureSelector.h"
#include "Features/Capture/Media/MediaToolsWindow.h"
#include "Features/Capture/Recents/RecentCapturesPalette.h"
#include "Features/Capture/Record/RecordingControls.h"
#include "Features/CommandBar/Bar/CommandBarView.h"
#include "Features/Files/FilesModule.h"
#include "Features/Files/Shelf/ShelfController.h"
#include "Features/Island/IslandModule.h"
#include "Features/Island/Window/IslandController.h"
#include "Features/Island/Window/IslandInteraction.h"
#include "Features/Island/Window/IslandWindowController.h"
#include "Features/Mixer/MixerWindow.h"
#include "Features/Ports/PortsStore.h"
#include "Features/Snippets/SnippetMenu.h"
#include "Features/Tools/Agents/AgentWindow.h"
#include "Features/WindowLayout/DockPreview.h"
#include "Features/WindowLayout/DockPreviewView.h"
#include "Features/WindowLayout/SwitcherModel.h"
#include "Features/WindowLayout/SwitcherView.h"
#include "Panel/PanelView.h"
#include "Platform/Pasteboard/SimPasteboard.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsWindow.h"
#include "support/ContainerTest.h"
#include "support/LookCheck.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <tuple>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

class LayoutFitTest : public test::ContainerTest {
protected:
    std::vector<FeatureModule*> modules() override { return Modules::all(); }
    void TearDown() override {
        Theme::setDarkOverride(std::nullopt);
        Motion::setReduceMotion(false);
        qApp->setStyleSheet(QString());
        ContainerTest::TearDown();
    }

    /// What is amiss in `view` (cut texts, arrowless pop-up buttons, cramped rows, nested scrolling,
    /// other platforms' words), named after where it was seen.
    void expectWhole(QWidget* view, const QString& where) {
        ASSERT_NE(view, nullptr) << where.toStdString();
        // As a person sees it: once rebuilt content and a changed appearance are laid out. Content
        // that arrives late (a scan's result showing or hiding a line) is laid out a few turns of
        // the event loop later, which on a busy machine can take seconds.
        // Each check looks at what was laid out and painted: the turns of the event loop that a
        // shown view takes to get there come first, or a check finds nothing to fault.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        // Boxes meant to scroll inside a page, each for its reason.
        static const QStringList scrollingLists{
            u"verticalStrip"_s,  // the scrolling settings' own strip to try the wheel on
        };
        QStringList cut, arrowless, cramped, nested, needless, empty, stock, faint;
        test::waitUntil(
            [&] {
                cut = test::clippedTexts(view);
                arrowless = test::arrowlessPopUps(view);
                cramped = test::crampedRows(view);
                nested = test::nestedScrolling(view, scrollingLists);
                needless = test::needlessScrollBars(view);
                empty = test::emptyBands(view);
                stock = test::stockFrames(view);
                faint = test::faintTexts(view);
                return cut.isEmpty() && arrowless.isEmpty() && cramped.isEmpty() && nested.isEmpty() &&
                       needless.isEmpty() && empty.isEmpty() && stock.isEmpty() && faint.isEmpty();
            },
            5000);
        EXPECT_TRUE(cut.isEmpty()) << where.toStdString() << ": " << cut.join(u", "_s).toStdString();
        EXPECT_TRUE(arrowless.isEmpty())
            << where.toStdString() << ": " << arrowless.join(u", "_s).toStdString();
        EXPECT_TRUE(cramped.isEmpty()) << where.toStdString() << ": " << cramped.join(u", "_s).toStdString();
        EXPECT_TRUE(nested.isEmpty()) << where.toStdString() << ": " << nested.join(u", "_s).toStdString();
        EXPECT_TRUE(needless.isEmpty())
            << where.toStdString() << ": " << needless.join(u", "_s).toStdString();
        EXPECT_TRUE(empty.isEmpty()) << where.toStdString() << ": " << empty.join(u", "_s).toStdString();
        EXPECT_TRUE(stock.isEmpty()) << where.toStdString() << ": " << stock.join(u", "_s).toStdString();
        EXPECT_TRUE(faint.isEmpty()) << where.toStdString() << ": " << faint.join(u", "_s).toStdString();
        EXPECT_EQ(Symbols::missingNames(), QStringList()) << where.toStdString();
        const QStringList foreign = test::platformWords(view);
        EXPECT_TRUE(foreign.isEmpty()) << where.toStdString() << ": " << foreign.join(u", "_s).toStdString();
        Symbols::clearMissingNames();
        keep(view, where);
    }

    /// Saves a picture of `view` for a person to look at.
    static void keep(QWidget* view, QString where) {
        where.replace(QRegularExpression(u"[^A-Za-z0-9.]+"_s), u"-"_s);
        const QString scale = qApp->devicePixelRatio() > 1 ? u"-2x"_s : QString();
        view->grab().save(test::outputDirectory() + u"/look-"_s + where + scale + u".png"_s);
    }

    /// When what `window` shows in `part` scrolls, also a picture of it all: the window made as
    /// tall as its longest scrolling view, so that the rows below the fold are looked at too.
    static void keepWhole(QWidget* window, QWidget* part, const QString& where) {
        if (!part) return;
        int below = 0;
        for (QAbstractScrollArea* area : part->findChildren<QAbstractScrollArea*>())
            if (area->isVisibleTo(part)) below = std::max(below, area->verticalScrollBar()->maximum());
        if (below <= 0) return;
        const QSize size = window->size();
        window->resize(size.width(), size.height() + below);
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        keep(window, where + u" whole"_s);
        window->resize(size);
        QCoreApplication::processEvents();
    }

    /// The environment of a process whose one screen is 1280x720 points at `scale` device pixels
    /// a point.
    QStringList screen(int scale) {
        const QString config = root() + u"/screen.json"_s;
        QFile file(config);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(R"({"screens": [{"name": "look", "x": 0, "y": 0, "width": %1, "height": %2,
                                      "logicalDpi": 96, "logicalBaseDpi": 96}]})")
                       .arg(1280 * scale)
                       .arg(720 * scale)
                       .toUtf8());
        return {u"QT_QPA_PLATFORM=offscreen:configfile="_s + config,
                u"QT_SCALE_FACTOR="_s + QString::number(scale)};
    }

    /// Emoji in the command bar's results, selected and not, and in its preview, hold colour. The
    /// red heart is one the text face has a glyph of its own for, in one colour.
    void expectColourEmoji(QWidget* bar, const QString& where) {
        auto* view = bar->findChild<CommandBarView*>();
        ASSERT_NE(view, nullptr) << where.toStdString();
        QLineEdit* field = view->searchField();
        field->setFocus();
        field->clear();
        QTest::keyClicks(field, u":red heart"_s);
        CommandResultsList* list = view->results();
        ASSERT_TRUE(test::waitUntil([&] { return list->rowRect(1).isValid() && list->isVisible(); }, 10000))
            << where.toStdString();
        // The results of what was typed before can show a moment longer: looked at until the
        // heart's row is painted (a fault stays).
        const auto expectColour = [&](bool selected) {
            int coloured = 0;
            double scale = 1;
            test::waitUntil([&] {
                const QImage image = list->grab().toImage();
                scale = image.devicePixelRatio();
                const QRect r = list->rowRect(0);
                const QRect icon(18, r.bottom() + 1 - CommandResultsList::kRowHeight + 8, 28, 28);
                const QRect pixels(QPoint(int(icon.left() * scale), int(icon.top() * scale)),
                                   icon.size() * scale);
                const QColor behind = selected ? Theme::accent() : QColor(Qt::gray);
                coloured = test::colouredPixels(image, pixels, behind);
                return coloured > int(40 * scale * scale);
            });
            EXPECT_GT(coloured, int(40 * scale * scale))
                << where.toStdString() << ": the first row's emoji is drawn without colour"
                << (selected ? " (selected)" : "");
        };
        expectColour(true);
        CommandPreview* preview = view->preview();
        ASSERT_TRUE(test::waitUntil([&] { return preview->isVisible(); })) << where.toStdString();
        int previewColour = 0, previewNeeds = 0;
        test::waitUntil([&] {
            const QImage previewImage = preview->grab().toImage();
            previewNeeds = int(400 * previewImage.devicePixelRatio() * previewImage.devicePixelRatio());
            previewColour = test::colouredPixels(previewImage, previewImage.rect(), QColor(Qt::gray));
            return previewColour > previewNeeds;
        });
        EXPECT_GT(previewColour, previewNeeds)
            << where.toStdString() << ": the preview's emoji is drawn without colour";
        keep(bar, where + u" emoji"_s);
        QTest::keyClick(field, Qt::Key_Down);
        expectColour(false);
        field->clear();
    }

    void lookAtEverything();
    /// The windows that come up over everything for a moment: the switcher, the HUD, the
    /// island's window, the capture selector and the recording pill, the Dock preview and the
    /// notice of a store set aside.
    void lookAtTheOverlays(AppDelegate& delegate, const QString& look);
};

TEST_F(LayoutFitTest, EveryViewLooksWholeOnAScreenOf1280By720) {
    if (!test::inOwnProcess(screen(1), 300000)) return;
    lookAtEverything();
}

TEST_F(LayoutFitTest, EveryViewLooksWholeAtTwoPixelsAPoint) {
    if (!test::inOwnProcess(screen(2), 300000)) return;
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    lookAtEverything();
}

void LayoutFitTest::lookAtEverything() {
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(1280, 720));
    // Drawn as the application draws: its own style under the style sheet (the pop-up buttons'
    // chevrons, the menus' shapes). Installed for good, which this process of its own allows.
    AppStyle::install(*qApp);
    for (FeatureID f : FeatureCatalog::allFeatures()) features->set(f, true);
    preferences->hasCompletedOnboarding.set(true);
    Motion::setReduceMotion(true);  // settled views, no animation half-way
    // The listening ports come from a fixed answer, the one with the most text (nothing listens):
    // the machine's own change with every other test that opens or closes a port.
    services->ports.setRunner([](const QString&, const QStringList&, double) {
        return PortsStore::ToolResult{0, {}, {}, false};
    });
    AppDelegate delegate(services.get());
    delegate.applicationDidFinishLaunching({});
    // The application's own shutdown, also when a check ends the case early: left running, the
    // island's windows would be torn down at exit after the application object, and crash.
    const std::unique_ptr<AppDelegate, void (*)(AppDelegate*)> terminate(
        &delegate, [](AppDelegate* d) { d->applicationWillTerminate(); });
    const SettingsEnvironment& env = SettingsEnvironment::current();

    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        QApplication::setPalette(AppStyle::palette(dark));
        qApp->setStyleSheet(AppStyle::styleSheet(dark));
        const QString look = dark ? u" (dark)"_s : u" (light)"_s;

        // The windows closed before hand the keyboard on first: on a busy machine that news can
        // arrive after the panel opened and take the keyboard from it, which closes it.
        test::waitUntil([] {
            const QWindow* focus = QGuiApplication::focusWindow();
            return !focus || focus->isVisible();
        });
        services->perform(ShortcutAction::togglePanel);
        // The panel deletes its window once it closed: held weakly, so that a panel closed under
        // the case fails it instead of crashing it.
        const QPointer<PanelWindow> panel = delegate.statusItem()->panel();
        ASSERT_TRUE(panel && panel->isVisible());
        const QPointer<PanelView> view = panel->findChild<PanelView*>();
        ASSERT_NE(view, nullptr);
        for (PanelTab tab : view->tabs()) {
            ASSERT_TRUE(view) << "the panel closed before the " << PanelTabs::title(tab).toStdString()
                              << " tab";
            view->select(tab);
            // A new page is shown a turn of the event loop after it joins the panel: until
            // then none of its texts is on screen, and a check would find nothing cut. A busy
            // machine can take seconds for that turn.
            // It fades in over the short ease of a tab change (its fade drops its effect when
            // done): looked at before, the page is a blank the checks find nothing wrong with.
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    return view && view->page() && view->page()->isVisible() &&
                           !view->page()->graphicsEffect();
                },
                20000))
                << PanelTabs::title(tab).toStdString() << (view ? "" : ": the panel closed");
            expectWhole(view, u"the "_s + PanelTabs::title(tab) + u" tab"_s + look);
        }
        if (panel) panel->hide();

        std::vector<SettingsSelection> pages;
        for (SettingsPage page : {SettingsPage::general, SettingsPage::features, SettingsPage::shortcuts,
                                  SettingsPage::windowLayout, SettingsPage::permissions, SettingsPage::about})
            pages.push_back(SettingsSelection::page(page));
        for (const ModulePageInfo& info : env.modulePages())
            pages.push_back(SettingsSelection::module(info.id));
        for (const SettingsSelection& page : pages) {
            SettingsWindow window(page);
            window.show();
            expectWhole(&window, u"settings page "_s + page.payload() + look);
            QCoreApplication::processEvents();  // the inspector laid out
            keep(&window, u"settings page "_s + page.payload() + look);
            keepWhole(&window, window.inspector(), u"settings page "_s + page.payload() + look);
        }

        {
            OnboardingWindow onboarding;
            onboarding.show();
            expectWhole(&onboarding, u"the welcome window"_s + look);
        }

        // The Apps windows as they first open: the port manager with nothing listening, the chat
        // downloads on whatever this machine's Downloads folder holds (its empty or unreadable
        // page when it holds no chat files).
        for (auto d : {AppsWindows::Destination::updates, AppsWindows::Destination::messaging,
                       AppsWindows::Destination::ports}) {
            const QString name = AppsWindows::rawValue(d);
            AppsWindows::shared().open(d);
            ASSERT_TRUE(test::waitUntil([&] {
                const QWidget* w = AppsWindows::shared().window(d);
                return w && w->isVisible();
            })) << name.toStdString();
            expectWhole(AppsWindows::shared().window(d), u"the "_s + name + u" window"_s + look);
            AppsWindows::shared().close(d);
        }

        // The document windows the router opens (the settings and the welcome are above), and
        // the media tools.
        for (auto d : {WindowRouter::Destination::scratchpad, WindowRouter::Destination::cleaner,
                       WindowRouter::Destination::uninstaller, WindowRouter::Destination::homebrew}) {
            const QString name = WindowRouter::rawValue(d);
            ASSERT_TRUE(WindowRouter::shared().canOpen(d)) << name.toStdString();
            WindowRouter::shared().open(d);
            ASSERT_TRUE(test::waitUntil([&] {
                const QWidget* w = WindowRouter::shared().window(d);
                return w && w->isVisible();
            })) << name.toStdString();
            expectWhole(WindowRouter::shared().window(d), u"the "_s + name + u" window"_s + look);
            WindowRouter::shared().close(d);
        }
        MediaTools::open();
        ASSERT_TRUE(
            test::waitUntil([] { return MediaTools::window() && MediaTools::window()->isVisible(); }));
        expectWhole(MediaTools::window(), u"the media tools window"_s + look);
        MediaTools::close();

        // The shortcut windows close the way they open, so their controllers know they are gone.
        const auto shortcut = [&](ShortcutAction action) {
            return [&, action] { services->perform(action); };
        };
        const std::vector<std::tuple<QString, std::function<void()>, bool>> floating{
            {u"clipboard picker"_s, shortcut(ShortcutAction::clipboardPicker), true},
            {u"command bar"_s, shortcut(ShortcutAction::commandBar), true},
            {u"quick panel"_s, shortcut(ShortcutAction::quickPanel), true},
            {u"snippet menu"_s, [] { SnippetMenuController::shared().show(); }, false},
            {u"mixer window"_s, [] { MixerWindowController::shared().show(); }, false},
            {u"agents window"_s, [] { AgentWindowController::shared().show(); }, false},
            {u"shelf"_s, [] { FilesModule::shared().shelf().show(); }, false},
            {u"recent captures"_s, [] { RecentCapturesPalette::shared().show(); }, false},
        };
        // A text clip, so that the picker's preview pane shows its text view.
        machine().pasteboard().copy({Platform::PasteboardItem{
            {Platform::Pasteboard::stringType,
             "Meeting at ten in the small room.\nBring the printed agenda and the budget."}}});
        EXPECT_TRUE(test::waitUntil([&] { return !services->clipboard.items().empty(); }, 10000));
        for (const auto& [name, open, toggles] : floating) {
            open();
            QWidget* shown = nullptr;
            ASSERT_TRUE(test::waitUntil([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible() &&
                        (qobject_cast<FloatingPanel*>(w) || w == MixerWindowController::shared().window() ||
                         w == AgentWindowController::shared().window()))
                        shown = w;
                return shown != nullptr;
            })) << name.toStdString();
            expectWhole(shown, u"the "_s + name + look);
            if (name == u"command bar"_s) expectColourEmoji(shown, u"the "_s + name + look);
            if (toggles) {
                open();
                EXPECT_TRUE(test::waitUntil([&] { return !shown->isVisible(); })) << name.toStdString();
            } else if (auto* panel = qobject_cast<FloatingPanel*>(shown)) {
                panel->hideNow();
            } else {
                shown->hide();
            }
        }
        services->clipboard.clear(false);
        lookAtTheOverlays(delegate, look);
    }
}

void LayoutFitTest::lookAtTheOverlays(AppDelegate& delegate, const QString& look) {
    {
        // The switcher over the screen with two applications' windows, the front one's chosen.
        SwitcherModel model;
        SwitcherView view(model);
        view.resize(QGuiApplication::primaryScreen()->availableGeometry().size());
        std::vector<SwitcherGroup> groups;
        for (const auto& [pid, app, titles] : std::vector<std::tuple<int32_t, QString, QStringList>>{
                 {11, u"Text Editor"_s, {u"notes.txt"_s, u"A letter with a title too long for its card"_s}},
                 {12, u"Terminal"_s, {u"~/projects"_s}}}) {
            SwitcherGroup group{pid, app, false, {}};
            uint32_t id = uint32_t(pid) * 10;
            for (const QString& title : titles) {
                SwitcherItem item;
                item.windowID = ++id;
                item.pid = pid;
                item.appName = app;
                item.title = title;
                group.items.push_back(item);
            }
            groups.push_back(group);
        }
        model.setGroups(groups);
        model.setActionKeys(true);
        model.setTriggerSymbol(u"Alt"_s);
        model.setPresented(true);
        view.show();
        expectWhole(&view, u"the switcher"_s + look);
        for (const SwitcherView::FooterItem& item : view.footer())
            EXPECT_GE(item.rect.width() + 0.5, QFontMetricsF(item.font).horizontalAdvance(item.text))
                << "the switcher" << look.toStdString() << ": " << item.text.toStdString() << " is cut";
    }
    {
        HUD::show(u"Copied to the clipboard"_s, u"doc.on.clipboard"_s, u"3 lines, 120 characters"_s);
        ASSERT_TRUE(test::waitUntil([] {
            return HUD::shared().panel() && HUD::shared().panel()->isVisible();
        })) << "the HUD"
            << look.toStdString();
        expectWhole(HUD::shared().panel(), u"the HUD"_s + look);
        HUD::shared().panel()->hide();
    }
    {
        // The Dock preview of an application with two windows, one of them minimised.
        DockPreviewModel model;
        std::vector<WindowEntry> list(2);
        for (int i = 0; i < 2; ++i) {
            list[size_t(i)].id = uint32_t(i + 1);
            list[size_t(i)].pid = 21;
            list[size_t(i)].order = i;
            list[size_t(i)].frame = QRectF(100, 100, 800, 500);
        }
        list[0].title = u"Report"_s;
        list[1].title = u"A very long title that never fits in one row at all"_s;
        list[1].isMinimized = true;
        model.fill(list, {21}, QRectF(600, 10, 56, 56));
        for (const bool previews : {true, false}) {
            model.setShowsPreviews(previews);
            DockPreviewView view(model);
            view.resize(view.sizeHint());
            view.show();
            expectWhole(&view, u"the Dock preview"_s + (previews ? u""_s : u" rows"_s) + look);
        }
    }
    {
        // The island opened on its main display.
        IslandController& island = IslandModule::shared().controller();
        if (!island.windows().empty()) {
            IslandWindowController& window = *island.windows().begin()->second;
            window.open(std::nullopt);
            ASSERT_TRUE(test::waitUntil([&] { return window.panel() && window.panel()->isVisible(); }))
                << "the island" << look.toStdString();
            expectWhole(window.panel(), u"the island"_s + look);
            window.send(IslandInteraction::Event::of(IslandInteraction::Event::Kind::dismissed));
        }
    }
    {
        // The capture selector over a still of the screen, and the recording pill.
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        QImage still(screen, QImage::Format_RGB32);
        still.fill(QColor(230, 230, 230));
        machine().screenCapture().setDisplays({{{7, u"Look"_s, QRect(QPoint(), screen), 1}, still}});
        CaptureSelector selector;
        selector.begin({{CaptureMode::area, CaptureMode::window, CaptureMode::screen},
                        CaptureMode::area,
                        [](const SelectorOutcome&) {}});
        ASSERT_TRUE(test::waitUntil([&] { return selector.isActive() && !selector.views().empty(); }))
            << "the capture selector" << look.toStdString();
        QWidget* overlay = selector.views().front();
        QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(300, 200));
        QTest::mouseMove(overlay, QPoint(500, 320));
        QTest::mouseMove(overlay, QPoint(700, 440));
        expectWhole(overlay, u"the capture selector"_s + look);
        QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(700, 440));
        selector.finish(SelectorOutcome::cancelled());

        RecordingControls::shared().show(RecordTarget::area(7, QRectF(200, 150, 640, 360)));
        ASSERT_TRUE(test::waitUntil([] {
            const QWidget* pill = RecordingControls::shared().pill();
            return pill && pill->isVisible();
        })) << "the recording pill"
            << look.toStdString();
        expectWhole(RecordingControls::shared().pill(), u"the recording pill"_s + look);
        // Its buttons at the capsule's trailing end, apart from each other and from the time.
        const auto* content = RecordingControls::shared().pill()->findChild<RecordingPill*>();
        ASSERT_NE(content, nullptr);
        const QRect pause = content->pauseButton()->geometry(), stop = content->stopButton()->geometry();
        EXPECT_FALSE(pause.intersects(stop)) << "the recording pill" << look.toStdString();
        EXPECT_GT(pause.left(), content->width() / 2) << "the recording pill" << look.toStdString();
        EXPECT_LE(stop.right(), content->width() - 8) << "the recording pill" << look.toStdString();
        RecordingControls::shared().close();
    }
    {
        // The notice of a store that could not be read and was set aside, in the words the
        // snippets give.
        StoreNotice::setAside(u"Snippets"_s, root() + u"/snippets.json"_s, u"it is not valid JSON"_s,
                              u"Your snippets are back to the starter snippets."_s,
                              root() + u"/snippets.json.unreadable"_s);
        StoreNoticeWindow* notice = delegate.storeNotice();
        ASSERT_NE(notice, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return notice->box() && notice->box()->isVisible(); }))
            << "the store notice" << look.toStdString();
        expectWhole(notice->box(), u"the store notice"_s + look);
        notice->box()->close();
        StoreNotice::shared().resetForTesting();
    }
}

}  // namespace
