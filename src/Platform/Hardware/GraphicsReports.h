#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

/// Parsers of what the graphics drivers and tools report, apart from reading
/// it, so that any byte sequence is handled the same way in the application,
/// in tests and under the fuzzer.
namespace quillmar::Platform::GraphicsReports {

/// One open graphics client as its file's fdinfo describes it.
struct DrmClient {
    QByteArray pdev;                 ///< the device ("0000:00:02.0"); empty when not given
    uint64_t id = 0;                 ///< "drm-client-id": unique per device
    uint64_t engineNanoseconds = 0;  ///< busy time summed over its engines
    bool operator==(const DrmClient&) const = default;
};
/// A DRM file's /proc/<pid>/fdinfo/<fd>; none without "drm-client-id". Engine
/// times are the "drm-engine-<name>: <n> ns" lines ("drm-engine-capacity-" is a count).
std::optional<DrmClient> parseDrmFdinfo(const QByteArray& text);

/// One card in the vendor tool's CSV answer to
/// `--query-gpu=name,utilization.gpu,memory.used --format=csv,noheader,nounits`.
struct NvidiaCard {
    QString name;
    std::optional<double> busyPercent;
    std::optional<uint64_t> memoryUsedBytes;
    bool operator==(const NvidiaCard&) const = default;
};
/// The cards in order; a field the tool gives as "[N/A]" or garbled stays empty.
std::vector<NvidiaCard> parseNvidiaQuery(const QByteArray& csv);

}  // namespace quillmar::Platform::GraphicsReports
