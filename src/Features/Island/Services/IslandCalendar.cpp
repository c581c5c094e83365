#include "Features/Island/Services/IslandCalendar.h"

#include "Base/SerialQueue.h"
#include "Core/DefaultsRules.h"
#include "Design/FileDialogs.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {
[[maybe_unused]] const bool s_calendarFilesDeclared =
    DefaultsStore::declare(IslandCalendar::kFilesKey, DefaultsRules::textList());
}  // namespace
namespace {

const QString kSources = u"org.gnome.evolution.dataserver.Sources5"_s;
const QString kSourceManager = u"/org/gnome/evolution/dataserver/SourceManager"_s;
const QString kCalendarService = u"org.gnome.evolution.dataserver.Calendar8"_s;
const QString kCalendarFactory = u"/org/gnome/evolution/dataserver/CalendarFactory"_s;

/// A source's key file of the desktop's calendar service, as "Group/Key" values.
QVariantMap sourceKeys(const QString& data) {
    QVariantMap keys;
    QString group;
    for (const QString& raw : data.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0 || group.isEmpty()) continue;
        keys.insert(group + u'/' + line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

/// Reads the calendars of the desktop's calendar service; none when it does not run.
std::optional<std::vector<IslandCalendar::Source>> desktopSources(const QDateTime& from,
                                                                  const QDateTime& to) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kSources))
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        kSources, kSourceManager, u"org.freedesktop.DBus.ObjectManager"_s, u"GetManagedObjects"_s);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    // a{oa{sa{sv}}}
    std::vector<IslandCalendar::Source> sources;
    const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
    QMap<QDBusObjectPath, QMap<QString, QVariantMap>> objects;
    arg >> objects;
    const QString sexp = u"(occur-in-time-range? (make-time \"%1\") (make-time \"%2\"))"_s.arg(
        from.toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'"_s), to.toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'"_s));
    // The user's own addresses: those of the mail identities the desktop has.
    QStringList identities;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        const QString data =
            it->value(u"org.gnome.evolution.dataserver.Source"_s).value(u"Data"_s).toString();
        if (!data.contains(u"[Mail Identity]"_s)) continue;
        const QString address = sourceKeys(data).value(u"Mail Identity/Address"_s).toString().trimmed();
        if (IslandCalendar::isAddress(address)) identities << address;
    }
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        const QVariantMap props = it->value(u"org.gnome.evolution.dataserver.Source"_s);
        const QString uid = props.value(u"UID"_s).toString();
        const QString data = props.value(u"Data"_s).toString();
        if (uid.isEmpty() || !data.contains(u"[Calendar]"_s)) continue;
        // The source's key file: its name, whether it is on, its colour and its account.
        const QVariantMap keys = sourceKeys(data);
        if (keys.value(u"Data Source/Enabled"_s, u"true"_s).toString() == u"false"_s) continue;
        if (keys.value(u"Calendar/Selected"_s, u"true"_s).toString() == u"false"_s) continue;
        IslandCalendar::Source source;
        source.title = keys.value(u"Data Source/DisplayName"_s).toString();
        source.color = QColor(keys.value(u"Calendar/Color"_s).toString());
        source.ownerAddresses = identities;
        for (const QString& key : {u"WebDAV Backend/EmailAddress"_s, u"Authentication/User"_s})
            if (const QString a = keys.value(key).toString().trimmed(); IslandCalendar::isAddress(a))
                source.ownerAddresses << a;
        QDBusMessage open = QDBusMessage::createMethodCall(
            kCalendarService, kCalendarFactory, u"org.gnome.evolution.dataserver.CalendarFactory"_s,
            u"OpenCalendar"_s);
        open << uid;
        const QDBusMessage opened = bus.call(open, QDBus::Block, 10000);
        if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2) continue;
        const QString path = opened.arguments().at(0).toString();
        const QString name = opened.arguments().at(1).toString();
        QDBusInterface calendar(name, path, u"org.gnome.evolution.dataserver.Calendar"_s, bus);
        calendar.setTimeout(10000);
        calendar.call(u"Open"_s);
        // The address the calendar's own service schedules as (the account's owner).
        QDBusMessage get =
            QDBusMessage::createMethodCall(name, path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
        get << u"org.gnome.evolution.dataserver.Calendar"_s << u"CalEmailAddress"_s;
        const QDBusMessage own = bus.call(get, QDBus::Block, 5000);
        if (own.type() == QDBusMessage::ReplyMessage && !own.arguments().isEmpty())
            if (const QString a =
                    own.arguments().first().value<QDBusVariant>().variant().toString().trimmed();
                IslandCalendar::isAddress(a))
                source.ownerAddresses << a;
        const QDBusReply<QStringList> list = calendar.call(u"GetObjectList"_s, sexp);
        if (!list.isValid()) continue;
        source.ics = u"BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"_s + list.value().join(u"\r\n"_s) +
                     u"\r\nEND:VCALENDAR\r\n"_s;
        sources.push_back(std::move(source));
    }
    return sources;
}

}  // namespace

