#include "support/PrivateX.h"

#include "support/QuillmarTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <regex.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar::test {
namespace {

QStringList arguments(const QString& size) {
    // -displayfd: the server chooses the number and writes it when it accepts connections.
    // -noreset: a server resets when its last client leaves and turns away whoever connects
    // meanwhile, such as a window manager started just after a tool that asked whether one runs.
    return {QStringLiteral("-displayfd"),
            QStringLiteral("1"),
            QStringLiteral("-screen"),
            QStringLiteral("0"),
            size,
            QStringLiteral("-nolisten"),
            QStringLiteral("tcp"),
            QStringLiteral("-noreset")};
}

/// Starts an X server that was told to write its display number to standard output.
QString startServer(QProcess& server, const QString& program, const QStringList& args) {
    server.start(program, args);
    QByteArray number;
    waitUntil(
        [&] {
            server.waitForReadyRead(50);
            number += server.readAllStandardOutput();
            return number.contains('\n') || server.state() == QProcess::NotRunning;
        },
        15000);
    number = number.trimmed();
    if (number.isEmpty() || server.state() != QProcess::Running) {
        server.kill();
        server.waitForFinished();
        return {};
    }
    return QLatin1Char(':') + QString::fromLatin1(number);
}

/// What `xdotool search` is asked here: windows with a title (an extended regular expression,
/// any case) and/or a process, perhaps only the viewable ones.
struct SearchCriteria {
    bool onlyVisible = false;
    std::optional<QByteArray> name;
    std::optional<quint32> pid;
};

std::optional<SearchCriteria> parseCriteria(const QStringList& args) {
    SearchCriteria c;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--onlyvisible")) {
            c.onlyVisible = true;
        } else if (a == QLatin1String("--name") && i + 1 < args.size()) {
            c.name = args[++i].toUtf8();
        } else if (a == QLatin1String("--pid") && i + 1 < args.size()) {
            bool ok = false;
            c.pid = args[++i].toUInt(&ok);
            if (!ok) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (!c.name && !c.pid) return std::nullopt;
    return c;
}

/// The same search as xdotool's, made in this process: the cases poll for windows many times a
/// second, and a tool started for each poll cost a fifth of a desktop case's processor time.
/// The order is xdotool's (a window's matching children, then each child's subtree in turn), as
/// callers take the first match. A window that goes away meanwhile just matches nothing.
/// Empty optional when the display can't be reached.
std::optional<QString> searchInProcess(const QString& display, const SearchCriteria& c) {
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> conn(
        xcb_connect(display.toLocal8Bit().constData(), nullptr), xcb_disconnect);
    if (!conn || xcb_connection_has_error(conn.get())) return std::nullopt;
    xcb_connection_t* x = conn.get();
    regex_t re{};
    if (c.name && regcomp(&re, c.name->constData(), REG_EXTENDED | REG_ICASE | REG_NOSUB) != 0)
        return std::nullopt;
    const std::unique_ptr<regex_t, void (*)(regex_t*)> freeRe(c.name ? &re : nullptr, regfree);

    auto internAtom = [&](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, quint16(strlen(name)), name), nullptr);
        const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return atom;
    };
    const xcb_atom_t pidAtom = c.pid ? internAtom("_NET_WM_PID") : xcb_atom_t(XCB_ATOM_NONE);
    const xcb_atom_t utf8 = c.name ? internAtom("UTF8_STRING") : xcb_atom_t(XCB_ATOM_NONE);
    const xcb_atom_t netName = c.name ? internAtom("_NET_WM_NAME") : xcb_atom_t(XCB_ATOM_NONE);
    const xcb_atom_t compoundText = c.name ? internAtom("COMPOUND_TEXT") : xcb_atom_t(XCB_ATOM_NONE);

    struct Node {
        std::vector<xcb_window_t> children;
        bool matches = false;
    };
    std::map<xcb_window_t, Node> nodes;
    std::vector<xcb_window_t> roots;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(x)); it.rem; xcb_screen_next(&it))
        roots.push_back(it.data->root);

    // One level of the tree at a time, every request of a level sent before any answer is read.
    std::vector<xcb_window_t> level = roots;
    while (!level.empty()) {
        std::vector<xcb_query_tree_cookie_t> trees;
        for (xcb_window_t w : level) trees.push_back(xcb_query_tree(x, w));
        std::vector<xcb_window_t> next;
        for (size_t i = 0; i < level.size(); ++i) {
            xcb_query_tree_reply_t* r = xcb_query_tree_reply(x, trees[i], nullptr);
            if (!r) continue;
            const xcb_window_t* kids = xcb_query_tree_children(r);
            Node& n = nodes[level[i]];
            n.children.assign(kids, kids + xcb_query_tree_children_length(r));
            next.insert(next.end(), n.children.begin(), n.children.end());
            free(r);
        }
        std::vector<xcb_get_window_attributes_cookie_t> attrs;
        std::vector<xcb_get_property_cookie_t> netNames, names, pids;
        for (xcb_window_t w : next) {
            attrs.push_back(xcb_get_window_attributes(x, w));
            if (c.name) {
                netNames.push_back(xcb_get_property(x, 0, w, netName, utf8, 0, 4096));
                names.push_back(
                    xcb_get_property(x, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096));
            }
            if (c.pid) pids.push_back(xcb_get_property(x, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1));
        }
        for (size_t i = 0; i < next.size(); ++i) {
            bool ok = true;
            xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(x, attrs[i], nullptr);
            if (!a || (c.onlyVisible && a->map_state != XCB_MAP_STATE_VIEWABLE)) ok = false;
            free(a);
            if (c.name) {
                // The title as xdotool reads it: WM_NAME, and a window without one matches
                // nothing (a window of ours with no title of its own has only the application's
                // name in _NET_WM_NAME). WM_NAME is UTF-8, Latin-1 (STRING) or compound text,
                // which is ASCII as it stands and otherwise the same title _NET_WM_NAME holds.
                xcb_get_property_reply_t* net = xcb_get_property_reply(x, netNames[i], nullptr);
                xcb_get_property_reply_t* r = xcb_get_property_reply(x, names[i], nullptr);
                const int length = r ? xcb_get_property_value_length(r) : 0;
                if (length == 0) ok = false;
                if (ok) {
                    const QByteArray raw(static_cast<const char*>(xcb_get_property_value(r)), length);
                    const bool ascii = std::all_of(raw.begin(), raw.end(), [](char b) { return b > 0x1b; });
                    QByteArray title = QString::fromLatin1(raw).toUtf8();
                    if (r->type == utf8)
                        title = raw;
                    else if (r->type == compoundText && !ascii && net && net->type == utf8)
                        title = QByteArray(static_cast<const char*>(xcb_get_property_value(net)),
                                           xcb_get_property_value_length(net));
                    ok = regexec(&re, title.constData(), 0, nullptr, 0) == 0;
                }
                free(net);
                free(r);
            }
            if (c.pid) {
                xcb_get_property_reply_t* r = xcb_get_property_reply(x, pids[i], nullptr);
                ok = ok && r && xcb_get_property_value_length(r) == 4 &&
                     *static_cast<const quint32*>(xcb_get_property_value(r)) == *c.pid;
                free(r);
            }
            nodes[next[i]].matches = ok;
        }
        level = std::move(next);
    }
    if (xcb_connection_has_error(x)) return std::nullopt;

    QString found;
    std::function<void(xcb_window_t)> walk = [&](xcb_window_t w) {
        const auto it = nodes.find(w);
        if (it == nodes.end()) return;
        for (xcb_window_t child : it->second.children)
            if (nodes[child].matches) found += QString::number(child) + QLatin1Char('\n');
        for (xcb_window_t child : it->second.children) walk(child);
    };
    for (xcb_window_t root : roots) walk(root);
    return found;
}

}  // namespace

