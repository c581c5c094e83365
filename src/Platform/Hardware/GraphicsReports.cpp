#include "Platform/Hardware/GraphicsReports.h"

#include <QList>

#include <cmath>

namespace quillmar::Platform::GraphicsReports {

std::optional<DrmClient> parseDrmFdinfo(const QByteArray& text) {
    DrmClient client;
    bool identified = false;
    for (const QByteArray& line : text.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray key = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (key == "drm-client-id") {
            bool ok = false;
            client.id = value.toULongLong(&ok);
            identified = ok;
        } else if (key == "drm-pdev") {
            client.pdev = value;
        } else if (key.startsWith("drm-engine-") && !key.startsWith("drm-engine-capacity-")) {
            const QList<QByteArray> parts = value.split(' ');
            if (parts.size() != 2 || parts[1] != "ns") continue;
            bool ok = false;
            const uint64_t ns = parts[0].toULongLong(&ok);
            // Saturating: a corrupt line must not wrap the total round.
            if (ok)
                client.engineNanoseconds =
                    ns > UINT64_MAX - client.engineNanoseconds ? UINT64_MAX : client.engineNanoseconds + ns;
        }
    }
    if (!identified) return std::nullopt;
    return client;
}

std::vector<NvidiaCard> parseNvidiaQuery(const QByteArray& csv) {
    std::vector<NvidiaCard> cards;
    for (const QByteArray& line : csv.split('\n')) {
        // The name may hold commas of its own: the two numbers are the last fields.
        QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() < 3) continue;
        const QByteArray memory = fields.takeLast().trimmed();
        const QByteArray busy = fields.takeLast().trimmed();
        NvidiaCard card;
        card.name = QString::fromUtf8(fields.join(',').trimmed());
        if (card.name.isEmpty()) continue;
        bool ok = false;
        const double percent = busy.toDouble(&ok);
        if (ok && std::isfinite(percent)) card.busyPercent = percent;
        const double mebibytes = memory.toDouble(&ok);
        if (ok && mebibytes >= 0 && mebibytes < 1e12)
            card.memoryUsedBytes = uint64_t(mebibytes * 1024 * 1024);
        cards.push_back(card);
    }
    return cards;
}

}  // namespace quillmar::Platform::GraphicsReports
