#include "App/CommandLine.h"

#include <QString>

#include <algorithm>
#include <array>

namespace quillmar::CommandLine {
namespace {

// What the toolkit reads itself (and strips) when the application object is made. It takes
// them with one dash or two.
constexpr std::array<QLatin1String, 6> kToolkitFlags{QLatin1String("reverse"), QLatin1String("widgetcount"),
                                                     QLatin1String("nograb"),  QLatin1String("dograb"),
                                                     QLatin1String("sync"),    QLatin1String("testability")};
// These take the next argument as their value.
constexpr std::array<QLatin1String, 16> kToolkitOptions{QLatin1String("platform"),
                                                        QLatin1String("platformpluginpath"),
                                                        QLatin1String("platformtheme"),
                                                        QLatin1String("plugin"),
                                                        QLatin1String("qwindowgeometry"),
                                                        QLatin1String("geometry"),
                                                        QLatin1String("qwindowtitle"),
                                                        QLatin1String("title"),
                                                        QLatin1String("qwindowicon"),
                                                        QLatin1String("icon"),
                                                        QLatin1String("session"),
                                                        QLatin1String("display"),
                                                        QLatin1String("name"),
                                                        QLatin1String("visual"),
                                                        QLatin1String("style"),
                                                        QLatin1String("stylesheet")};
// And these also come as one argument, "-name=value".
constexpr std::array<QLatin1String, 3> kToolkitJoined{QLatin1String("style="), QLatin1String("stylesheet="),
                                                      QLatin1String("qmljsdebugger=")};

template <size_t N>
bool listed(const std::array<QLatin1String, N>& names, QStringView name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

Answer mistaken(const QString& what) {
    return {QStringLiteral("quillmar: %1\nTry 'quillmar --help' for more information.\n").arg(what),
            kUsageError};
}

}  // namespace

QString usage() {
    return QStringLiteral(
        "Usage: quillmar [options]\n"
        "\n"
        "Starts Quillmar in the menu bar (or the desktop's tray). Started while it runs, it\n"
        "opens the running one's panel.\n"
        "\n"
        "Options:\n"
        "  --simulated           run on a simulated demo machine instead of this computer\n"
        "  --check-for-updates   look for a newer version once it has started\n"
        "  -h, --help            print this help and quit\n"
        "  --version             print the version and quit\n"
        "\n"
        "The toolkit's own options (such as -platform) are passed on to it.\n");
}

std::optional<Answer> answer(const QStringList& arguments, const QString& version) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == u"--") {
            // What follows is no option, and the application takes no other arguments.
            if (i + 1 < arguments.size())
                return mistaken(QStringLiteral("unexpected argument '%1'").arg(arguments[i + 1]));
            break;
        }
        if (argument == u"--help" || argument == u"-h") return Answer{usage(), 0};
        if (argument == u"--version") return Answer{QStringLiteral("quillmar %1\n").arg(version), 0};
        if (argument == u"--simulated" || argument == u"--check-for-updates") continue;
        if (!argument.startsWith(u'-') || argument == u"-")
            return mistaken(QStringLiteral("unexpected argument '%1'").arg(argument));
        const QStringView name = QStringView(argument).mid(argument.startsWith(u"--") ? 2 : 1);
        if (listed(kToolkitFlags, name)) continue;
        if (std::any_of(kToolkitJoined.begin(), kToolkitJoined.end(),
                        [&](QLatin1String joined) { return name.startsWith(joined); }))
            continue;
        if (listed(kToolkitOptions, name)) {
            if (++i >= arguments.size())
                return mistaken(QStringLiteral("option '%1' needs a value").arg(argument));
            continue;
        }
        return mistaken(QStringLiteral("unknown option '%1'").arg(argument));
    }
    return std::nullopt;
}

}  // namespace quillmar::CommandLine
