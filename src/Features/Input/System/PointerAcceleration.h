#pragma once

#include "Base/RestoreGuard.h"
#include "Base/SerialQueue.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

/// The HID and file work of pointer acceleration; runs on the service's queue only.
namespace AccelerationWork {

/// The device properties this service writes, and so the only keys a journal may name.
inline const QString kLinearKey = QStringLiteral("HIDUseLinearScalingMouseAcceleration");
inline const QString kMouseKey = QStringLiteral("HIDMouseAcceleration");

/// One changed (mouse, property) pair and the value it had before.
struct Entry {
    uint64_t registryID = 0;
    QString identity;
    QString key;
    QString kind;  ///< "bool", "double" or "int"
    double value = 0;
    std::optional<int64_t> vendor;
    std::optional<int64_t> product;
    std::optional<int64_t> location;
    QString name;  ///< the device's name ("Product"), for a guard where it tells no numbers
    bool operator==(const Entry&) const = default;
};

struct Journal {
    int64_t bootTime = 0;
    std::vector<Entry> entries;
};

struct Pass {
    int linear = 0;
    int mice = 0;
    RestoreGuard::Commands restore;
};

/// Makes every mouse linear, journalling each previous value before it is changed. Without
/// `write`, only journals what a change would: the guard that puts it back is armed first.
Pass applyAll(bool write = true);
/// Writes the journalled values back and keeps only the entries that could not be.
void restoreAll();
/// The services that count as mice (touch surfaces left out).
std::vector<uint64_t> mice();
QString identity(uint64_t service);
QVariant make(const QString& kind, double value);
/// The guard's commands that put the entries back: by vendor and product, else by name.
RestoreGuard::Commands restoreScript(const std::vector<Entry>& entries);
Journal loadJournal();
void save(const Journal& journal);
QString journalPath();
/// The machine's boot time in seconds; 0 when it cannot be read.
int64_t bootTime();
/// The journal's text, and reading one back (entries of unknown keys or kinds are
/// left out); none for text that is no journal.
QByteArray encode(const Journal& journal);
std::optional<Journal> decode(const QByteArray& data);

}  // namespace AccelerationWork

/// Makes every connected mouse move linearly by switching the system's acceleration off
/// in its device settings, and puts the previous settings back when the feature is
/// switched off, the system sleeps, the application quits, or (through a journal and a
/// guard) after a crash within the same boot. Trackpads are left alone. Main thread.
class PointerAcceleration : public QObject {
    Q_OBJECT
public:
    PointerAcceleration();
    ~PointerAcceleration() override;

    void setEnabled(bool on);
    void sync();
    void shutdown();

    int linearMice() const { return m_linearMice; }
    int mice() const { return m_mice; }
    bool wanted() const { return m_wanted; }
    bool suspended = false;
    bool isActive() const { return m_wanted && !suspended; }
    bool hasGuard() const { return m_guard != nullptr; }
    const RestoreGuard* guard() const { return m_guard.get(); }
    /// Waits for every job queued so far (tests and shutdown).
    void drain() { m_queue.drain(); }

Q_SIGNALS:
    void countsChanged();

private:
    void startWatching();
    void stopWatching();
    void scheduleApply();
    void applyNow();
    /// Holds a guard for `restore`, the new one running before the old one stands down.
    void arm(RestoreGuard::Commands restore);
    void setCounts(int linear, int mice);

    int m_linearMice = 0;
    int m_mice = 0;
    bool m_wanted = false;
    bool m_recovered = false;
    bool m_watching = false;
    SerialQueue m_queue{QStringLiteral("com.quillmar.input.acceleration")};
    std::unique_ptr<RestoreGuard> m_guard;
    std::vector<std::unique_ptr<QTimer>> m_settle;
    QMetaObject::Connection m_devices;
};

}  // namespace quillmar
