// The fan service: drives the fans of the hardware-monitoring chips for the
// members of one group, so the application itself never needs to be root.
//
//   quillmar-fanhelper [--socket PATH] [--state FOLDER] [--group NAME|GID]
//                      [--root FOLDER] [--heartbeat-timeout SECONDS] [--exit-when-idle]
//
// Defaults: socket /run/quillmar-fanhelper/socket, state /run/quillmar-fanhelper,
// group quillmar-fans, root /. Installed as a system service (see the README);
// it refuses to start as root with a state folder that others may write.

#include "Features/Monitor/Fans/FanHelperService.h"
#include "Platform/Hardware/HostFanAccess.h"
#include "Platform/Hardware/HostHardware.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace quillmar;

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
}

std::optional<gid_t> groupId(const QString& text) {
    bool numeric = false;
    const uint id = text.toUInt(&numeric);
    if (numeric) return gid_t(id);
    if (group* g = ::getgrnam(text.toLocal8Bit().constData())) return g->gr_gid;
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({
        {"socket", "The listening socket.", "path", "/run/quillmar-fanhelper/socket"},
        {"state", "Folder of the lock and the active record.", "folder", "/run/quillmar-fanhelper"},
        {"group", "The group allowed to drive the fans.", "group", "quillmar-fans"},
        {"root", "Root of the sys file system (for tests).", "folder", "/"},
        {"heartbeat-timeout", "Seconds without a heartbeat before the fans go back.", "seconds", "5"},
        {"exit-when-idle", "End one second after the last session leaves."},
    });
    parser.process(app);

    const auto group = groupId(parser.value("group"));
    if (!group) {
        std::fprintf(stderr, "quillmar-fanhelper: no group %s\n", qPrintable(parser.value("group")));
        return 2;
    }
    const QString state = parser.value("state");
    QDir().mkpath(state);
    struct stat st {};
    if (::stat(QFile::encodeName(state).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
        std::fprintf(stderr, "quillmar-fanhelper: %s must be a folder that only this user can write\n",
                     qPrintable(state));
        return 2;
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return 1;
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);

    Platform::HostFanAccess access(parser.value("root"));
    Platform::HostHardware hardware(parser.value("root"));
    FanHelperService::Options options;
    options.socketPath = parser.value("socket");
    options.stateFolder = state;
    options.allowedGroup = *group;
    options.heartbeatTimeout = std::max(1.5, parser.value("heartbeat-timeout").toDouble());
    options.exitWhenIdle = parser.isSet("exit-when-idle");
    FanHelperService service(
        options, &access,
        [&hardware]() -> std::optional<TemperatureSampler::Sample> {
            return TemperatureSampler::read(hardware);
        },
        [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); });
    QObject::connect(&service, &FanHelperService::finished, &app, &QCoreApplication::quit);

    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        char c;
        [[maybe_unused]] auto n = ::read(g_signalPipe[0], &c, 1);
        // The fans go back before the process ends.
        service.restore(QStringLiteral("signal"));
        app.quit();
    });

    QString error;
    if (!service.start(&error)) {
        std::fprintf(stderr, "quillmar-fanhelper: %s\n", qPrintable(error));
        return 1;
    }
    return app.exec();
}
