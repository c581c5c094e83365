#include "e2e/WaylandSession.h"

#include "Platform/Wayland/WaylandDesktop.h"

#include "e2e/NotificationRecorder.h"
#include "e2e/SessionParts.h"

#include "Core/DefaultsStore.h"
#include "Core/FeatureStore.h"
#include "Core/Preferences.h"
#include "support/PrivateX.h"
#include "support/ProgramReaper.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <QColorSpace>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace quillmar::e2e {
namespace {

/// Runs in the child between fork and exec: becomes the desktop's user (when this process
/// is root) and ends with this process. The parent-death signal is set after the change of
/// user, which clears it.
void becomeUser(uid_t uid, gid_t gid) {
    if (::getuid() == 0 && uid != 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(127);
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

void collect(const QJsonObject& node, std::vector<WaylandWindow>& out) {
    if (node.contains(QStringLiteral("pid")) &&
        (node.value(QStringLiteral("type")) == QLatin1String("con") ||
         node.value(QStringLiteral("type")) == QLatin1String("floating_con"))) {
        WaylandWindow w;
        w.id = node.value(QStringLiteral("id")).toInteger();
        w.title = node.value(QStringLiteral("name")).toString();
        w.appId = node.value(QStringLiteral("app_id")).toString();
        w.pid = node.value(QStringLiteral("pid")).toInteger();
        w.shell = node.value(QStringLiteral("shell")).toString();
        w.focused = node.value(QStringLiteral("focused")).toBool();
        w.inhibitsIdle = node.value(QStringLiteral("inhibit_idle")).toBool();
        const QJsonObject r = node.value(QStringLiteral("rect")).toObject();
        w.rect = QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                       r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
        out.push_back(w);
    }
    for (const char* key : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QString::fromLatin1(key)).toArray())
            collect(child.toObject(), out);
}

}  // namespace

WaylandSession::WaylandSession(Bar bar) : m_bar(bar) {
    m_uid = ::getuid();
    m_gid = ::getgid();
    // sway refuses to run as root: the desktop gets a user of its own.
    if (m_uid == 0) {
        if (const passwd* nobody = ::getpwnam("nobody")) {
            m_uid = nobody->pw_uid;
            m_gid = nobody->pw_gid;
        }
    }
}

WaylandSession::~WaylandSession() {
    if (::testing::Test::HasFailure() && m_started) {
        keep(screenshot(), caseName(QStringLiteral("wayland")) + QStringLiteral("-failed"));
        if (m_app) fprintf(stderr, "--- application log (end) ---\n%s\n", qPrintable(tail(appLog(), 40)));
        if (m_app && !appRunning())
            fprintf(stderr, "--- the application had ended: %s, exit code %d ---\n",
                    m_app->exitStatus() == QProcess::CrashExit ? "crashed" : "exited", m_app->exitCode());
        fprintf(stderr, "--- compositor log (end) ---\n%s\n",
                qPrintable(tail(test::readText(m_dir.filePath(QStringLiteral("sway.log"))), 20)));
    }
    if (m_homeSettings) m_homeSettings->reset();
    stopProcesses(m_processes);
    test::endProgramsMarkedWith(m_programMark);
}

QString WaylandSession::home() const { return m_dir.path() + QStringLiteral("/home"); }
QString WaylandSession::homePath(const QString& relative) const {
    return home() + QLatin1Char('/') + relative;
}

QProcess& WaylandSession::own(std::unique_ptr<QProcess> process) {
    const uid_t uid = m_uid;
    const gid_t gid = m_gid;
    process->setChildProcessModifier([uid, gid] { becomeUser(uid, gid); });
    m_processes.push_back(std::move(process));
    return *m_processes.back();
}

QProcess& WaylandSession::child(const QString& program, const QStringList& arguments) {
    return own(quietProcess(m_env, program, arguments));
}

QProcess& WaylandSession::launch(const QString& program, const QStringList& arguments) {
    QProcess& p = child(program, arguments);
    p.start();
    return p;
}

void WaylandSession::handOver(const QString& folder) {
    if (::getuid() != 0) return;
    auto give = [&](const QString& path) {
        // A file that went meanwhile (a program's own temporary one) needs no owner.
        if (::lchown(QFile::encodeName(path).constData(), m_uid, m_gid) != 0 && errno != ENOENT)
            ADD_FAILURE() << "could not give " << path.toStdString() << " to the desktop's user";
    };
    give(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) give(it.next());
}

bool WaylandSession::start() {
    if (const QString missing =
            test::missingTool({QStringLiteral("sway"), QStringLiteral("swaymsg"), QStringLiteral("swaybar"),
                               QStringLiteral("dbus-daemon"), QStringLiteral("gdbus"), QStringLiteral("grim"),
                               QStringLiteral("wtype"), QStringLiteral("wl-copy"), QStringLiteral("foot"),
                               QStringLiteral("tesseract")});
        !missing.isEmpty()) {
        ADD_FAILURE() << missing.toStdString() << " is not installed (scripts/deps.txt installs it)";
        return false;
    }
    if (!m_dir.isValid()) {
        ADD_FAILURE() << "no temporary folder";
        return false;
    }
    for (const char* folder :
         {"home/.config", "home/.local/share", "home/.cache", "home/Desktop", "home/Pictures", "run"})
        QDir().mkpath(m_dir.filePath(QString::fromLatin1(folder)));
    QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(m_dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    m_env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : m_env.keys())
        if (name.startsWith(QLatin1String("QUILLMAR_")) || name.startsWith(QLatin1String("PULSE_")) ||
            name.startsWith(QLatin1String("XDG_")) || name.startsWith(QLatin1String("QT_")) ||
            name.startsWith(QLatin1String("WLR_")) || name.startsWith(QLatin1String("SWAY")))
            m_env.remove(name);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                             "DBUS_SYSTEM_BUS_ADDRESS", "DESKTOP_SESSION", "SESSION_MANAGER", "I3SOCK"})
        m_env.remove(QString::fromLatin1(name));
    m_env.insert(QStringLiteral("HOME"), home());
    m_env.insert(QStringLiteral("USER"), QStringLiteral("nobody"));
    // The desktop's user has no login shell of its own (nobody's is nologin), and a terminal with
    // none closes at once; a real session always names one.
    m_env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), homePath(QStringLiteral(".config")));
    m_env.insert(QStringLiteral("XDG_DATA_HOME"), homePath(QStringLiteral(".local/share")));
    m_env.insert(QStringLiteral("XDG_CACHE_HOME"), homePath(QStringLiteral(".cache")));
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
    m_env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    m_env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("sway"));
    m_env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    m_env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    m_programMark = test::markPrograms(m_env);

    // No X server at all, and a bar that hosts tray items (the session bus's watcher), unless
    // the case asks for none.
    const QString config = m_dir.filePath(QStringLiteral("sway.conf"));
    test::writeText(config, m_bar == Bar::none
                                ? QStringLiteral("xwayland disable\n")
                                : QStringLiteral("xwayland disable\n"
                                                 "bar {\n"
                                                 "    mode dock\n"
                                                 "    position bottom\n"
                                                 "    status_command while :; do echo; sleep 3600; done\n"
                                                 "    tray_output *\n"
                                                 "}\n"));
    handOver(m_dir.path());

    QProcess& bus = child(QStringLiteral("dbus-daemon"), {});
    bus.setStandardOutputFile(QString());
    const QString address = test::startPrivateBus(bus, m_portal ? QString() : m_dir.path());
    if (address.isEmpty()) {
        ADD_FAILURE() << "the private session bus did not start";
        return false;
    }
    m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);

    QProcessEnvironment compositorEnv = m_env;
    compositorEnv.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    compositorEnv.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    compositorEnv.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    QProcess& compositor = child(QStringLiteral("sway"), {QStringLiteral("-c"), config});
    compositor.setProcessEnvironment(compositorEnv);
    compositor.setStandardErrorFile(m_dir.filePath(QStringLiteral("sway.log")));
    compositor.start();
    m_started = true;
    const QDir runtime(m_dir.filePath(QStringLiteral("run")));
    QString display;
    QString ipc;
    if (!waitUntil(
            [&] {
                if (compositor.state() == QProcess::NotRunning) return true;
                for (const QString& name : runtime.entryList({QStringLiteral("wayland-*")}, QDir::System))
                    if (!name.endsWith(QLatin1String(".lock"))) display = name;
                const QStringList sockets =
                    runtime.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
                if (!sockets.isEmpty()) ipc = runtime.filePath(sockets.first());
                return !display.isEmpty() && !ipc.isEmpty();
            },
            20000) ||
        compositor.state() == QProcess::NotRunning) {
        ADD_FAILURE() << "sway did not start:\n"
                      << tail(test::readText(m_dir.filePath(QStringLiteral("sway.log"))), 20).toStdString();
        return false;
    }
    m_env.insert(QStringLiteral("WAYLAND_DISPLAY"), display);
    m_env.insert(QStringLiteral("SWAYSOCK"), ipc);
    if (m_portal) startPortalServices(display, ipc);
    // The bar's tray hosts items once its watcher owns its name on the bus.
    const QStringList owner{QStringLiteral("call"),
                            QStringLiteral("--session"),
                            QStringLiteral("--dest"),
                            QStringLiteral("org.freedesktop.DBus"),
                            QStringLiteral("--object-path"),
                            QStringLiteral("/org/freedesktop/DBus"),
                            QStringLiteral("--method"),
                            QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                            QStringLiteral("org.kde.StatusNotifierWatcher")};
    if (m_bar == Bar::tray &&
        !waitUntil([&] { return run(QStringLiteral("gdbus"), owner).contains(QLatin1String("true")); },
                   20000)) {
        ADD_FAILURE() << "the bar's tray did not start on the session bus";
        return false;
    }
    // A pointer on the seat from the start, so that every client has one before it is used.
    const QJsonArray outputs = sway({QStringLiteral("-t"), QStringLiteral("get_outputs")}).toArray();
    if (outputs.isEmpty()) {
        ADD_FAILURE() << "sway lists no output";
        return false;
    }
    const QJsonObject rect = outputs.first().toObject().value(QStringLiteral("rect")).toObject();
    QProcess& pointer = child(QStringLiteral(QUILLMAR_E2E_POINTER),
                              {QString::number(rect.value(QStringLiteral("width")).toInt()),
                               QString::number(rect.value(QStringLiteral("height")).toInt())});
    pointer.setStandardOutputFile(QString());
    pointer.start();
    m_pointer = &pointer;
    if (!waitUntil([&] { return pointer.state() == QProcess::NotRunning || pointer.canReadLine(); }, 10000) ||
        pointer.readLine().trimmed() != "ready") {
        ADD_FAILURE() << "the virtual pointer did not join the seat";
        return false;
    }
    // And a keyboard, as a desktop has one all along: without it each `wtype` run brings the
    // seat's first keyboard, and its first keys go out before a terminal has bound it (a Ctrl+V
    // lost, and the Return after it typed). This one waits all day before typing anything.
    launch(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("86400000")});
    if (!waitUntil(
            [&] {
                const QJsonArray inputs =
                    sway({QStringLiteral("-t"), QStringLiteral("get_inputs")}).toArray();
                return std::any_of(inputs.begin(), inputs.end(), [](const QJsonValue& input) {
                    return input.toObject().value(QStringLiteral("type")).toString() ==
                           QLatin1String("keyboard");
                });
            },
            10000)) {
        ADD_FAILURE() << "no keyboard joined the seat";
        return false;
    }
    return true;
}