IslandCalendar::IslandCalendar(DefaultsStore& store, QObject* parent) : QObject(parent), m_store(store) {
    m_refresh = new QTimer(this);
    m_refresh->setSingleShot(true);
    connect(m_refresh, &QTimer::timeout, this, &IslandCalendar::reload);
    m_soon = new QTimer(this);
    m_soon->setSingleShot(true);
    m_soon->setInterval(300);
    connect(m_soon, &QTimer::timeout, this, &IslandCalendar::reload);
}

IslandCalendar::~IslandCalendar() { cancelReading(); }

QStringList IslandCalendar::chosenFiles() const {
    return m_store.stringArray(kFilesKey).value_or(QStringList());
}

void IslandCalendar::setChosenFiles(const QStringList& paths) {
    m_store.set(kFilesKey, paths);
    Q_EMIT changed();
    refreshAccess();
    if (m_isRunning && m_access == Access::granted) begin();
}

void IslandCalendar::removeChosenFile(const QString& path) {
    QStringList files = chosenFiles();
    if (files.removeAll(path) == 0) return;
    setChosenFiles(files);
    // The files that are left are read again (a removed one's events go), or none is left.
    if (m_isRunning && m_access == Access::granted) return;
    if (!m_events.empty()) {
        m_events.clear();
        Q_EMIT changed();
    }
}

bool IslandCalendar::hasDesktopService() const {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kSources);
}

void IslandCalendar::start() {
    if (m_isRunning) return;
    m_isRunning = true;
    refreshAccess();
    if (m_access == Access::granted) begin();
}

void IslandCalendar::stop() {
    if (!m_isRunning) return;
    m_isRunning = false;
    m_files.reset();
    unobserve();
    m_refresh->stop();
    m_soon->stop();
    cancelReading();
    ++m_generation;
    if (!m_events.empty()) {
        m_events.clear();
        Q_EMIT changed();
    }
}

void IslandCalendar::refreshAccess() {
    Access access = Access::notDetermined;
    if (hasDesktopService()) {
        access = Access::granted;
    } else if (const QStringList files = chosenFiles(); !files.isEmpty()) {
        // Chosen calendars that cannot be read at all: access is off.
        const bool anyReadable = std::any_of(files.begin(), files.end(),
                                             [](const QString& p) { return QFileInfo(p).isReadable(); });
        access = anyReadable ? Access::granted : Access::denied;
    }
    const bool becameGranted = access == Access::granted && m_access != Access::granted;
    if (access != m_access) {
        m_access = access;
        Q_EMIT changed();
    }
    if (becameGranted && m_isRunning) begin();
}

void IslandCalendar::requestAccess() {
    QPointer<IslandCalendar> self = this;
    auto* dialog = new FilesDialog(nullptr, u"Choose calendars"_s, QDir::homePath(),
                                   u"Calendars (*.ics *.ical *.ifb *.icalendar)"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &FilesDialog::filesChosen, this, [self](const QStringList& files) {
        if (!self || files.isEmpty()) return;
        QStringList all = self->chosenFiles();
        for (const QString& f : files)
            if (!all.contains(f)) all << f;
        self->setChosenFiles(all);
    });
    dialog->open();
}

