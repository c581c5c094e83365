// Turns the Wayland desktop's outputs off for the application and back on again, on a
// connection of its own, so that they never stay dark after the application is gone:
//
//   quillmar-screenoff
//       once the seat is quiet, powers every output off and says "off" on its standard output,
//       or "refused <why>" when they stay on; then waits. The person's next input, the end of
//       its standard input (the application closed it, or ended in any way at all, a crash or
//       a kill too) or SIGTERM powers them on again, and it ends.
//
// A compositor leaves outputs as the last client set them, even when that client is gone: the
// application cannot promise to turn them back on itself, since a process that is killed runs
// none of its own code.

#include "Platform/Wayland/WaylandOutputPower.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>

using quillmar::Platform::WaylandOutputPower;

namespace {

int s_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(s_signalPipe[1], &byte, 1);
}

void say(const QString& line) {
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void quitSoon() { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Whoever reads our answer may be gone already; writing to it must not end us before the
    // outputs are back on.
    std::signal(SIGPIPE, SIG_IGN);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_signalPipe) == 0) {
        auto* signals = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(signals, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &action, nullptr);
    }

    std::unique_ptr<WaylandOutputPower> power = WaylandOutputPower::open();
    if (!power) {
        say(QStringLiteral("refused There is no Wayland display to turn off"));
        return 1;
    }
    // Anything on standard input, or its end, asks for the outputs back.
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    QObject::connect(input, &QSocketNotifier::activated, &app, [input] {
        input->setEnabled(false);
        QCoreApplication::quit();
    });
    power->onAwake(quitSoon);
    power->sleep([](const QString& refusal) {
        if (refusal.isEmpty()) {
            say(QStringLiteral("off"));
            return;
        }
        say(QStringLiteral("refused ") + refusal);
        quitSoon();
    });
    app.exec();
    // Its end powers on what it turned off and waits until the compositor has the request.
    power.reset();
    return 0;
}
