#include "Features/Ports/PortsStore.h"

#include <cstring>

#include <algorithm>
#include <map>
#include <set>

// The parsers of PortsStore, apart from its machinery, so that they build on
// their own (the fuzz targets use them as they are).
namespace quillmar {

QString PortsStore::Listener::id() const { return QStringLiteral("%1-%2-%3").arg(pid).arg(proto).arg(port); }

bool PortsStore::Listener::isPublic() const {
    static const QStringList wildcards = {QStringLiteral("*"), QStringLiteral("0.0.0.0"),
                                          QStringLiteral("[::]"), QStringLiteral("::")};
    const QStringList& bound = addresses.isEmpty() ? QStringList{address} : addresses;
    return std::any_of(bound.begin(), bound.end(), [](const QString& a) { return wildcards.contains(a); });
}

std::optional<QUrl> PortsStore::Listener::localURL() const {
    if (proto != u"TCP") return std::nullopt;
    QString host = address;
    if (address == u"*") {
        host = QStringLiteral("localhost");
    } else if (address == u"0.0.0.0") {
        host = QStringLiteral("127.0.0.1");
    } else if (address == u"[::]" || address == u"::") {
        host = QStringLiteral("[::1]");
    }
    QUrl url(QStringLiteral("http://%1:%2").arg(host).arg(port), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return url;
}

QString PortsStore::unescapedCommand(const QString& field) {
    // The tool doubles a backslash, writes a few controls by letter ("\\n") and other unprintable
    // bytes as "\\xNN"; the bytes together are UTF-8 again.
    QByteArray bytes;
    const QByteArray in = field.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c != '\\' || i + 1 >= in.size()) {
            bytes += c;
            continue;
        }
        const char next = in[i + 1];
        const char* letters = "\\bfnrt";
        const char* values = "\\\b\f\n\r\t";
        if (const char* at = std::strchr(letters, next); at && next != '\0') {
            bytes += values[at - letters];
            ++i;
            continue;
        }
        bool ok = false;
        const int value = next == 'x' && i + 3 < in.size() ? in.mid(i + 2, 2).toInt(&ok, 16) : 0;
        if (ok) {
            bytes += char(value);
            i += 3;
            continue;
        }
        bytes += c;
    }
    return QString::fromUtf8(bytes);
}

std::vector<PortsStore::Listener> PortsStore::parse(const QString& output) {
    std::vector<Listener> result;
    std::map<QString, size_t> positions;
    int32_t pid = 0;
    QString command, user, proto = QStringLiteral("TCP");
    const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QChar tag = line.front();
        const QString value = line.mid(1);
        if (tag == u'p') {
            bool ok = false;
            pid = value.toInt(&ok);
            if (!ok) pid = 0;
            proto = QStringLiteral("TCP");
        } else if (tag == u'c') {
            command = unescapedCommand(value);
        } else if (tag == u'L') {
            user = value;
        } else if (tag == u'P') {
            proto = value.toUpper();
        } else if (tag == u'n') {
            if (value.contains(u"->")) continue;
            const int colon = value.lastIndexOf(u':');
            if (colon < 0) continue;
            const QString portText = value.mid(colon + 1);
            bool ok = false;
            const int port = portText.toInt(&ok);
            if (portText.isEmpty() || !ok ||
                !std::all_of(portText.begin(), portText.end(), [](QChar c) { return c.isDigit(); })) {
                continue;
            }
            const QString address = value.left(colon);
            const QString key = QStringLiteral("%1-%2-%3").arg(pid).arg(proto).arg(port);
            auto it = positions.find(key);
            if (it == positions.end()) {
                Listener l;
                l.pid = pid;
                l.command = command;
                l.port = port;
                l.address = address;
                l.user = user;
                l.proto = proto;
                l.addresses = {address};
                positions[key] = result.size();
                result.push_back(std::move(l));
            } else if (!result[it->second].addresses.contains(address)) {
                result[it->second].addresses << address;
            }
        }
    }
    std::stable_sort(result.begin(), result.end(), [](const Listener& a, const Listener& b) {
        if (a.port != b.port) return a.port < b.port;
        return QString::compare(a.command, b.command, Qt::CaseSensitive) < 0;
    });
    return result;
}

int PortsStore::hiddenListeners(const std::vector<Listener>& listed,
                                const std::vector<Platform::ListeningSocket>& sockets, uint32_t ownUid,
                                bool includeUDP) {
    std::set<std::pair<QString, int>> shown, hidden;
    for (const Listener& l : listed) shown.emplace(l.proto, l.port);
    for (const Platform::ListeningSocket& socket : sockets) {
        // Own sockets missing from the listing opened after the tool looked; not hidden.
        if (socket.uid == ownUid || (socket.proto == u"UDP" && !includeUDP)) continue;
        if (!shown.count({socket.proto, socket.port})) hidden.emplace(socket.proto, socket.port);
    }
    return int(hidden.size());
}

int PortsStore::unownedListeners(const std::vector<Listener>& listed,
                                 const std::vector<Platform::ListeningSocket>& before,
                                 const std::vector<Platform::ListeningSocket>& after, uint32_t ownUid,
                                 bool includeUDP) {
    std::set<std::pair<QString, int>> shown, earlier, unowned;
    for (const Listener& l : listed) shown.emplace(l.proto, l.port);
    const auto own = [&](const Platform::ListeningSocket& socket) {
        return socket.uid == ownUid && (socket.proto != u"UDP" || includeUDP);
    };
    for (const Platform::ListeningSocket& socket : before)
        if (own(socket)) earlier.emplace(socket.proto, socket.port);
    for (const Platform::ListeningSocket& socket : after) {
        if (!own(socket)) continue;
        const std::pair<QString, int> key{socket.proto, socket.port};
        if (earlier.count(key) && !shown.count(key)) unowned.insert(key);
    }
    return int(unowned.size());
}

}  // namespace quillmar
