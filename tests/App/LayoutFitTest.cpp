// The whole application's views in both appearances, as a person first looks at
// them: every panel tab, every settings page (the fixed ones and every module's)
// and every floating panel shows its texts whole.
#include "App/AppDelegate.h"
#include "App/Modules.h"
#include "App/OnboardingWindow.h"
#include "App/PanelWindow.h"
#include "App/StatusItemController.h"
#include "Core/FeatureModule.h"
#include "Core/FloatingPanel.h"
#include "Core/WindowRouter.h"
#include "Design/AppStyle.h"
#include "Design/Motion.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Features/AppUpdates/Shared/AppsWindows.h"
#include "Features/Capture/Recents/RecentCapturesPalette.h"
#include "Features/Mixer/MixerWindow.h"
#include "Features/Ports/PortsStore.h"
#include "Features/Snippets/SnippetMenu.h"
#include "Panel/PanelView.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsWindow.h"
#include "support/ContainerTest.h"
#include "support/LookCheck.h"

#include <QApplication>
#include <QPointer>
#include <QRegularExpression>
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

    /// Texts cut in `view`, named after where they were seen.
    void expectWhole(QWidget* view, const QString& where) {
        ASSERT_NE(view, nullptr) << where.toStdString();
        // As a person sees it: once rebuilt content and a changed appearance are laid out. Content
        // that arrives late (a scan's result showing or hiding a line) is laid out a few turns of
        // the event loop later, which on a busy machine can take seconds.
        QStringList cut;
        test::waitUntil([&] { return (cut = test::clippedTexts(view)).isEmpty(); }, 5000);
        EXPECT_TRUE(cut.isEmpty()) << where.toStdString() << ": " << cut.join(u", "_s).toStdString();
        EXPECT_EQ(Symbols::missingNames(), QStringList()) << where.toStdString();
        const QStringList foreign = test::platformWords(view);
        EXPECT_TRUE(foreign.isEmpty()) << where.toStdString() << ": " << foreign.join(u", "_s).toStdString();
        Symbols::clearMissingNames();
        keep(view, where);
    }

    /// Saves a picture of `view` for a person to look at.
    static void keep(QWidget* view, QString where) {
        where.replace(QRegularExpression(u"[^A-Za-z0-9.]+"_s), u"-"_s);
        view->grab().save(test::outputDirectory() + u"/look-"_s + where + u".png"_s);
    }
};

TEST_F(LayoutFitTest, EveryTabSettingsPageAndFloatingPanelShowsItsTextsWhole) {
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
            ASSERT_TRUE(
                test::waitUntil([&] { return view && view->page() && view->page()->isVisible(); }, 20000))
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
            {u"recent captures"_s, [] { RecentCapturesPalette::shared().show(); }, false},
        };
        for (const auto& [name, open, toggles] : floating) {
            open();
            QWidget* shown = nullptr;
            ASSERT_TRUE(test::waitUntil([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible() &&
                        (qobject_cast<FloatingPanel*>(w) || w == MixerWindowController::shared().window()))
                        shown = w;
                return shown != nullptr;
            })) << name.toStdString();
            expectWhole(shown, u"the "_s + name + look);
            if (toggles) {
                open();
                EXPECT_TRUE(test::waitUntil([&] { return !shown->isVisible(); })) << name.toStdString();
            } else if (auto* panel = qobject_cast<FloatingPanel*>(shown)) {
                panel->hideNow();
            } else {
                shown->hide();
            }
        }
    }
}

}  // namespace