QString startPrivateX(QProcess& xvfb, const QString& size) {
    return startServer(xvfb, QStringLiteral("Xvfb"), arguments(size));
}

PrivateDisplay::PrivateDisplay(const QString& size) : m_previous(qgetenv("DISPLAY")) {
    m_name = startPrivateX(m_server, size);
    if (!m_name.isEmpty()) qputenv("DISPLAY", m_name.toUtf8());
}

PrivateDisplay::~PrivateDisplay() {
    if (m_name.isEmpty()) return;
    if (m_previous.isNull())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", m_previous);
    m_server.terminate();
    if (!m_server.waitForFinished(test::scaled(3000))) m_server.kill(), m_server.waitForFinished();
}

bool PrivateDisplay::run(const QString& tool, const QStringList& args) const {
    QProcess p;
    p.setProcessEnvironment(displayEnvironment(m_name));
    p.start(tool, args);
    return p.waitForFinished(test::scaled(5000)) && p.exitStatus() == QProcess::NormalExit &&
           p.exitCode() == 0;
}

QString dummyXorgProgram() {
    return QStandardPaths::findExecutable(QStringLiteral("Xorg"), {QStringLiteral("/usr/lib/xorg")});
}

QString startDummyXorg(QProcess& xorg, const QString& folder) {
    const QString program = dummyXorgProgram();
    if (program.isEmpty()) return {};
    // Room for both outputs side by side; the driver offers sixteen outputs, the first connected.
    const QString config = folder + QStringLiteral("/xorg-dummy.conf");
    writeText(config, QStringLiteral(R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4096 2048
  EndSubSection
EndSection
)"));
    // An empty folder of extra configuration, so that none of the system's is read.
    const QString extra = folder + QStringLiteral("/xorg.conf.d");
    QDir().mkpath(extra);
    return startServer(xorg, program,
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-config"), config,
                        QStringLiteral("-configdir"), extra, QStringLiteral("-logfile"),
                        folder + QStringLiteral("/xorg.log"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-novtswitch"),
                        QStringLiteral("-sharevts"), QStringLiteral("-keeptty")});
}

QString startDetachedPrivateX(const QString& folder, qint64* pid, const QString& size) {
    const QString path = folder + QStringLiteral("/xvfb-display");
    QProcess xvfb;
    xvfb.setProgram(QStringLiteral("Xvfb"));
    xvfb.setArguments(arguments(size));
    xvfb.setStandardOutputFile(path);
    // Not this process's error output: a server left running would hold it open.
    xvfb.setStandardErrorFile(folder + QStringLiteral("/xvfb.log"));
    if (!xvfb.startDetached(pid) || *pid <= 0) return {};
    QByteArray number;
    waitUntil(
        [&] {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) number = file.readAll();
            return number.contains('\n') || processEnded(*pid);
        },
        15000);
    number = number.trimmed();
    if (number.isEmpty() || processEnded(*pid)) {
        ::kill(pid_t(*pid), SIGKILL);
        return {};
    }
    return QLatin1Char(':') + QString::fromLatin1(number);
}