void WaylandSession::startPortalServices(const QString& display, const QString& ipc) {
    // The desktop portal takes screenshots through its wlroots backend, which starts only beside a
    // PipeWire server, and asks the user's consent through a dialog backend: Debian's sway desktop
    // has none, so a stand-in that grants, as a person clicking Allow does, answers for it. The
    // portal reads its backends from a folder of this session's own, so no other backend answers.
    const QString portals = m_dir.filePath(QStringLiteral("portals"));
    QDir().mkpath(portals);
    // The wlroots backend casts the screen only where the compositor offers GPU buffers (a render
    // node); elsewhere a stand-in casts the output through PipeWire instead.
    const bool renderNode =
        !QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty();
    const QString castName = QStringLiteral("org.freedesktop.impl.portal.desktop.quillmarcast");
    const QString wlrInterfaces =
        (m_stills ? QStringLiteral("org.freedesktop.impl.portal.Screenshot;") : QString()) +
        (renderNode && m_casts ? QStringLiteral("org.freedesktop.impl.portal.ScreenCast;") : QString());
    if (!wlrInterfaces.isEmpty())
        test::writeText(portals + QStringLiteral("/wlr.portal"),
                        QStringLiteral("[portal]\nDBusName=org.freedesktop.impl.portal.desktop.wlr\n"
                                       "Interfaces=%1\nUseIn=sway;wlroots;\n")
                            .arg(wlrInterfaces));
    if (!renderNode && m_casts)
        test::writeText(
            portals + QStringLiteral("/quillmarcast.portal"),
            QStringLiteral("[portal]\nDBusName=%1\nInterfaces=org.freedesktop.impl.portal.ScreenCast;\n"
                           "UseIn=sway;wlroots;\n")
                .arg(castName));
    const QString consentName = QStringLiteral("org.freedesktop.impl.portal.desktop.quillmarconsent");
    test::writeText(portals + QStringLiteral("/quillmarconsent.portal"),
                    QStringLiteral("[portal]\nDBusName=%1\nInterfaces=org.freedesktop.impl.portal.Access;\n"
                                   "UseIn=sway;wlroots;\n")
                        .arg(consentName));
    const QString standin = m_dir.filePath(QStringLiteral("portal-access-standin.py"));
    QFile::copy(QStringLiteral(QUILLMAR_SOURCE_DIR "/tests/support/portal-access-standin.py"), standin);
    const QString keys = m_dir.filePath(QStringLiteral("portal-shortcuts-standin.py"));
    if (m_globalShortcuts) {
        test::writeText(portals + QStringLiteral("/quillmarkeys.portal"),
                        QStringLiteral("[portal]\nDBusName=%1\nInterfaces=org.freedesktop.impl.portal."
                                       "GlobalShortcuts;\nUseIn=sway;wlroots;\n")
                            .arg(QLatin1String(kShortcutsBackend)));
        QFile::copy(QStringLiteral(QUILLMAR_SOURCE_DIR "/tests/support/portal-shortcuts-standin.py"), keys);
        test::writeText(m_dir.filePath(QStringLiteral("global-shortcuts.jsonl")), QString());
        handOver(keys);
        handOver(m_dir.filePath(QStringLiteral("global-shortcuts.jsonl")));
    }
    handOver(portals);
    handOver(standin);
    // Services the bus starts on demand (the portal and its backends) reach the compositor too, as a
    // desktop session's start-up tells its bus.
    run(QStringLiteral("gdbus"),
        {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
         QStringLiteral("org.freedesktop.DBus"), QStringLiteral("--object-path"),
         QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("--method"),
         QStringLiteral("org.freedesktop.DBus.UpdateActivationEnvironment"),
         QStringLiteral("{'WAYLAND_DISPLAY': '%1', 'SWAYSOCK': '%2', 'XDG_CURRENT_DESKTOP': 'sway', "
                        "'XDG_DESKTOP_PORTAL_DIR': '%3'}")
             .arg(display, ipc, portals)});
    // The screen cast's own choosing dialog would wait for a person: on this one-output desktop it
    // takes the output, as a person choosing the only screen does.
    const QJsonArray outputs = sway({QStringLiteral("-t"), QStringLiteral("get_outputs")}).toArray();
    const QString output =
        outputs.isEmpty() ? QString() : outputs.first().toObject().value(QStringLiteral("name")).toString();
    const QString castConfig = homePath(QStringLiteral(".config/xdg-desktop-portal-wlr"));
    QDir().mkpath(castConfig);
    test::writeText(castConfig + QStringLiteral("/config"),
                    QStringLiteral("[screencast]\nchooser_type=none\noutput_name=%1\n").arg(output));
    handOver(homePath(QStringLiteral(".config")));
    if (!QStandardPaths::findExecutable(QStringLiteral("pipewire")).isEmpty()) {
        QProcess& pipewire = child(QStringLiteral("pipewire"), {});
        pipewire.start();
        // The session manager links a screen cast's stream to the app that reads it. It gives up
        // when the server is not there yet, and a stream made before it has joined is never linked.
        const QString server = m_dir.filePath(QStringLiteral("run/pipewire-0"));
        if (!QStandardPaths::findExecutable(QStringLiteral("wireplumber")).isEmpty() &&
            waitUntil([&] { return QFile::exists(server); }, 10000)) {
            QProcess& manager = child(QStringLiteral("wireplumber"), {});
            manager.start();
            if (!waitUntil(
                    [&] {
                        return run(QStringLiteral("pw-cli"), {QStringLiteral("ls"), QStringLiteral("Client")})
                            .contains(QLatin1String("WirePlumber"));
                    },
                    15000))
                ADD_FAILURE() << "the session manager did not join PipeWire";
        }
    }
    if (!renderNode && m_casts) {
        const QString cast = m_dir.filePath(QStringLiteral("portal-screencast-standin.py"));
        QFile::copy(QStringLiteral(QUILLMAR_SOURCE_DIR "/tests/support/portal-screencast-standin.py"), cast);
        handOver(cast);
        const QJsonObject rect = outputs.isEmpty()
                                     ? QJsonObject()
                                     : outputs.first().toObject().value(QStringLiteral("rect")).toObject();
        QProcess& caster = child(QStringLiteral("/usr/bin/python3"),
                                 {cast, castName, QStringLiteral(QUILLMAR_E2E_CASTSOURCE),
                                  QString::number(rect.value(QStringLiteral("width")).toInt()),
                                  QString::number(rect.value(QStringLiteral("height")).toInt()),
                                  m_dir.filePath(QStringLiteral("refuse-screen-casts"))});
        caster.setStandardOutputFile(QString());
        caster.start();
        if (!waitUntil([&] { return caster.state() == QProcess::NotRunning || caster.canReadLine(); },
                       10000) ||
            caster.readLine().trimmed() != "ready")
            ADD_FAILURE() << "the portal's screen-cast stand-in did not start";
    }
    if (m_globalShortcuts) {
        QProcess& shortcuts = child(QStringLiteral("/usr/bin/python3"),
                                    {keys, QLatin1String(kShortcutsBackend),
                                     m_dir.filePath(QStringLiteral("global-shortcuts.jsonl"))});
        shortcuts.setStandardOutputFile(QString());
        shortcuts.start();
        if (!waitUntil([&] { return shortcuts.state() == QProcess::NotRunning || shortcuts.canReadLine(); },
                       10000) ||
            shortcuts.readLine().trimmed() != "ready")
            ADD_FAILURE() << "the portal's global-shortcuts stand-in did not start";
    }
    QProcess& consent = child(QStringLiteral("/usr/bin/python3"), {standin, consentName});
    consent.setStandardOutputFile(QString());
    consent.start();
    // Owned before anything asks the portal, which looks for its backends when it starts.
    if (!waitUntil([&] { return consent.state() == QProcess::NotRunning || consent.canReadLine(); }, 10000) ||
        consent.readLine().trimmed() != "ready")
        ADD_FAILURE() << "the portal's consent stand-in did not start";
    // A desktop's portal is up from the session's start on: an application started after it finds it
    // answering, not still starting (which a busy machine takes seconds to do).
    // The wlroots backend reads its bus only when its socket has news: a question that came in one
    // read with another waits for the next message, and the portal's start waits the bus's whole
    // limit (25 s) for its answer. A ping while the portal starts is that next message.
    const QString backend = QStringLiteral("org.freedesktop.impl.portal.desktop.wlr");
    const auto wakeBackend = [&] {
        if (!run(QStringLiteral("gdbus"),
                 {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("--object-path"),
                  QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("--method"),
                  QStringLiteral("org.freedesktop.DBus.NameHasOwner"), backend})
                 .contains(QLatin1String("true")))
            return;
        run(QStringLiteral("gdbus"),
            {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), backend,
             QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/portal/desktop"),
             QStringLiteral("--timeout"), QStringLiteral("1"), QStringLiteral("--method"),
             QStringLiteral("org.freedesktop.DBus.Peer.Ping")});
    };
    if (QFile::exists(QStringLiteral("/usr/share/dbus-1/services/org.freedesktop.portal.Desktop.service")) &&
        !waitUntil(
            [&] {
                wakeBackend();
                return run(QStringLiteral("gdbus"),
                           {QStringLiteral("introspect"), QStringLiteral("--session"),
                            QStringLiteral("--dest"), QStringLiteral("org.freedesktop.portal.Desktop"),
                            QStringLiteral("--object-path"),
                            QStringLiteral("/org/freedesktop/portal/desktop")})
                    .contains(QLatin1String("org.freedesktop.portal."));
            },
            30000))
        ADD_FAILURE() << "the desktop's portal did not start";
}

