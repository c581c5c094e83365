#include "Features/Input/System/PointerAcceleration.h"

#include "Base/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Core/StoreNotice.h"
#include "Core/VariantNumbers.h"
#include "Features/Input/Logic/InputBasics.h"
#include "Platform/Input/InputHardware.h"
#include "Platform/Platform.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTextStream>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace AccelerationWork {
namespace {

/// What the user calls the journal when told it was set aside or cannot be written.
const QString kStoreName = u"record of changed pointer settings"_s;
const QString kTypeKey = u"HIDPointerAccelerationType"_s;
const QString kTrackpad = u"HIDTrackpadAcceleration"_s;

Platform::PointerDevices& devices() { return *Platform::services().pointerDevices; }

using VariantNumbers::isNumber;

std::optional<int64_t> numberProperty(uint64_t service, const QString& key) {
    const QVariant v = devices().property(service, key);
    return isNumber(v) ? std::optional<int64_t>(v.toLongLong()) : std::nullopt;
}

/// The property that holds a service's acceleration.
QString accelerationKey(uint64_t service) {
    const QVariant type = devices().property(service, kTypeKey);
    return type.typeId() == QMetaType::QString ? type.toString() : kMouseKey;
}

/// `entry` holding `value` as the value to put back.
Entry entryFor(Entry entry, const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) {
        entry.kind = u"bool"_s;
        entry.value = value.toBool() ? 1 : 0;
    } else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        entry.kind = u"double"_s;
        entry.value = value.toDouble();
    } else {
        entry.kind = u"int"_s;
        entry.value = double(value.toLongLong());
    }
    return entry;
}

/// Whether `value` of `key` is what a pass makes it.
bool isLinear(const QString& key, const QVariant& value) {
    if (key == kLinearKey)
        return value.typeId() == QMetaType::Bool ? value.toBool() : value.toLongLong() == 1;
    return isNumber(value) && value.toLongLong() == -1;
}

}  // namespace

int64_t bootTime() {
    QFile stat(u"/proc/stat"_s);
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : stat.readAll().split('\n'))
        if (line.startsWith("btime ")) return line.mid(6).trimmed().toLongLong();
    return 0;
}

QString journalPath() {
    const QString folder = AppPaths::applicationSupport();
    AtomicFile::makePrivateDirectory(folder);
    return folder + u"/pointer-acceleration.json"_s;
}

Journal loadJournal() {
    const QString path = journalPath();
    const int64_t now = bootTime();
    QFile file(path);
    if (!file.exists()) return {now, {}};
    std::optional<Journal> journal;
    if (file.open(QIODevice::ReadOnly) && file.size() <= (qint64(1) << 20)) journal = decode(file.readAll());
    file.close();
    if (!journal) {
        // Kept aside rather than deleted: the values it held may still be wanted.
        const QString aside =
            path + u".corrupt-"_s + QDateTime::currentDateTimeUtc().toString(u"yyyyMMddHHmmss"_s);
        const bool moved = QFile::rename(path, aside);
        qWarning("Pointer acceleration: the journal could not be read and was set aside as %s",
                 qPrintable(moved ? aside : path));
        StoreNotice::setAside(kStoreName, path, u"it is damaged"_s,
                              u"Pointer settings changed before Quillmar last quit may not be put back; "
                              "unplugging and replugging the mouse restores them."_s,
                              moved ? aside : path);
        return {now, {}};
    }
    if (journal->bootTime != now) {
        // The machine restarted since: every device came back with its own setting.
        QFile::remove(path);
        return {now, {}};
    }
    return *journal;
}

void save(const Journal& journal) {
    const QString path = journalPath();
    if (journal.entries.empty()) {
        QFile::remove(path);
        return;
    }
    QString error;
    if (!AtomicFile::write(path, encode(journal), &error)) {
        qWarning("Pointer acceleration: the journal could not be written: %s", qPrintable(error));
        StoreNotice::cannotWrite(kStoreName, path, error);
        return;
    }
    StoreNotice::written(kStoreName);
}

std::vector<uint64_t> mice() {
    std::vector<uint64_t> out;
    for (uint64_t s : devices().services()) {
        if (!devices().isMouse(s)) continue;
        const QVariant type = devices().property(s, kTypeKey);
        if (type.typeId() == QMetaType::QString && type.toString() == kTrackpad) continue;
        out.push_back(s);
    }
    return out;
}

