#include "App/CommandLine.h"

namespace quillmar::CommandLine {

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

std::optional<QString> answer(const QStringList& arguments, const QString& version) {
    for (const QString& argument : arguments) {
        // Everything after "--" belongs to no option of ours.
        if (argument == u"--") break;
        if (argument == u"--help" || argument == u"-h") return usage();
        if (argument == u"--version") return QStringLiteral("quillmar %1\n").arg(version);
    }
    return std::nullopt;
}

}  // namespace quillmar::CommandLine