QString WaylandSession::offerGlobalShortcuts() {
    m_globalShortcuts = true;
    return m_dir.filePath(QStringLiteral("global-shortcuts.jsonl"));
}

bool WaylandSession::refuseScreenCasts(bool failing) {
    if (QFile::exists(m_dir.filePath(QStringLiteral("portals/quillmarcast.portal")))) {
        test::writeText(m_dir.filePath(QStringLiteral("refuse-screen-casts")),
                        failing ? QStringLiteral("fail\n") : QStringLiteral("1\n"));
        return true;
    }
    ADD_FAILURE() << "this desktop's screen casts come from the compositor's own backend, which cannot be "
                     "told to refuse";
    return false;
}

bool WaylandSession::pointerCommand(const QString& command) {
    if (!m_pointer || m_pointer->state() != QProcess::Running) {
        ADD_FAILURE() << "the session has no pointer";
        return false;
    }
    m_pointer->write((command + QLatin1Char('\n')).toUtf8());
    if (!waitUntil([&] { return m_pointer->canReadLine(); }, 10000)) {
        ADD_FAILURE() << "the pointer did not answer " << command.toStdString();
        return false;
    }
    return m_pointer->readLine().trimmed() == "ok";
}

void WaylandSession::movePointer(QPoint at) {
    pointerCommand(QStringLiteral("move %1 %2").arg(at.x()).arg(at.y()));
}

