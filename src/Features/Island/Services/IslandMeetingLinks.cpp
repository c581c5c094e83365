#include "Features/Island/Services/IslandMeetingLinks.h"

#include <QRegularExpression>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace quillmar::IslandMeetingLinks {
namespace {

/// The host is `domain` itself or a name under it ("us02web.zoom.us" under
/// "zoom.us"), so "notzoom.us" or "zoom.us.example.com" never count.
bool isOrUnder(const QString& host, const QString& domain) {
    return host == domain || host.endsWith(u'.' + domain);
}
bool under(const QString& host, const QString& domain) { return host.endsWith(u'.' + domain); }

bool startsWithAny(const QString& path, std::initializer_list<const char*> prefixes) {
    for (const char* p : prefixes)
        if (path.startsWith(QLatin1String(p))) return true;
    return false;
}

struct Service {
    QString name;
    std::function<bool(const QString& host, const QString& path)> matches;
};

const std::vector<Service>& services() {
    static const std::vector<Service> table{
        {u"Zoom"_s,
         [](const QString& h, const QString& p) {
             return (isOrUnder(h, u"zoom.us"_s) || isOrUnder(h, u"zoomgov.com"_s)) &&
                    startsWithAny(p, {"/j/", "/my/", "/w/", "/s/", "/wc/"});
         }},
        {u"Google Meet"_s,
         [](const QString& h, const QString& p) { return h == u"meet.google.com"_s && p.size() > 4; }},
        {u"Teams"_s,
         [](const QString& h, const QString& p) {
             if (h == u"teams.microsoft.com"_s) return startsWithAny(p, {"/l/meetup-join", "/meet"});
             return h == u"teams.live.com"_s && p.startsWith(u"/meet"_s);
         }},
        {u"Webex"_s,
         [](const QString& h, const QString& p) {
             return under(h, u"webex.com"_s) &&
                    (p.contains(u"/meet"_s) || p.contains(u"/j.php"_s) || p.contains(u"/join"_s));
         }},
        {u"FaceTime"_s,
         [](const QString& h, const QString& p) {
             return h == u"facetime.apple.com"_s && p.startsWith(u"/join"_s);
         }},
        {u"Whereby"_s,
         [](const QString& h, const QString& p) { return h == u"whereby.com"_s && p.size() > 1; }},
        {u"Jitsi"_s,
         [](const QString& h, const QString& p) { return h == u"meet.jit.si"_s && p.size() > 1; }},
        {u"Chime"_s, [](const QString& h, const QString& p) { return h == u"chime.aws"_s && p.size() > 1; }},
        {u"Slack"_s, [](const QString& h,
                        const QString& p) { return h == u"app.slack.com"_s && p.startsWith(u"/huddle"_s); }},
        {u"GoTo"_s,
         [](const QString& h, const QString& p) {
             return (h == u"meet.goto.com"_s || isOrUnder(h, u"gotomeeting.com"_s) ||
                     h == u"gotomeet.me"_s) &&
                    p.size() > 1;
         }},
        {u"Around"_s,
         [](const QString& h, const QString& p) { return isOrUnder(h, u"around.co"_s) && p.size() > 1; }},
    };
    return table;
}

}  // namespace

std::optional<Match> find(const QStringList& texts) {
    // Links as a reader sees them: with a scheme, or starting with "www.".
    static const QRegularExpression link(uR"((?:[A-Za-z][A-Za-z0-9+.\-]*://|www\.)[^\s<>"'`]+)"_s);
    for (const QString& text : texts) {
        if (text.isEmpty()) continue;
        auto it = link.globalMatch(text);
        while (it.hasNext()) {
            QString found = it.next().captured(0);
            // Sentence punctuation after a link is not part of it.
            while (!found.isEmpty() && QStringLiteral(".,;:!?)]}").contains(found.back())) found.chop(1);
            const QUrl url =
                found.startsWith(u"www."_s, Qt::CaseInsensitive) ? QUrl(u"http://"_s + found) : QUrl(found);
            if (!url.isValid()) continue;
            const QString scheme = url.scheme().toLower();
            if (scheme != u"https"_s && scheme != u"http"_s) continue;
            QString host = url.host().toLower();
            if (host.isEmpty()) continue;
            if (host.startsWith(u"www."_s)) host = host.mid(4);
            const QString path = url.path().isEmpty() ? u"/"_s : url.path();
            for (const Service& service : services())
                if (service.matches(host, path)) return Match{url, service.name};
        }
    }
    return std::nullopt;
}

}  // namespace quillmar::IslandMeetingLinks
