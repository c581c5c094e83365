#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

namespace quillmar {

class AppServices;
class StoreNoticeWindow;
class StatusItemController;

/// Holds the self-update controller. This build has no self-update component,
/// so the controller stays empty and every update check does nothing.
class QuillmarUpdater {
public:
    static QuillmarUpdater& shared();
    /// The updater's controller; none in this build.
    QObject* controller = nullptr;
    /// Activates the application and asks the controller to check; nothing without one.
    void checkForUpdates();
};

/// The application's reaction to its life events: launch, reopen, termination.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    /// `services`: the container to use (the shared one when null).
    explicit AppDelegate(AppServices* services = nullptr);
    ~AppDelegate() override;

    /// The launch sequence.
    void applicationDidFinishLaunching(const QStringList& arguments);
    /// Reopening with no window of ours visible shows the panel; answers
    /// whether the default handling should run.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    /// A later launch of the application: the panel without a window of ours on screen, else
    /// that window brought to the front. Answers what was shown, as the launch tells it
    /// ("its panel was opened"); empty when nothing could be.
    QString reopen();
    /// Writes what the user made that is not on disk yet (the clipboard history, a note):
    /// part of the termination, and alone when the display has gone and it cannot run.
    void saveWork();
    /// The termination sequence.
    void applicationWillTerminate();

    StatusItemController* statusItem() const { return m_statusItem.get(); }
    AppServices& services() const { return *m_services; }
    /// Whether "--check-for-updates" scheduled a check.
    bool updateCheckScheduled() const { return m_updateCheck.isActive(); }
    bool onboardingScheduled() const { return m_onboarding.isActive(); }
    /// Tells the user about trouble with the settings file.
    StoreNoticeWindow* storeNotice() const { return m_storeNotice.get(); }

    /// Each launch step names itself here as it runs, for the record.
    std::function<void(const char* step)> onStep;

private:
    void step(const char* name) {
        if (onStep) onStep(name);
    }

    AppServices* m_services;
    std::unique_ptr<StatusItemController> m_statusItem;
    std::unique_ptr<StoreNoticeWindow> m_storeNotice;
    QTimer m_updateCheck;
    QTimer m_onboarding;
};

}  // namespace quillmar