void WaylandSession::scroll(QPoint at, int notches) {
    movePointer(at);
    pointerCommand(QStringLiteral("scroll %1 %2 %3").arg(at.x()).arg(at.y()).arg(notches));
}

void WaylandSession::drag(QPoint from, QPoint to) {
    movePointer(from);
    pointerCommand(QStringLiteral("press %1 %2 1").arg(from.x()).arg(from.y()));
    constexpr int kSteps = 12;
    for (int i = 1; i <= kSteps; ++i) {
        const QPoint at = from + (to - from) * i / kSteps;
        movePointer(at);
    }
    pointerCommand(QStringLiteral("release %1 %2 1").arg(to.x()).arg(to.y()));
}

void WaylandSession::click(QPoint at, int button) {
    // Moved there first and then pressed, as a hand does: the client under it learns of the
    // pointer before the press.
    movePointer(at);
    pointerCommand(QStringLiteral("click %1 %2 %3").arg(at.x()).arg(at.y()).arg(button));
}

bool WaylandSession::recordNotifications() {
    if (!m_started) {
        ADD_FAILURE() << "start the session before its notification service";
        return false;
    }
    // Run as the desktop's user: its bus takes connections from that user alone.
    const QString script = m_dir.filePath(QStringLiteral("notification-recorder.py"));
    QFile::copy(QStringLiteral(QUILLMAR_SOURCE_DIR "/tests/support/notification-recorder.py"), script);
    handOver(script);
    QProcess& recorder = child(QStringLiteral("/usr/bin/python3"), {script});
    recorder.setStandardOutputFile(QString());
    recorder.start();
    if (!waitUntil([&] { return recorder.state() == QProcess::NotRunning || recorder.canReadLine(); },
                   10000) ||
        recorder.readLine().trimmed() != "ready") {
        ADD_FAILURE() << "the notification service could not take its name on the session bus";
        return false;
    }
    m_notifications = &recorder;
    return true;
}

