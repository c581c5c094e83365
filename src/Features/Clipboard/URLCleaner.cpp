#include "Features/Clipboard/URLCleaner.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUrl>

namespace quillmar::URLCleaner {
namespace {

struct Tables {
    QSet<QString> names;
    QStringList prefixes;
    QHash<QString, QSet<QString>> perSite;
    QString shopLabel;
};

const Tables& tables() {
    static const Tables t = [] {
        Tables t;
        for (const char* name :
             {"fbclid",      "gclid",      "gclsrc",      "dclid",         "gbraid",    "wbraid",
              "msclkid",     "yclid",      "twclid",      "ttclid",        "li_fat_id", "igshid",
              "igsh",        "mc_cid",     "mc_eid",      "mkt_tok",       "_hsenc",    "_hsmi",
              "__hssc",      "__hstc",     "__hsfp",      "hsctatracking", "vero_id",   "vero_conv",
              "oly_anon_id", "oly_enc_id", "rb_clickid",  "s_cid",         "ncid",      "spm",
              "scm",         "trk",        "trkcampaign", "wickedid",      "epik",      "ref_src",
              "ref_url",     "cmpid",      "sc_cid",      "srsltid",       "_ga",       "_gl",
              "si",          "share_id",   "mibextid",    "rdt",           "ss_source", "ss_campaign_id"})
            t.names.insert(QString::fromLatin1(name));
        t.prefixes = {QStringLiteral("utm_"),   QStringLiteral("pk_"),     QStringLiteral("mtm_"),
                      QStringLiteral("piwik_"), QStringLiteral("matomo_"), QStringLiteral("hsa_"),
                      QStringLiteral("ns_")};
        // Sites whose share links carry their own tracking names.
        t.perSite = {
            {QStringLiteral("youtube.com"),
             {QStringLiteral("feature"), QStringLiteral("pp"), QStringLiteral("ab_channel")}},
            {QStringLiteral("youtu.be"), {QStringLiteral("feature"), QStringLiteral("pp")}},
            {QStringLiteral("open.spotify.com"), {QStringLiteral("context"), QStringLiteral("nd")}},
            {QStringLiteral("x.com"), {QStringLiteral("s"), QStringLiteral("t")}},
            {QStringLiteral("twitter.com"), {QStringLiteral("s"), QStringLiteral("t")}},
        };
        t.shopLabel = QStringLiteral("amazon.");
        return t;
    }();
    return t;
}

bool isTracking(const QString& lowerName, const QSet<QString>& extras) {
    const Tables& t = tables();
    if (extras.contains(lowerName) || t.names.contains(lowerName)) return true;
    for (const QString& prefix : t.prefixes)
        if (lowerName.startsWith(prefix)) return true;
    return false;
}

}  // namespace

bool isSingleLink(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return false;
    for (const QChar c : trimmed)
        if (c.isSpace()) return false;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    return !url.host().isEmpty();
}

std::optional<QString> clean(const QString& text) {
    const QString trimmed = text.trimmed();
    if (!isSingleLink(trimmed)) return std::nullopt;

    // Work on the text as written, so every part that is not cleaned keeps its
    // exact spelling and percent-encoding: scheme://authority path ?query #fragment.
    const qsizetype authorityStart = trimmed.indexOf(QLatin1String("://"));
    if (authorityStart < 0) return std::nullopt;
    qsizetype fragmentStart = trimmed.indexOf(QLatin1Char('#'));
    if (fragmentStart < 0) fragmentStart = trimmed.size();
    qsizetype queryStart = trimmed.indexOf(QLatin1Char('?'));
    if (queryStart < 0 || queryStart > fragmentStart) queryStart = -1;
    const qsizetype pathEnd = queryStart >= 0 ? queryStart : fragmentStart;
    qsizetype pathStart = trimmed.indexOf(QLatin1Char('/'), authorityStart + 3);
    if (pathStart < 0 || pathStart > pathEnd) pathStart = pathEnd;

    const QString head = trimmed.left(pathStart);
    QString path = trimmed.mid(pathStart, pathEnd - pathStart);
    std::optional<QString> query;
    if (queryStart >= 0) query = trimmed.mid(queryStart + 1, fragmentStart - queryStart - 1);
    const QString fragment = trimmed.mid(fragmentStart);

    const QString fullHost = QUrl(trimmed, QUrl::StrictMode).host(QUrl::FullyEncoded).toLower();
    QString host = fullHost;
    if (host.startsWith(QLatin1String("www."))) host = host.mid(4);
    const Tables& t = tables();
    QSet<QString> extras = t.perSite.value(host);
    if (!t.perSite.contains(host) && host.startsWith(QLatin1String("m.")))
        extras = t.perSite.value(host.mid(2));

    if (query) {
        const QStringList items = query->split(QLatin1Char('&'));
        QStringList kept;
        for (const QString& item : items) {
            const QString name = item.section(QLatin1Char('='), 0, 0);
            if (!isTracking(name.toLower(), extras)) kept.append(item);
        }
        if (kept.size() != items.size()) {
            if (kept.isEmpty())
                query.reset();
            else
                query = kept.join(QLatin1Char('&'));
        }
    }

    if (fullHost.contains(t.shopLabel)) {
        const qsizetype ref = path.indexOf(QLatin1String("/ref="));
        if (ref >= 0) path.truncate(ref);
    }

    QString out = head + path;
    if (query) out += QLatin1Char('?') + *query;
    return out + fragment;
}

}  // namespace quillmar::URLCleaner