void IslandCalendar::observe() {
    if (m_observing) return;
    m_observing = true;
    if (Platform::Workspace* workspace = Platform::services().workspace.get()) {
        for (auto signal : {&Platform::Workspace::clockDidChange, &Platform::Workspace::timeZoneDidChange,
                            &Platform::Workspace::didWake})
            m_observers.push_back(connect(workspace, signal, this, [this] { m_soon->start(); }));
    }
    followDesktopService(true);
}

void IslandCalendar::unobserve() {
    if (!m_observing) return;
    m_observing = false;
    for (const auto& c : m_observers) disconnect(c);
    m_observers.clear();
    followDesktopService(false);
}

void IslandCalendar::followDesktopService(bool on) {
    // The service's calendars say a change by their revision; its sources come, go and
    // change on its source manager.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    const auto link = [&](const QString& service, const QString& path, const QString& interface,
                          const QString& name, const QStringList& match, const char* slot) {
        if (on)
            bus.connect(service, path, interface, name, match, QString(), this, slot);
        else
            bus.disconnect(service, path, interface, name, match, QString(), this, slot);
    };
    const QString properties = u"org.freedesktop.DBus.Properties"_s;
    link(QString(), QString(), properties, u"PropertiesChanged"_s,
         {u"org.gnome.evolution.dataserver.Calendar"_s},
         SLOT(desktopPropertiesChanged(QString, QVariantMap, QStringList)));
    link(kSources, QString(), properties, u"PropertiesChanged"_s,
         {u"org.gnome.evolution.dataserver.Source"_s},
         SLOT(desktopPropertiesChanged(QString, QVariantMap, QStringList)));
    for (const QString& member : {u"InterfacesAdded"_s, u"InterfacesRemoved"_s})
        link(kSources, kSourceManager, u"org.freedesktop.DBus.ObjectManager"_s, member, {},
             SLOT(desktopCalendarChanged()));
}

void IslandCalendar::desktopCalendarChanged() {
    if (m_isRunning) m_soon->start();
}

void IslandCalendar::desktopPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                              const QStringList& invalidated) {
    if (interface == u"org.gnome.evolution.dataserver.Calendar"_s && !changed.contains(u"Revision"_s) &&
        !invalidated.contains(u"Revision"_s))
        return;
    desktopCalendarChanged();
}

void IslandCalendar::begin() {
    observe();
    // Chosen files are watched; the desktop's service tells of its own changes.
    m_files = std::make_unique<QFileSystemWatcher>();
    for (const QString& path : chosenFiles())
        if (QFileInfo::exists(path)) m_files->addPath(path);
    connect(m_files.get(), &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
        if (!m_files->files().contains(path) && QFileInfo::exists(path)) m_files->addPath(path);  // replaced
        reload();
    });
    connect(m_files.get(), &QFileSystemWatcher::directoryChanged, this, [this] { reload(); });
    reload();
}

QStringList IslandCalendar::calendarFiles() const {
    QStringList files;
    for (const QString& path : chosenFiles()) {
        const QFileInfo info(path);
        if (info.isDir()) {
            for (const QFileInfo& f : QDir(path).entryInfoList({u"*.ics"_s}, QDir::Files))
                files << f.filePath();
        } else {
            files << path;
        }
    }
    return files;
}

std::vector<IslandCalendar::Source> IslandCalendar::readSources(const QStringList& files, bool* cut) {
    std::vector<Source> sources;
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        Source source;
        const QByteArray bytes = file.read(kMaxFileBytes);
        if (!file.atEnd()) {
            *cut = true;
            qWarning("quillmar: the calendar %s is larger than %lld MB; only its start is read",
                     qPrintable(path), kMaxFileBytes >> 20);
        }
        source.ics = QString::fromUtf8(bytes);
        source.title = QFileInfo(path).completeBaseName();
        source.link = QUrl::fromLocalFile(path);
        sources.push_back(std::move(source));
    }
    return sources;
}