Notification WaylandSession::waitForNotification(const std::function<bool(const Notification&)>& wanted,
                                                 int timeoutMs) {
    Notification found;
    waitUntil(
        [&] {
            for (const Notification& n : notifications())
                if (wanted(n)) found = n;
            return !found.summary.isEmpty() || !found.body.isEmpty();
        },
        timeoutMs);
    return found;
}

std::vector<Notification> WaylandSession::notifications() {
    if (!m_notifications) {
        ADD_FAILURE() << "the session was started without its notification service";
        return {};
    }
    while (m_notifications->canReadLine()) {
        const QJsonObject o = QJsonDocument::fromJson(m_notifications->readLine()).object();
        Notification n;
        n.application = o.value(QStringLiteral("application")).toString();
        n.summary = o.value(QStringLiteral("summary")).toString();
        n.body = o.value(QStringLiteral("body")).toString();
        for (const QJsonValue& a : o.value(QStringLiteral("actions")).toArray()) n.actions << a.toString();
        n.transient = o.value(QStringLiteral("transient")).toBool();
        n.expireMs = o.value(QStringLiteral("timeout")).toInt(-1);
        m_received.push_back(n);
    }
    return m_received;
}

HomeSettings& WaylandSession::homeSettings() {
    if (!m_homeSettings) m_homeSettings = std::make_unique<HomeSettings>(home());
    return *m_homeSettings;
}