QString openboxConfigWithoutKeys(const QString& folder) {
    QFile rc(QStringLiteral("/etc/xdg/openbox/rc.xml"));
    if (!rc.open(QIODevice::ReadOnly)) return {};
    QString xml = QString::fromUtf8(rc.readAll());
    xml.replace(QRegularExpression(QStringLiteral("<keyboard>.*</keyboard>"),
                                   QRegularExpression::DotMatchesEverythingOption),
                QStringLiteral("<keyboard><chainQuitKey>C-g</chainQuitKey></keyboard>"));
    QFile config(folder + QStringLiteral("/openbox-rc.xml"));
    if (!config.open(QIODevice::WriteOnly)) return {};
    config.write(xml.toUtf8());
    return config.fileName();
}

QProcessEnvironment displayEnvironment(const QString& display) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

QString missingTool(const QStringList& tools) {
    for (const QString& tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty()) return tool;
    return {};
}

QString runTool(const QProcessEnvironment& env, const QString& tool, const QStringList& args,
                const QByteArray& input, QByteArray* errors) {
    // Asked about no window, xwininfo waits for a click on one.
    const qsizetype id = args.indexOf(QStringLiteral("-id"));
    if (id >= 0 && (id + 1 >= args.size() || args[id + 1].isEmpty())) return {};
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(tool, args);
    if (!p.waitForStarted(test::scaled(10000))) return {};
    if (!input.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    // This process keeps serving its windows and clipboard meanwhile: the tool
    // may be reading from them.
    waitUntil([&] { return p.state() == QProcess::NotRunning; }, 15000);
    if (errors) *errors = p.readAllStandardError();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString searchWindows(const QProcessEnvironment& env, const QStringList& criteria) {
    const QString display = env.value(QStringLiteral("DISPLAY"));
    if (const std::optional<SearchCriteria> c = parseCriteria(criteria); c && !display.isEmpty())
        if (const std::optional<QString> found = searchInProcess(display, *c)) return *found;
    QString found;
    for (int walk = 0; walk < 5; ++walk) {
        QByteArray errors;
        found = runTool(env, QStringLiteral("xdotool"), QStringList{QStringLiteral("search")} + criteria, {},
                        &errors);
        if (!errors.contains("X Error")) break;
    }
    return found;
}

QString windowNamed(const QProcessEnvironment& env, const QString& title) {
    return searchWindows(env, {QStringLiteral("--name"), title}).section(QLatin1Char('\n'), 0, 0).trimmed();
}

bool startWindowManager(QProcess& wm, const QProcessEnvironment& env, const QString& folder, bool stockKeys) {
    const QString config =
        stockKeys ? QStringLiteral("/etc/xdg/openbox/rc.xml") : openboxConfigWithoutKeys(folder);
    if (stockKeys && !QFile::exists(config)) return false;
    if (config.isEmpty()) return false;
    wm.setProcessEnvironment(env);
    // On a heavily loaded machine the first start can take long or end early (it lost
    // the race for a fresh server): it gets one more try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        wm.start(QStringLiteral("openbox"),
                 {QStringLiteral("--sm-disable"), QStringLiteral("--config-file"), config});
        if (!wm.waitForStarted(test::scaled(5000))) return false;
        const bool managing = waitUntil(
            [&] {
                QProcess xprop;
                xprop.setProcessEnvironment(env);
                xprop.start(QStringLiteral("xprop"),
                            {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
                xprop.waitForFinished(test::scaled(5000));
                return wm.state() != QProcess::Running || xprop.readAllStandardOutput().contains("window id");
            },
            30000);
        if (managing && wm.state() == QProcess::Running) return true;
        wm.kill();
        wm.waitForFinished(test::scaled(3000));
    }
    return false;
}

QString startPrivateBus(QProcess& daemon, const QString& bareConfigFolder) {
    QStringList args{QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")};
    if (!bareConfigFolder.isEmpty()) {
        // The session bus's own rules without its service folders.
        const QString config = bareConfigFolder + QStringLiteral("/session-bus.conf");
        writeText(
            config,
            QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)"));
        args = {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")};
    }
    daemon.start(QStringLiteral("dbus-daemon"), args);
    if (!daemon.waitForStarted(test::scaled(5000))) return {};
    if (!waitUntil([&] { return daemon.canReadLine(); }, 5000)) return {};
    return QString::fromUtf8(daemon.readLine()).trimmed();
}

bool passesAsX11Child(const char* childVariable, const QString& filter, QByteArray& output) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    const bool ended = child.waitForFinished(scaled(60000));
    output = child.readAll();
    return ended && child.exitCode() == 0 && output.contains("[  PASSED  ] 1 test");
}

}  // namespace quillmar::test