void IslandCalendar::reload() {
    if (!m_isRunning || m_access != Access::granted) return;
    const bool loading = m_events.empty();
    if (loading != m_isLoading) {
        m_isLoading = loading;
        Q_EMIT changed();
    }
    const quint64 generation = ++m_generation;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime dayStart = QDateTime(QDate::currentDate(), QTime(0, 0), Qt::LocalTime).toUTC();
    const QDateTime windowEnd =
        QDateTime(QDate::currentDate().addDays(2), QTime(0, 0), Qt::LocalTime).toUTC();
    const QStringList files = calendarFiles();
    const bool desktop = hasDesktopService();
    QStringList addresses;
    if (const QString email = qEnvironmentVariable("EMAIL"); !email.isEmpty()) addresses << email;
    static SerialQueue queue(u"com.quillmar.island.calendar"_s);
    QPointer<IslandCalendar> self = this;
    cancelReading();
    auto cancel = m_cancel = std::make_shared<std::atomic<bool>>(false);
    queue.async<Parsed>(
        [files, desktop, dayStart, windowEnd, now, addresses, cancel] {
            bool cut = false;
            std::vector<Source> sources = readSources(files, &cut);
            if (desktop && !*cancel)
                if (auto more = desktopSources(dayStart, windowEnd))
                    sources.insert(sources.end(), more->begin(), more->end());
            Limits limits;
            limits.cancel = cancel.get();
            Parsed parsed = parse(sources, dayStart, windowEnd, now, addresses, limits);
            parsed.cut = parsed.cut || cut;
            if (parsed.cut && !*cancel) qWarning("quillmar: the calendars were read only in part");
            return parsed;
        },
        this,
        [self, generation](Parsed parsed) {
            if (self && generation == self->m_generation) self->apply(std::move(parsed));
        });
}

void IslandCalendar::cancelReading() {
    if (m_cancel) *m_cancel = true;
    m_cancel.reset();
}

void IslandCalendar::apply(Parsed parsed) {
    std::vector<Event> events = std::move(parsed.events);
    m_cancel.reset();
    bool announce = false;
    if (m_isLoading) {
        m_isLoading = false;
        announce = true;
    }
    if (events != m_events) {
        m_events = std::move(events);
        announce = true;
    }
    if (parsed.cut != m_isPartial) {
        m_isPartial = parsed.cut;
        announce = true;
    }
    if (announce) Q_EMIT changed();
    scheduleRefresh();
}

void IslandCalendar::scheduleRefresh() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int delay = refreshDelayMs(upcoming(), now);
    // The day changes at local midnight; the list is read again then.
    const QDateTime midnight = QDateTime(QDate::currentDate().addDays(1), QTime(0, 0), Qt::LocalTime);
    delay = int(std::min<qint64>(delay, std::max<qint64>(1000, now.msecsTo(midnight) + 1000)));
    m_refresh->start(delay);
}

int IslandCalendar::refreshDelayMs(const std::vector<Event>& upcoming, const QDateTime& now) {
    std::optional<QDateTime> target;
    for (const Event& e : upcoming)
        for (const QDateTime& t : {e.start, e.end})
            if (t > now && (!target || t < *target)) target = t;
    const qint64 ms = target ? now.msecsTo(*target) + 1000 : 3600 * 1000 + 1000;
    return int(std::clamp<qint64>(ms, 5000, 3600 * 1000));
}

std::vector<IslandCalendar::Event> IslandCalendar::upcoming() const {
    std::vector<Event> list;
    for (const Event& e : m_events)
        if (!e.isAllDay) list.push_back(e);
    return list;
}

std::optional<IslandCalendar::Event> IslandCalendar::next(const QDateTime& now) const {
    for (const Event& e : m_events)
        if (!e.isAllDay && e.end > now) return e;
    return std::nullopt;
}

void IslandCalendar::open(const Event& event) {
    if (event.link && Platform::services().workspace->openURL(*event.link)) return;
    openCalendarApp();
}

namespace {

/// The desktop's calendar applications that are installed, most specific first.
QStringList calendarApps() {
    QStringList found;
    for (const char* name :
         {"gnome-calendar", "org.gnome.Calendar", "evolution", "korganizer", "thunderbird"}) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!program.isEmpty()) found << program;
    }
    return found;
}

}  // namespace

bool IslandCalendar::hasCalendarApp() { return !calendarApps().isEmpty(); }

void IslandCalendar::openCalendarApp() {
    for (const QString& program : calendarApps()) {
        QStringList args;
        if (QFileInfo(program).fileName() == u"evolution"_s) args << u"--component=calendar"_s;
        if (QProcess::startDetached(program, args)) return;
    }
}

}  // namespace quillmar
