#include "Core/AppPaths.h"
#include "Core/DefaultsStore.h"
#include "Platform/Platform.h"
#include "Platform/SimMachine.h"

#include <QApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

using namespace quillmar;

namespace {

int s_signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: wake the event loop, which quits cleanly.
    [[maybe_unused]] auto n = ::write(s_signalPipe[1], &byte, 1);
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
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmar"));
    QApplication::setOrganizationDomain(QStringLiteral("quillmar.com"));
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnSignals(app);

    const bool simulated = app.arguments().contains(QStringLiteral("--simulated"));
    auto machine = std::make_shared<SimMachine>();
    if (simulated) machine->seedDemo();
    Platform::install(simulated ? Platform::simulatedServices(machine) : Platform::hostServices(machine));

    DefaultsStore defaults(AppPaths::preferencesFile());
    DefaultsStore::setStandard(&defaults);

    const int status = app.exec();
    defaults.flush();
    DefaultsStore::setStandard(nullptr);
    return status;
}