DefaultsStore& WaylandSession::settings() { return homeSettings().store(); }
Preferences& WaylandSession::preferences() { return homeSettings().preferences(); }
void WaylandSession::setFeature(FeatureID feature, bool on) { homeSettings().setFeature(feature, on); }

void WaylandSession::writeSettings() {
    homeSettings().writeForApplication();
    // Written here as this process's user: the application's user owns them from now on.
    handOver(home());
}

bool WaylandSession::startApp(const QStringList& arguments) {
    if (!m_started) {
        ADD_FAILURE() << "start the session before the application";
        return false;
    }
    writeSettings();
    QProcess& app = child(applicationBinary(), arguments);
    m_app = &app;
    if (!startApplication(app, m_dir.filePath(QStringLiteral("app.log")))) return false;
    if (m_bar == Bar::none) return appRunning();
    if (!waitUntil([&] { return !appRunning() || !trayItem().isEmpty(); }, 30000) || !appRunning()) {
        ADD_FAILURE() << "the application's tray item did not appear in the bar";
        return false;
    }
    return true;
}

bool WaylandSession::appRunning() const { return m_app && m_app->state() == QProcess::Running; }

int WaylandSession::stopApp() { return stopApplication(m_app); }
qint64 WaylandSession::appPid() const { return m_app ? m_app->processId() : 0; }
QString WaylandSession::appLog() const { return test::readText(m_dir.filePath(QStringLiteral("app.log"))); }

