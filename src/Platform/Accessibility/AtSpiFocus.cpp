#include "Platform/Accessibility/AtSpiFocus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QThread>
#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillmar::Platform {

AtSpiFocus::AtSpiFocus(QDBusConnection session, QObject* parent) : QObject(parent) {
    if (!session.isConnected()) {
        endLookup();
        return;
    }
    // Asked without waiting: the bus starts the launcher on demand, and the launcher its own
    // bus and registry, which can take a good part of a second. Focus changes are watched
    // from the moment it answers.
    const QDBusMessage ask = QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s,
                                                            u"org.a11y.Bus"_s, u"GetAddress"_s);
    auto* watcher = new QDBusPendingCallWatcher(session.asyncCall(ask, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QString> address = *w;
        connectTo(address.isValid() ? address.value() : QString());
        endLookup();
    });
}

void AtSpiFocus::endLookup() {
    {
        const std::lock_guard lock(m_lookupMutex);
        m_lookupDone.store(true, std::memory_order_release);
    }
    m_lookupEnded.notify_all();
}

void AtSpiFocus::waitForLookup(int ms) const {
    if (QThread::currentThread() == thread()) return;
    std::unique_lock lock(m_lookupMutex);
    m_lookupEnded.wait_for(lock, std::chrono::milliseconds(ms),
                           [this] { return m_lookupDone.load(std::memory_order_acquire); });
}

void AtSpiFocus::connectTo(const QString& address) {
    if (address.isEmpty()) return;
    m_connectionName = u"quillmar-a11y-"_s + QUuid::createUuid().toString(QUuid::Id128);
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connectionName);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(m_connectionName);
        return;
    }
    // Programs send focus changes only while someone has asked the registry for them; the
    // answer tells nothing we use.
    QDBusMessage registerEvent =
        QDBusMessage::createMethodCall(u"org.a11y.atspi.Registry"_s, u"/org/a11y/atspi/registry"_s,
                                       u"org.a11y.atspi.Registry"_s, u"RegisterEvent"_s);
    registerEvent << u"object:state-changed:focused"_s;
    bus.asyncCall(registerEvent, 2000);
    if (!bus.connect(QString(), QString(), u"org.a11y.atspi.Event.Object"_s, u"StateChanged"_s, this,
                     SLOT(stateChanged(QDBusMessage)))) {
        QDBusConnection::disconnectFromBus(m_connectionName);
        return;
    }
    m_bus = bus;
    // Other threads read the connection from now on; it stays until this object goes.
    m_connected.store(true, std::memory_order_release);
}

AtSpiFocus::~AtSpiFocus() {
    if (m_bus) QDBusConnection::disconnectFromBus(m_connectionName);
}

QString AtSpiFocus::unavailableReason() const {
    // Still being looked up: nothing is known to be missing yet.
    if (isAvailable() || !m_lookupDone) return {};
    return u"The desktop's accessibility bus isn't running, so password fields can't be recognised. "
           u"Snippets still expand everywhere else you type."_s;
}

void AtSpiFocus::stateChanged(const QDBusMessage& message) {
    // The event's signature has grown over the years: read the two leading values only.
    const QList<QVariant> args = message.arguments();
    if (!m_bus || args.size() < 2 || args[0].toString() != u"focused"_s) return;
    const int detail1 = args[1].toInt();
    const bool same = message.service() == m_focusedService && message.path() == m_focusedPath;
    if (detail1 == 0) {
        // Focus left an object; a late notice about an earlier one changes nothing.
        if (same) {
            ++m_generation;
            m_focusedService.clear();
            m_focusedPath.clear();
            m_focusedRole.reset();
        }
        return;
    }
    m_lastFocus.insert(message.service(), message.path());
    learnProcess(message.service());
    const quint64 generation = ++m_generation;
    // Until the answer comes, the new object counts as unknown, not as the old one.
    m_focusedService = message.service();
    m_focusedPath = message.path();
    m_focusedRole.reset();
    QDBusMessage role = QDBusMessage::createMethodCall(message.service(), message.path(),
                                                       u"org.a11y.atspi.Accessible"_s, u"GetRole"_s);
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(role, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                // A newer focus change wins over a late answer.
                if (generation == m_generation && reply.isValid()) m_focusedRole = reply.value();
            });
}

namespace {

/// A whole number answer. Some toolkits wrap the caret offset in a variant; both forms count.
std::optional<int> numberAnswer(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    QVariant value = reply.arguments().constFirst();
    if (value.userType() == qMetaTypeId<QDBusVariant>()) value = qvariant_cast<QDBusVariant>(value).variant();
    if (value.typeId() != QMetaType::Int && value.typeId() != QMetaType::UInt) return std::nullopt;
    return value.toInt();
}

/// A box as four numbers (a character's extents) or as one structure of four (an
/// object's extents), when the program gave a usable one.
std::optional<QRectF> boxAnswer(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    const QList<QVariant> args = reply.arguments();
    int x = 0, y = 0, width = 0, height = 0;
    if (args.size() == 4) {
        for (const QVariant& v : args)
            if (v.typeId() != QMetaType::Int) return std::nullopt;
        x = args[0].toInt(), y = args[1].toInt(), width = args[2].toInt(), height = args[3].toInt();
    } else if (args.size() == 1 && args[0].userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument structure = qvariant_cast<QDBusArgument>(args[0]);
        if (structure.currentSignature() != u"(iiii)"_s) return std::nullopt;
        structure.beginStructure();
        structure >> x >> y >> width >> height;
        structure.endStructure();
    } else {
        return std::nullopt;
    }
    if (width < 0 || height <= 0) return std::nullopt;
    return QRectF(x, y, width, height);
}

}  // namespace

