#include "App/AppDelegate.h"
#include "App/CommandLine.h"
#include "App/DesktopAppearance.h"
#include "App/ElsewhereNotice.h"
#include "App/MemoryRelease.h"
#include "App/Modules.h"
#include "App/ProcessEnd.h"
#include "App/SingleInstance.h"
#include "App/StatusItemController.h"
#include "Base/AppPaths.h"
#include "Base/DecodeLimits.h"
#include "Core/DefaultsStore.h"
#include "Design/AppStyle.h"
#include "Design/WindowShape.h"
#include "Platform/DesktopSession.h"
#include "Platform/DesktopSettings/HostDesktopSettings.h"
#include "Platform/Platform.h"
#include "Platform/SimMachine.h"
#include "Platform/StatusBar/HostStatusBar.h"

#include <QApplication>
#include <QImageReader>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

using namespace quillmar;

namespace {

int s_signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: wake the event loop, which quits cleanly, and
    // start the quit's backstop, which ends the process should the loop never wake
    // (the main thread stuck in a library call).
    [[maybe_unused]] auto n = ::write(s_signalPipe[1], &byte, 1);
    ProcessEnd::armBackstop();
}

void quitOnSignals(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

/// The application from start to quit; its objects are gone when it returns.
int run(int argc, char** argv) {
    MemoryRelease::configureAllocator();
    // In a Wayland session we are a Wayland client of its own (X only through XWayland
    // would leave us outside the desktop), unless a platform is named.
    std::vector<char*> arguments(argv, argv + argc);
    char platformFlag[] = "-platform";
    char platformName[] = "wayland;xcb";
    if (Platform::DesktopSession::prefersWaylandPlatform(argc, argv)) {
        arguments.insert(arguments.begin() + 1, {platformFlag, platformName});
        argc += 2;
    }
    arguments.push_back(nullptr);
    QApplication app(argc, arguments.data());
    QApplication::setApplicationName(QStringLiteral("Quillmar"));
    QApplication::setOrganizationDomain(QStringLiteral("quillmar.com"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLMAR_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    // One ceiling for every image decoded (Qt's own 128 MB refuses a 100-megapixel photo).
    QImageReader::setAllocationLimit(DecodeLimits::imageMegabytes);
    quitOnSignals(app);
    Modules::install();

    // Before anything else: one instance per user. A later launch reopens
    // the running one.
    SingleInstance instance;
    switch (instance.claim()) {
        case SingleInstance::Role::secondary:
            if (QString display, shown; instance.handOff(10000, &display, &shown)) {
                // Said where it can be seen: on another display the running instance shows
                // itself out of this user's sight.
                const QString here = qEnvironmentVariable("DISPLAY");
                if (!display.isEmpty() && display != here) {
                    fprintf(stderr,
                            "quillmar: Quillmar is already running for this user on display %s%s, not on "
                            "%s. Quit it there to run it here.\n",
                            qPrintable(display),
                            qPrintable(shown.isEmpty() ? QString() : QStringLiteral("; %1 there").arg(shown)),
                            qPrintable(here.isEmpty() ? QStringLiteral("this desktop") : here));
                    // And where the person who started it looks: nothing else shows on this display.
                    if (!here.isEmpty()) {
                        AppStyle::install(app);
                        WindowShape::install(app);
                        // In the desktop's light or dark, as the running instance would show it.
                        DesktopAppearance look(std::make_shared<Platform::HostDesktopSettings>());
                        ElsewhereNotice::show(display, shown);
                    }
                } else if (!shown.isEmpty()) {
                    fprintf(stderr, "quillmar: Quillmar is already running; %s.\n", qPrintable(shown));
                } else {
                    fprintf(stderr, "quillmar: Quillmar is already running.\n");
                }
                return 0;
            }
            fprintf(stderr, "quillmar: another instance is running but did not answer\n");
            return 1;
        case SingleInstance::Role::primary:
        case SingleInstance::Role::alone: break;
    }

    const bool simulated = app.arguments().contains(QStringLiteral("--simulated"));
    auto machine = std::make_shared<SimMachine>();
    if (simulated) machine->seedDemo();
    Platform::Services services =
        simulated ? Platform::simulatedServices(machine) : Platform::hostServices(machine);
    // The menu-bar item and the user's own keyboard shortcuts are real on the
    // simulated machine too: only the world around the application is simulated.
    services.statusBar = std::make_shared<Platform::HostStatusBar>();
    if (simulated)
        if (auto hotKeys = Platform::desktopHotKeys()) services.hotKeys = std::move(hotKeys);
    Platform::install(services);
    // Our look follows the desktop's colour scheme and animation switch, live.
    DesktopAppearance appearance(services.desktopSettings);
    AppStyle::install(app);
    WindowShape::install(app);

    DefaultsStore defaults(AppPaths::preferencesFile());
    DefaultsStore::setStandard(&defaults);

    AppDelegate delegate;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [] { ProcessEnd::terminate(); });
    delegate.applicationDidFinishLaunching(app.arguments());
    // Either the termination or, when the display has gone, the bare save: the work and
    // the settings are written once per quit.
    ProcessEnd::install(
        [&delegate, &defaults] {
            delegate.applicationWillTerminate();
            defaults.flush();
        },
        [&delegate, &defaults] {
            delegate.saveWork();
            defaults.flush();
        });
    instance.deliver([&delegate] { return delegate.reopen(); });
    if (qEnvironmentVariableIsSet("QUILLMAR_REPORT_READY") && delegate.statusItem())
        fprintf(stderr, "quillmar: ready\n");

    const int status = app.exec();
    DefaultsStore::setStandard(nullptr);
    ProcessEnd::returning(status);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before anything is made: asking for help, or a mistaken option, creates no
    // folder and no window.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (const std::optional<CommandLine::Answer> answer =
            CommandLine::answer(arguments, QStringLiteral(QUILLMAR_VERSION))) {
        fputs(answer->text.toLocal8Bit().constData(), answer->status == 0 ? stdout : stderr);
        return answer->status;
    }
    if (const std::optional<QString> problem = Platform::DesktopSession::unreachableDisplay(argc, argv)) {
        fprintf(stderr, "quillmar: %s\n", problem->toLocal8Bit().constData());
        return 1;
    }
    ProcessEnd::end(run(argc, argv));
}