QString WaylandSession::trayItem() {
    if (!appRunning()) return {};
    const QString items = run(
        QStringLiteral("gdbus"),
        {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
         QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("--object-path"),
         QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("--method"),
         QStringLiteral("org.freedesktop.DBus.Properties.Get"),
         QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("RegisteredStatusNotifierItems")});
    static const QRegularExpression quoted(QStringLiteral("'([^']+)'"));
    for (auto it = quoted.globalMatch(items); it.hasNext();) {
        const QString item = it.next().captured(1);
        const QString service = item.section(QLatin1Char('/'), 0, 0);
        const QString pid =
            run(QStringLiteral("gdbus"),
                {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("--object-path"),
                 QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("--method"),
                 QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"), service});
        if (pid.contains(QStringLiteral("uint32 %1,").arg(appPid()))) return item;
    }
    return {};
}

void WaylandSession::openTrayMenu(int x, int y) {
    const QString item = trayItem();
    if (item.isEmpty()) {
        ADD_FAILURE() << "the application has no tray item";
        return;
    }
    // As the bar does: the call returns once the menu has closed, so it is not waited for.
    launch(
        QStringLiteral("gdbus"),
        {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
         item.section(QLatin1Char('/'), 0, 0), QStringLiteral("--object-path"),
         QLatin1Char('/') + item.section(QLatin1Char('/'), 1), QStringLiteral("--method"),
         QStringLiteral("org.kde.StatusNotifierItem.ContextMenu"), QString::number(x), QString::number(y)});
}

QString WaylandSession::run(const QString& tool, const QStringList& arguments, const QByteArray& input) {
    QProcess p;
    p.setProcessEnvironment(m_env);
    const uid_t uid = m_uid;
    const gid_t gid = m_gid;
    p.setChildProcessModifier([uid, gid] { becomeUser(uid, gid); });
    p.start(tool, arguments);
    if (!p.waitForStarted(test::scaled(10000))) return {};
    if (!input.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    if (!waitUntil([&] { return p.state() == QProcess::NotRunning; }, 15000)) {
        p.kill();
        p.waitForFinished(test::scaled(3000));
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

void WaylandSession::keys(const QStringList& wtypeArguments) { run(QStringLiteral("wtype"), wtypeArguments); }

void WaylandSession::type(const QString& text) {
    run(QStringLiteral("wtype"), {QStringLiteral("-d"), QStringLiteral("30"), text});
}

QJsonValue WaylandSession::sway(const QStringList& arguments) {
    const QString out = run(QStringLiteral("swaymsg"), QStringList{QStringLiteral("-r")} + arguments);
    const QJsonDocument doc = QJsonDocument::fromJson(out.toUtf8());
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

std::vector<WaylandWindow> WaylandSession::windows() {
    std::vector<WaylandWindow> out;
    collect(sway({QStringLiteral("-t"), QStringLiteral("get_tree")}).toObject(), out);
    return out;
}

std::vector<WaylandWindow> WaylandSession::appWindows() {
    std::vector<WaylandWindow> mine;
    for (const WaylandWindow& w : windows())
        if (appPid() && w.pid == appPid()) mine.push_back(w);
    return mine;
}

WaylandWindow WaylandSession::waitForWindow(const QString& title, int timeoutMs) {
    WaylandWindow found;
    waitUntil(
        [&] {
            for (const WaylandWindow& w : windows())
                if (w.title == title) {
                    found = w;
                    return true;
                }
            return false;
        },
        timeoutMs);
    return found;
}

QPoint WaylandSession::clipboardRowAfterCopying(const QStringList& texts, const QString& word) {
    const QString history = homePath(QStringLiteral(".local/share/Quillmar/Clipboard/history.json"));
    for (const QString& text : texts) {
        launch(QStringLiteral("wl-copy"), {QStringLiteral("--foreground"), text});
        if (!waitUntil([&] { return test::readText(history).contains(text); }, 15000)) {
            ADD_FAILURE() << text.toStdString() << " never reached the history";
            return {};
        }
    }
    const WaylandWindow panel = openPanel();
    if (panel.title.isEmpty()) return {};
    const QPoint tab = waitForTab(panel, QStringLiteral("Clipboard"));
    if (tab.isNull()) {
        ADD_FAILURE() << "the panel shows no Clipboard tab";
        return {};
    }
    click(tab);
    // The panel may have grown to the list since it was opened.
    const QPoint row = waitForWord(panelWindow().rect | panel.rect, word);
    if (row.isNull()) ADD_FAILURE() << "the clipboard list lacks the copy of \"" << word.toStdString() << '"';
    return row;
}

WaylandWindow WaylandSession::panelWindow() {
    for (const WaylandWindow& w : windows())
        if (w.title == QLatin1String("Quillmar") && appPid() && w.pid == appPid()) return w;
    return {};
}

WaylandWindow WaylandSession::showPanel() {
    const QImage first = screenshot();
    const QPoint trayItem(first.width() - 12, first.height() - 12);
    WaylandWindow panel;
    // A click on a panel that is still on its way closes it again: each click is given the time a
    // busy machine takes to show the panel, and another comes only while none shows.
    const bool shown = waitUntil(
        [&] {
            if (!(panel = panelWindow()).title.isEmpty()) return true;
            click(trayItem);
            return waitUntil([&] { return !(panel = panelWindow()).title.isEmpty(); }, 10000);
        },
        40000);
    if (!shown) ADD_FAILURE() << "the panel did not open from the tray item";
    return shown ? panel : WaylandWindow();
}

QPoint WaylandSession::waitForTab(const WaylandWindow& panel, const QString& tab) {
    // Its name in the rail, where a click opens it; the open tab's name there is small light print
    // on a dark mark that does not read, but the header names that tab in large print, and a click
    // there keeps it open. Only the header's first line: the page below may show the word too.
    const QRect rail(panel.rect.topLeft(), QSize(kPanelRailWidth, panel.rect.height()));
    const QRect header(panel.rect.left() + kPanelRailWidth, panel.rect.top(),
                       panel.rect.width() - kPanelRailWidth, kPanelHeaderHeight);
    QPoint at;
    waitUntil(
        [&] {
            const QPoint open = waitForWord(header, tab, 0);
            at = open.isNull() ? waitForWord(rail, tab, 0) : open;
            return !at.isNull();
        },
        20000);
    return at;
}

WaylandWindow WaylandSession::openSettingsFromTrayMenu() {
    const QImage first = screenshot();
    const QPoint trayItem(first.width() - 12, first.height() - 12);
    WaylandWindow menu;
    const bool opened = waitUntil(
        [&] {
            click(trayItem, 3);
            return waitUntil(
                [&] {
                    for (const WaylandWindow& w : appWindows())
                        if (w.title != QStringLiteral("Quillmar island")) menu = w;
                    return menu.id != 0;
                },
                3000);
        },
        20000);
    if (!opened) {
        ADD_FAILURE() << "the tray item's menu did not open";
        return {};
    }
    const QPoint entry = waitForWord(menu.rect, QStringLiteral("Settings"));
    if (entry.isNull()) {
        ADD_FAILURE() << "the menu shows no Settings entry";
        return {};
    }
    click(entry);
    const WaylandWindow settings = waitForWindow(QStringLiteral("Quillmar Settings"));
    if (settings.id == 0) ADD_FAILURE() << "the settings window did not open";
    return settings;
}

WaylandWindow WaylandSession::openSettings() {
    const WaylandWindow settings = openSettingsFromTrayMenu();
    if (settings.id == 0) return {};
    sway({QStringLiteral("[con_id=%1]").arg(settings.id),
          QStringLiteral("floating enable, resize set 1280 690, move position 0 0")});
    m_settingsSearch = {};
    WaylandWindow placed;
    if (!waitUntil([&] {
            placed = waitForWindow(QStringLiteral("Quillmar Settings"), 1000);
            return placed.rect.left() == 0 && placed.rect.width() >= 1200;
        }))
        ADD_FAILURE() << "the settings did not take their place";
    return placed;
}

QRect WaylandSession::settingsPageColumn() {
    const QImage screen = screenshot();
    const QRect shown = waitForWindow(QStringLiteral("Quillmar Settings")).rect;
    return QRect(shown.left() + 352, shown.top(), shown.width() - 352, shown.height()) &
           QRect(0, 0, screen.width(), screen.height() - 26);
}

QString WaylandSession::readSettingsPage(const QString& name, const QString& word, const QString& ready) {
    const QImage screen = screenshot();
    // Found while the field still shows its placeholder: with a query in it, the list's own
    // heading reads "Search" above it.
    if (m_settingsSearch.isNull())
        m_settingsSearch = waitForWord(QRect(0, 0, 400, screen.height() - 26), QStringLiteral("Search"));
    if (m_settingsSearch.isNull()) return {};
    click(m_settingsSearch);
    keys({QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("-k"), QStringLiteral("a"),
          QStringLiteral("-m"), QStringLiteral("ctrl")});
    type(name);
    const QPoint found = waitForWord(QRect(0, 150, 400, screen.height() - 176), word);
    if (found.isNull()) return {};
    click(found);
    const QRect column = settingsPageColumn();
    // Read from the page's top once it shows: scrolled before, the page that was there would be.
    QString shown;
    waitUntil(
        [&] {
            shown = this->read(screenshot().copy(column)).simplified();
            return shown.contains(name, Qt::CaseInsensitive);
        },
        10000);
    QString read = shown;
    waitUntil(
        [&] {
            if (read.contains(ready)) return true;
            scroll(column.center(), 3);
            const QString now = this->read(screenshot().copy(column)).simplified();
            if (now != shown) read += QLatin1Char(' ') + now;
            shown = now;
            return read.contains(ready);
        },
        30000);
    return read;
}

WaylandWindow WaylandSession::openPanel() {
    const WaylandWindow panel = showPanel();
    if (panel.title.isEmpty()) return {};
    // At the output's right end, clear of the island at its top centre, which would hang over the
    // panel's header.
    const QPoint put(screenshot().width() - panel.rect.width() - 6, 0);
    sway({QStringLiteral("[con_id=%1]").arg(panel.id),
          QStringLiteral("floating enable, move position %1 %2").arg(put.x()).arg(put.y())});
    return waitForPanelAtRest([&](const QRect& r) { return r.topLeft() == put; });
}

WaylandWindow WaylandSession::waitForPanelAtRest(const std::function<bool(const QRect&)>& placed) {
    // The compositor gives it one place and size before and after a look at its pixels, and those
    // show its rail's tab names. Two equal pictures alone are not enough: a busy machine draws
    // the first frames of a panel slowly enough to look still.
    const QStringList tabs{QStringLiteral("Home"), QStringLiteral("Computer"), QStringLiteral("Clipboard"),
                           QStringLiteral("Tools")};
    WaylandWindow panel;
    const bool atRest = waitUntil(
        [&] {
            const WaylandWindow before = panelWindow();
            if (before.rect.width() < kPanelRailWidth || (placed && !placed(before.rect))) return false;
            const QRect rail(before.rect.topLeft(), QSize(kPanelRailWidth, before.rect.height()));
            bool painted = false;
            Ocr::read(screenshot(), rail, kOcrScale, {}, [&](const QString& text) {
                return painted =
                           std::ranges::any_of(tabs, [&](const QString& tab) { return text.contains(tab); });
            });
            panel = panelWindow();
            return painted && panel.rect == before.rect;
        },
        30000);
    if (!atRest) {
        ADD_FAILURE() << "the panel did not come to rest with its tabs: it shows at " << panel.rect.x() << ','
                      << panel.rect.y() << ' ' << panel.rect.width() << 'x' << panel.rect.height();
        return {};
    }
    return panel;
}

QImage WaylandSession::screenshot() {
    const QString file = m_dir.filePath(QStringLiteral("run/screen.png"));
    QFile::remove(file);
    run(QStringLiteral("grim"), {file});
    QImage image(file);
    if (image.isNull()) ADD_FAILURE() << "grim could not read the screen";
    return image.convertToFormat(QImage::Format_RGB32);
}

QString WaylandSession::read(const QImage& screen) {
    return Ocr::read(screen, screen.rect(), kOcrScale).simplified();
}

QPoint WaylandSession::findWord(const QRect& area, const QString& word, int scale) {
    // A word read with what follows it ("Settings…" as "Settings...") still counts.
    QPoint at;
    Ocr::read(screenshot(), area, scale, {QStringLiteral("tsv")},
              [&](const QString& tsv) { return !(at = Ocr::find(tsv, area, scale, word, true)).isNull(); });
    return at;
}

QPoint WaylandSession::waitForWord(const QRect& area, const QString& word, int timeoutMs, int scale) {
    // Found twice at one place: a window that was just moved may still show its old picture
    // for a frame, and a click there would land on something else.
    QPoint at;
    const bool found = waitUntil(
        [&] {
            const QPoint first = findWord(area, word, scale);
            if (first.isNull()) return false;
            at = findWord(area, word, scale);
            return !at.isNull() && (at - first).manhattanLength() <= 4;
        },
        timeoutMs);
    return found ? at : QPoint();
}

void WaylandSession::keep(const QImage& image, const QString& name) { keepPicture(image, name); }

bool WaylandSession::waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    return test::waitUntil(condition, timeoutMs);
}

bool WaylandSession::lendsVirtualKeyboard() const {
    const QString socket = m_env.value(QStringLiteral("XDG_RUNTIME_DIR")) + QLatin1Char('/') +
                           m_env.value(QStringLiteral("WAYLAND_DISPLAY"));
    return Platform::WaylandDesktop::readGlobals(socket.toUtf8())
        .contains(QStringLiteral("zwp_virtual_keyboard_manager_v1"));
}

}  // namespace quillmar::e2e