QString identity(uint64_t service) {
    const QVariant unique = devices().property(service, u"PhysicalDeviceUniqueID"_s);
    if (unique.typeId() == QMetaType::QString && !unique.toString().isEmpty())
        return u"unique:"_s + unique.toString();
    const QVariant serial = devices().property(service, u"SerialNumber"_s);
    if (serial.typeId() == QMetaType::QString && !serial.toString().isEmpty())
        return u"serial:"_s + serial.toString();
    auto num = [service](const QString& key) {
        const auto v = numberProperty(service, key);
        return v ? QString::number(*v) : u"-"_s;
    };
    const QVariant transport = devices().property(service, u"Transport"_s);
    const QString t = transport.typeId() == QMetaType::QString ? transport.toString() : u"-"_s;
    return u"device:"_s + num(u"VendorID"_s) + u":"_s + num(u"ProductID"_s) + u":"_s + num(u"LocationID"_s) +
           u":"_s + t;
}

QVariant make(const QString& kind, double value) {
    if (kind == u"bool"_s) return QVariant(value != 0);
    if (kind == u"double"_s) return QVariant(value);
    return QVariant(qlonglong(safeInt64(value)));
}

RestoreGuard::Commands restoreScript(const std::vector<Entry>& entries) {
    RestoreGuard::Commands out;
    for (const Entry& e : entries) {
        // The guard puts a value back only where the mouse is still as a pass left it, as
        // `restoreAll` does: a setting the user chose meanwhile stays after a kill too.
        const QVariant left = e.key == kLinearKey
                                  ? (e.kind == u"bool"_s ? QVariant(true) : QVariant(qlonglong(1)))
                                  : QVariant(qlonglong(-1));
        QStringList command;
        if (e.vendor && e.product)
            command = devices().restoreCommand(*e.vendor, *e.product, e.location, e.key,
                                               make(e.kind, e.value), left);
        else if (!e.name.isEmpty())
            command = devices().restoreCommandNamed(e.name, e.key, make(e.kind, e.value), left);
        if (!command.isEmpty()) out.push_back(command);
    }
    return out;
}

Pass applyAll(bool write) {
    Journal journal = loadJournal();
    Pass pass;
    for (uint64_t service : mice()) {
        ++pass.mice;
        const QVariant linearProp = devices().property(service, kLinearKey);
        QString key;
        QVariant current;
        QVariant linear;
        if (linearProp.isValid()) {
            key = kLinearKey;
            current = linearProp;
            linear = current.typeId() == QMetaType::Bool ? QVariant(true) : QVariant(qlonglong(1));
        } else {
            key = accelerationKey(service);
            current = devices().property(service, key);
            linear = QVariant(qlonglong(-1));
        }
        if (!current.isValid()) continue;
        if (current == linear) {
            ++pass.linear;
            continue;
        }
        const auto journalled =
            std::find_if(journal.entries.begin(), journal.entries.end(),
                         [&](const Entry& e) { return e.registryID == service && e.key == key; });
        if (journalled != journal.entries.end() && journalled->identity == identity(service) &&
            (current.typeId() == QMetaType::Bool || isNumber(current))) {
            // Linear once, and now not: the user chose another setting meanwhile. It is what
            // goes back when the feature ends, not the one from before.
            const Entry chosen = entryFor(*journalled, current);
            if (!(chosen == *journalled)) {
                *journalled = chosen;
                save(journal);
            }
        } else if (journalled == journal.entries.end() &&
                   (current.typeId() == QMetaType::Bool || isNumber(current))) {
            Entry e;
            e.registryID = service;
            e.identity = identity(service);
            e.key = key;
            e = entryFor(e, current);
            e.vendor = numberProperty(service, u"VendorID"_s);
            e.product = numberProperty(service, u"ProductID"_s);
            e.location = numberProperty(service, u"LocationID"_s);
            if (const QVariant name = devices().property(service, u"Product"_s);
                name.typeId() == QMetaType::QString)
                e.name = name.toString();
            journal.entries.push_back(e);
            save(journal);
        }
        if (!write || !devices().setProperty(service, key, linear)) continue;
        const QVariant after = devices().property(service, key);
        if (after.isValid() && after == linear) ++pass.linear;
    }
    pass.restore = restoreScript(journal.entries);
    return pass;
}

