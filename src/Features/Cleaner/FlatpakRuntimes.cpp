#include "Features/Cleaner/FlatpakRuntimes.h"

#include "Base/Shell.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>

#include <cmath>

namespace quillmar {
namespace FlatpakRuntimes {

namespace {

constexpr double kListTimeout = 60;
constexpr double kRemoveTimeout = 900;

/// This process's environment in the plain locale, so Flatpak's words and figures read as parsed.
Shell::Environment plainEnvironment() {
    Shell::Environment env;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys()) env.insert(key, system.value(key));
    env.remove(QStringLiteral("LANGUAGE"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

QStringList lines(const QString& text) { return text.split(u'\n', Qt::SkipEmptyParts); }

/// "org.gnome.Platform/x86_64/46" -> {id, arch, branch}.
QStringList parts(const QString& ref) { return ref.split(u'/'); }

/// Flatpak's name for this machine's architecture.
QString hostArch() {
    const QString cpu = QSysInfo::currentCpuArchitecture();
    if (cpu == u"arm64") return QStringLiteral("aarch64");
    if (cpu == u"arm") return QStringLiteral("arm");
    return cpu;
}

}  // namespace

QString scope(Installation installation) {
    return installation == Installation::user ? QStringLiteral("--user") : QStringLiteral("--system");
}

std::optional<qint64> parseSize(QString text) {
    // GLib puts a no-break space between the figure and its unit.
    text.replace(QChar(0x00A0), u' ').replace(QChar(0x202F), u' ');
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d+(?:[.,]\\d+)?)\\s*(bytes?|kB|MB|GB|TB|PB|KiB|MiB|GiB|TiB)\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    bool ok = false;
    const double figure = m.captured(1).replace(u',', u'.').toDouble(&ok);
    if (!ok) return std::nullopt;
    static const QStringList decimal{QStringLiteral("kB"), QStringLiteral("MB"), QStringLiteral("GB"),
                                     QStringLiteral("TB"), QStringLiteral("PB")};
    static const QStringList binary{QStringLiteral("KiB"), QStringLiteral("MiB"), QStringLiteral("GiB"),
                                    QStringLiteral("TiB")};
    const QString unit = m.captured(2);
    double bytes = figure;
    if (const qsizetype i = decimal.indexOf(unit); i >= 0) bytes = figure * std::pow(1000.0, double(i + 1));
    if (const qsizetype i = binary.indexOf(unit); i >= 0) bytes = figure * std::pow(1024.0, double(i + 1));
    return qint64(std::llround(bytes));
}

std::vector<Runtime> parseList(const QStringList& lines) {
    std::vector<Runtime> out;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // Tab-separated when the output is not a terminal; the ref itself never holds a space.
        const qsizetype cut = line.indexOf(QRegularExpression(QStringLiteral("\\s")));
        if (cut < 0) continue;
        const QString ref = line.left(cut);
        const auto size = parseSize(line.mid(cut));
        if (parts(ref).size() != 3 || !size) continue;
        out.push_back({ref, *size});
    }
    return out;
}

std::vector<Runtime> parseUnused(const QStringList& lines, const std::vector<Runtime>& installed) {
    static const QRegularExpression row(QStringLiteral("^\\s*\\d+\\.\\s+(\\S.*)$"));
    std::vector<Runtime> out;
    QSet<QString> taken;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = row.match(line);
        if (!m.hasMatch()) continue;
        const QStringList cells =
            m.captured(1).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (cells.size() < 2) continue;
        std::vector<const Runtime*> matches;
        for (const Runtime& r : installed) {
            const QStringList p = parts(r.ref);
            if (p[0] == cells[0] && cells.mid(1).contains(p[2]) && !taken.contains(r.ref))
                matches.push_back(&r);
        }
        // An architecture column appears only when the rows differ in it.
        if (matches.size() > 1) {
            std::vector<const Runtime*> sameArch;
            for (const Runtime* r : matches)
                if (cells.mid(1).contains(parts(r->ref)[1])) sameArch.push_back(r);
            if (sameArch.empty())
                for (const Runtime* r : matches)
                    if (parts(r->ref)[1] == hostArch()) sameArch.push_back(r);
            matches = sameArch;
        }
        if (matches.size() != 1) continue;  // no installed runtime, or no way to tell which one
        taken.insert(matches.front()->ref);
        out.push_back(*matches.front());
    }
    return out;
}

std::optional<std::vector<Runtime>> installed(const QString& program, Installation installation) {
    const Shell::Result r = Shell::runBlocking(program,
                                               {QStringLiteral("list"), QStringLiteral("--runtime"),
                                                scope(installation), QStringLiteral("--columns=ref,size")},
                                               plainEnvironment(), kListTimeout);
    if (!r.succeeded()) return std::nullopt;
    return parseList(lines(r.output));
}

Listing unused(const QString& program, Installation installation) {
    Listing listing;
    const auto all = installed(program, installation);
    if (!all) {
        listing.problem = QStringLiteral("Flatpak didn't answer, so its unused runtimes can't be listed.");
        return listing;
    }
    if (all->empty()) return listing;
    // Flatpak shows what it would remove and asks; the answer is no, so nothing changes.
    const auto shown = Shell::runLines(
        program, {QStringLiteral("uninstall"), QStringLiteral("--unused"), scope(installation)},
        plainEnvironment(), {QStringLiteral("n")}, kListTimeout,
        [](const QString&, const Shell::LineSend&) { return false; });
    if (!shown) {
        listing.problem = QStringLiteral("Flatpak didn't answer, so its unused runtimes can't be listed.");
        return listing;
    }
    listing.unused = parseUnused(*shown, *all);
    return listing;
}

QStringList removeArguments(Installation installation) {
    return {QStringLiteral("uninstall"), QStringLiteral("--unused"), scope(installation),
            QStringLiteral("-y"), QStringLiteral("--noninteractive")};
}

Removal removeUnused(const QString& program, Installation installation, const std::vector<Runtime>& listed) {
    Removal removal;
    const Shell::Result r =
        Shell::runBlocking(program, removeArguments(installation), plainEnvironment(), kRemoveTimeout);
    if (!r.succeeded()) {
        const QStringList said = lines(r.error.trimmed());
        removal.problem = r.timedOut       ? QStringLiteral("Flatpak didn't finish in time.")
                          : said.isEmpty() ? QStringLiteral("Flatpak stopped with status %1.").arg(r.status)
                                           : said.last().trimmed();
    }
    // Counted either way: a run that failed half-way may still have removed some.
    if (const auto after = installed(program, installation)) removal.freed = removedSize(listed, *after);
    return removal;
}

QString command(Installation installation) {
    return QStringLiteral("flatpak uninstall --unused ") + scope(installation);
}

QString names(const std::vector<Runtime>& runtimes) {
    QStringList shown;
    for (size_t i = 0; i < runtimes.size() && i < 2; ++i) {
        const QStringList p = parts(runtimes[i].ref);
        shown << p[0] + u' ' + p[2];
    }
    QString text = shown.join(QStringLiteral(", "));
    if (runtimes.size() > 2) text += QStringLiteral(" and %1 more").arg(runtimes.size() - 2);
    return text;
}

qint64 removedSize(const std::vector<Runtime>& before, const std::vector<Runtime>& after) {
    QSet<QString> left;
    for (const Runtime& r : after) left.insert(r.ref);
    qint64 sum = 0;
    for (const Runtime& r : before)
        if (!left.contains(r.ref)) sum += r.size;
    return sum;
}

}  // namespace FlatpakRuntimes
}  // namespace quillmar