void AtSpiFocus::ask(const QString& service, const QString& path, const QString& interface,
                     const QString& member, const QList<QVariant>& arguments,
                     std::function<void(const QDBusMessage&)> answer, int timeoutMs) {
    QDBusMessage question = QDBusMessage::createMethodCall(service, path, interface, member);
    question.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(question, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [answer](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        answer(w->reply());
    });
}

void AtSpiFocus::caretRect(std::function<void(std::optional<QRectF>)> done) {
    if (!m_bus || m_focusedService.isEmpty()) {
        done(std::nullopt);
        return;
    }
    const QString service = m_focusedService, path = m_focusedPath;
    const QString text = u"org.a11y.atspi.Text"_s;
    // Answers come back only while this object lives, so the steps may use it.
    ask(service, path, text, u"GetCaretOffset"_s, {}, [=, this](const QDBusMessage& reply) {
        const std::optional<int> offset = numberAnswer(reply);
        if (!offset || *offset < 0) return done(std::nullopt);
        const int at = *offset;
        const QList<QVariant> atCaret{at, uint(kScreenCoordinates)};
        ask(service, path, text, u"GetCharacterExtents"_s, atCaret, [=, this](const QDBusMessage& reply) {
            if (const auto box = boxAnswer(reply))
                return done(QRectF(box->left(), box->top(), 0, box->height()));
            if (at > 0) {
                // A caret after the last character has no character of its own to
                // measure: it stands at the right edge of the one before.
                const QList<QVariant> before{at - 1, uint(kScreenCoordinates)};
                ask(service, path, text, u"GetCharacterExtents"_s, before, [done](const QDBusMessage& reply) {
                    const auto box = boxAnswer(reply);
                    done(box ? std::optional<QRectF>(QRectF(box->right(), box->top(), 0, box->height()))
                             : std::nullopt);
                });
                return;
            }
            // An empty field: the caret stands at the field's own leading edge.
            ask(service, path, u"org.a11y.atspi.Component"_s, u"GetExtents"_s, {uint(kScreenCoordinates)},
                [done](const QDBusMessage& reply) {
                    const auto box = boxAnswer(reply);
                    done(box ? std::optional<QRectF>(QRectF(box->left(), box->top(), 0, box->height()))
                             : std::nullopt);
                });
        });
    });
}

void AtSpiFocus::learnProcess(const QString& service) {
    if (m_processOf.contains(service)) return;
    m_processOf.insert(service, 0);  // asked once
    ask(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s,
        u"GetConnectionUnixProcessID"_s, {service}, [this, service](const QDBusMessage& reply) {
            if (const auto pid = numberAnswer(reply); pid && *pid > 0) m_processOf.insert(service, *pid);
        });
}

void AtSpiFocus::selection(int64_t pid, std::function<void(std::optional<SelectedText>)> done) {
    QString service;
    for (auto it = m_processOf.cbegin(); it != m_processOf.cend(); ++it)
        if (pid > 0 && it.value() == pid && m_lastFocus.contains(it.key())) service = it.key();
    if (!m_bus || service.isEmpty()) {
        done(std::nullopt);
        return;
    }
    const QString path = m_lastFocus.value(service);
    // Every call gets what is left of the budget, within a floor and a cap.
    const auto deadline = std::make_shared<QDeadlineTimer>(kSelectionBudgetMs);
    const auto callMs = [deadline] {
        return std::clamp(int(deadline->remainingTime()), 50, kSelectionCallMs);
    };
    const QString text = u"org.a11y.atspi.Text"_s;
    ask(
        service, path, text, u"GetSelection"_s, {0},
        [=, this](const QDBusMessage& reply) {
            const QList<QVariant> range = reply.arguments();
            if (reply.type() != QDBusMessage::ReplyMessage || range.size() != 2) return done(std::nullopt);
            const int start = range[0].toInt(), end = range[1].toInt();
            if (start < 0 || end <= start || deadline->hasExpired()) return done(std::nullopt);
            ask(
                service, path, text, u"GetText"_s, {start, end},
                [=, this](const QDBusMessage& reply) {
                    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
                        reply.arguments()[0].typeId() != QMetaType::QString || deadline->hasExpired())
                        return done(std::nullopt);
                    const QString selected = reply.arguments()[0].toString();
                    ask(
                        service, path, u"org.a11y.atspi.Accessible"_s, u"GetState"_s, {},
                        [done, selected](const QDBusMessage& reply) {
                            // Two 32-bit words of state bits; without an answer the field
                            // counts as one that does not take typing.
                            QList<uint> words;
                            if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1)
                                words = qdbus_cast<QList<uint>>(reply.arguments()[0]);
                            const bool editable = !words.isEmpty() && (words[0] >> kEditableState) & 1U;
                            done(SelectedText{selected, editable});
                        },
                        callMs());
                },
                callMs());
        },
        callMs());
}

std::optional<bool> AtSpiFocus::focusIsText() const {
    if (!m_focusedRole) return std::nullopt;
    // The bus's roles: combo box, password text, text, editbar, entry.
    static constexpr uint kTextRoles[] = {11, kPasswordTextRole, 61, 77, 79};
    return std::find(std::begin(kTextRoles), std::end(kTextRoles), *m_focusedRole) != std::end(kTextRoles);
}

}  // namespace quillmar::Platform