void restoreAll() {
    Journal journal = loadJournal();
    if (journal.entries.empty()) return;
    const std::vector<uint64_t> present = mice();
    std::set<uint64_t> journalled;
    for (const Entry& e : journal.entries) journalled.insert(e.registryID);
    std::vector<Entry> kept;
    for (const Entry& e : journal.entries) {
        std::optional<uint64_t> target;
        for (uint64_t m : present)
            if (m == e.registryID && identity(m) == e.identity) {
                target = m;
                break;
            }
        if (!target) {
            std::vector<uint64_t> candidates;
            for (uint64_t m : present)
                if (!journalled.count(m) && identity(m) == e.identity) candidates.push_back(m);
            if (candidates.size() == 1) target = candidates.front();
        }
        if (!target) {
            kept.push_back(e);
            continue;
        }
        const QVariant value = make(e.kind, e.value);
        // No longer as a pass left it: the user chose this setting since, and it stays.
        if (const QVariant now = devices().property(*target, e.key); now.isValid() && !isLinear(e.key, now))
            continue;
        if (!devices().setProperty(*target, e.key, value) || devices().property(*target, e.key) != value)
            kept.push_back(e);
    }
    journal.entries = std::move(kept);
    save(journal);
}

}  // namespace AccelerationWork

// ---- the main-thread service

PointerAcceleration::PointerAcceleration() = default;

PointerAcceleration::~PointerAcceleration() {
    stopWatching();
    m_queue.drain();
}

void PointerAcceleration::setCounts(int linear, int mice) {
    if (linear == m_linearMice && mice == m_mice) return;
    m_linearMice = linear;
    m_mice = mice;
    Q_EMIT countsChanged();
}

void PointerAcceleration::setEnabled(bool on) {
    if (!m_recovered) {
        m_recovered = true;
        // What a run that died in this boot left behind goes back before anything else.
        m_queue.async([] { AccelerationWork::restoreAll(); });
    }
    if (on == m_wanted) return;
    m_wanted = on;
    sync();
}

void PointerAcceleration::sync() {
    if (isActive()) {
        startWatching();
        scheduleApply();
        return;
    }
    stopWatching();
    m_settle.clear();
    m_queue.async<int>(
        [] {
            AccelerationWork::restoreAll();
            return int(AccelerationWork::mice().size());
        },
        this,
        [this](int count) {
            m_guard.reset();
            setCounts(0, count);
        });
}

void PointerAcceleration::scheduleApply() {
    m_settle.clear();
    for (int ms : {0, 250, 750, 1500, 2500}) {
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QPointer<PointerAcceleration> self(this);
        connect(timer.get(), &QTimer::timeout, this, [self] {
            if (self && self->isActive()) self->applyNow();
        });
        timer->start(ms);
        m_settle.push_back(std::move(timer));
    }
}

void PointerAcceleration::applyNow() {
    // The guard is armed before any mouse changes: one started after the change left the mouse
    // linear when the application was killed in between.
    m_queue.async<RestoreGuard::Commands>([] { return AccelerationWork::applyAll(false).restore; }, this,
                                          [this](RestoreGuard::Commands restore) {
                                              if (!isActive()) return;
                                              arm(std::move(restore));
                                              m_queue.async<AccelerationWork::Pass>(
                                                  [] { return AccelerationWork::applyAll(); }, this,
                                                  [this](AccelerationWork::Pass pass) {
                                                      if (!isActive()) return;
                                                      setCounts(pass.linear, pass.mice);
                                                      arm(std::move(pass.restore));
                                                  });
                                          });
}

void PointerAcceleration::arm(RestoreGuard::Commands restore) {
    if (m_guard && m_guard->commands() == restore) return;
    std::unique_ptr<RestoreGuard> next = restore.empty() ? nullptr : RestoreGuard::start(std::move(restore));
    m_guard = std::move(next);
}

void PointerAcceleration::startWatching() {
    if (m_watching) return;
    m_watching = true;
    auto& d = *Platform::services().pointerDevices;
    m_devices = connect(&d, &Platform::PointerDevices::devicesChanged, this, [this] { scheduleApply(); });
    d.watch(true);
}

void PointerAcceleration::stopWatching() {
    if (!m_watching) return;
    m_watching = false;
    disconnect(m_devices);
    Platform::services().pointerDevices->watch(false);
}

void PointerAcceleration::shutdown() {
    m_wanted = false;
    stopWatching();
    m_queue.async([] { AccelerationWork::restoreAll(); });
    m_queue.drain();
    m_guard.reset();
}

}  // namespace quillmar
