#include "Features/Island/Services/IslandDownloads.h"

#include "Base/AssignIfChanged.h"
#include "Base/SerialQueue.h"
#include "Core/DefaultsRules.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <set>

namespace quillmar {

namespace {
[[maybe_unused]] const bool s_downloadsDeclared =
    DefaultsStore::declare(IslandDownloads::kEnabledKey, DefaultsRules::boolean());
}  // namespace

IslandDownloads::IslandDownloads(DefaultsStore& store, QString folder, std::function<QDateTime()> now,
                                 QObject* parent)
    : QObject(parent), m_store(store), m_folder(std::move(folder)), m_now(std::move(now)) {
    if (m_folder.isEmpty()) m_folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    m_isEnabledByUser = m_store.boolValue(kEnabledKey).value_or(false);
    m_scanWork = new QTimer(this);
    m_scanWork->setSingleShot(true);
    connect(m_scanWork, &QTimer::timeout, this, [this] {
        const quint64 generation = m_generation;
        const QString folder = m_folder;
        const QDateTime at = this->now();
        if (!m_queue)
            m_queue = std::make_unique<SerialQueue>(QStringLiteral("com.quillmar.island.downloads"));
        m_queue->async<IslandDownloadScan>([folder, at] { return IslandDownloadScan::scan(folder, at); },
                                           this,
                                           [this, generation](IslandDownloadScan scan) {
                                               if (generation == m_generation) apply(scan);
                                           });
    });
}

IslandDownloads::~IslandDownloads() = default;

void IslandDownloads::start() {
    m_isRequested = true;
    if (m_isEnabledByUser && !m_isRunning) beginWatching();
}

void IslandDownloads::enable() {
    m_store.set(kEnabledKey, true);
    if (!m_isEnabledByUser) {
        m_isEnabledByUser = true;
        Q_EMIT changed();
    }
    if (m_isRequested && !m_isRunning) beginWatching();
}

void IslandDownloads::beginWatching() {
    m_isRunning = true;
    m_source = std::make_unique<QFileSystemWatcher>();
    // Without folder events the service still scans at start and after each tick.
    m_source->addPath(m_folder);
    connect(m_source.get(), &QFileSystemWatcher::directoryChanged, this, [this] { scheduleScan(250); });
    scheduleScan(0);
}

void IslandDownloads::stop() {
    m_isRequested = false;
    if (!m_isRunning) return;
    m_isRunning = false;
    ++m_generation;  // a scan or measurement in flight is dropped
    m_source.reset();
    if (m_tick) m_tick->stop();
    m_scanWork->stop();
    m_partials.clear();
    m_lastSample.clear();
    m_lastRate.clear();
    if (!m_active.empty()) {
        m_active.clear();
        Q_EMIT changed();
    }
}

void IslandDownloads::scheduleScan(int delayMs) {
    // A waiting scan is replaced, so a burst of events makes one scan after the last.
    m_scanWork->start(delayMs);
}

void IslandDownloads::apply(const IslandDownloadScan& scan) {
    if (!m_isRunning) return;
    if (scan.denied) {
        if (assignIfChanged(m_access, Access::denied)) Q_EMIT changed();
        return;
    }
    bool changedAny = assignIfChanged(m_access, Access::granted);
    std::set<QString> stillThere;
    for (const auto& p : scan.partials) stillThere.insert(p.path);
    const QDateTime at = now();
    for (const auto& old : m_partials) {
        if (stillThere.count(old.path)) continue;
        // Vanished: finished when its final name is there now.
        const QString leaf = QFileInfo(old.path).fileName();
        if (auto final = IslandDownloadFiles::finalName(leaf)) {
            const QString path = m_folder + QLatin1Char('/') + *final;
            if (QFileInfo::exists(path)) {
                m_lastSample.erase(path);
                if (onFinish) onFinish(QUrl::fromLocalFile(path));
            }
        } else if (!scan.recent.empty() && scan.recent.front().added.msecsTo(at) < 10000) {
            // A temporary name: the newest item, when it just arrived, is the download.
            m_lastSample.erase(scan.recent.front().path);
            if (onFinish) onFinish(QUrl::fromLocalFile(scan.recent.front().path));
        }
    }
    m_partials = scan.partials;
    std::vector<Recent> recent;
    for (const auto& f : scan.recent) recent.push_back({QUrl::fromLocalFile(f.path), f.added});
    changedAny |= assignIfChanged(m_recent, recent);
    if (changedAny) Q_EMIT changed();
    publish();
    ensureTicking();
}

void IslandDownloads::publish() {
    const QDateTime at = now();
    std::vector<Active> list;
    for (const auto& p : m_partials) {
        Active a;
        a.id = p.path;
        a.name = p.name;
        a.bytes = p.bytes;
        a.total = p.total;
        if (p.total) a.fraction = std::min(double(p.bytes) / double(std::max<qint64>(*p.total, 1)), 1.0);
        a.rate = rate(p.path, p.bytes, at);
        list.push_back(a);
    }
    std::set<QString> ids;
    for (const auto& a : list) ids.insert(a.id);
    std::erase_if(m_lastSample, [&](const auto& e) { return !ids.count(e.first); });
    std::erase_if(m_lastRate, [&](const auto& e) { return !ids.count(e.first); });
    if (assignIfChanged(m_active, list)) Q_EMIT changed();
}

std::optional<double> IslandDownloads::rate(const QString& id, qint64 bytes, const QDateTime& at) {
    auto sample = m_lastSample.find(id);
    if (sample == m_lastSample.end()) {
        m_lastSample[id] = {bytes, at};
        return std::nullopt;
    }
    const double dt = sample->second.second.msecsTo(at) / 1000.0;
    if (dt < 0.9) {
        auto last = m_lastRate.find(id);
        return last == m_lastRate.end() ? std::nullopt : std::optional<double>(last->second);
    }
    const qint64 previous = sample->second.first;
    sample->second = {bytes, at};
    if (bytes < previous) return std::nullopt;
    double r = double(bytes - previous) / dt;
    if (auto last = m_lastRate.find(id); last != m_lastRate.end()) r = 0.6 * r + 0.4 * last->second;
    m_lastRate[id] = r;
    return r;
}

void IslandDownloads::ensureTicking() {
    if (!m_partials.empty()) {
        if (!m_tick) {
            m_tick = new QTimer(this);
            m_tick->setInterval(1000);
            m_tick->setTimerType(Qt::CoarseTimer);
            connect(m_tick, &QTimer::timeout, this, &IslandDownloads::measure);
        }
        if (!m_tick->isActive()) m_tick->start();
    } else if (m_tick) {
        m_tick->stop();
    }
}

void IslandDownloads::measure() {
    if (m_partials.empty()) {
        publish();
        ensureTicking();
        return;
    }
    std::vector<QString> paths;
    for (const auto& p : m_partials) paths.push_back(p.path);
    const quint64 generation = m_generation;
    if (!m_queue) m_queue = std::make_unique<SerialQueue>(QStringLiteral("com.quillmar.island.downloads"));
    using Measured = std::vector<IslandDownloadScan::Partial>;
    m_queue->async<Measured>(
        [paths] {
            Measured list;
            for (const QString& path : paths)
                if (auto p = IslandDownloadScan::measure(path)) list.push_back(*p);
            return list;
        },
        this,
        [this, generation, count = paths.size()](Measured measured) {
            if (generation != m_generation || !m_isRunning) return;
            const QDateTime at = now();
            std::erase_if(measured, [&](const auto& p) {
                return p.modified.secsTo(at) >= IslandDownloadScan::kFreshSeconds;
            });
            if (measured.size() < count) {
                // One has gone: the scan decides whether it finished. It must still
                // find the item among the known partials to announce it, so a vanished
                // one stays known until then.
                std::set<QString> found;
                for (const auto& p : measured) found.insert(p.path);
                for (const auto& old : m_partials)
                    if (!found.count(old.path) && !QFileInfo::exists(old.path)) measured.push_back(old);
                std::sort(measured.begin(), measured.end(),
                          [](const auto& a, const auto& b) { return a.path < b.path; });
                scheduleScan(0);
            }
            m_partials = std::move(measured);
            publish();
            ensureTicking();
        });
}

}  // namespace quillmar
