#include "Platform/Accessibility/AtSpiFocus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace quillmar::Platform {

AtSpiFocus::AtSpiFocus(QDBusConnection session, QObject* parent) : QObject(parent) {
    if (!session.isConnected()) return;
    const QDBusMessage ask = QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s,
                                                            u"org.a11y.Bus"_s, u"GetAddress"_s);
    const QDBusReply<QString> address = session.call(ask, QDBus::Block, 2000);
    if (!address.isValid() || address.value().isEmpty()) return;
    m_connectionName = u"quillmar-a11y-"_s + QUuid::createUuid().toString(QUuid::Id128);
    QDBusConnection bus = QDBusConnection::connectToBus(address.value(), m_connectionName);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(m_connectionName);
        return;
    }
    // Programs send focus changes only while someone has asked the registry for them.
    QDBusMessage registerEvent =
        QDBusMessage::createMethodCall(u"org.a11y.atspi.Registry"_s, u"/org/a11y/atspi/registry"_s,
                                       u"org.a11y.atspi.Registry"_s, u"RegisterEvent"_s);
    registerEvent << u"object:state-changed:focused"_s;
    bus.call(registerEvent, QDBus::Block, 2000);
    if (!bus.connect(QString(), QString(), u"org.a11y.atspi.Event.Object"_s, u"StateChanged"_s, this,
                     SLOT(stateChanged(QDBusMessage)))) {
        QDBusConnection::disconnectFromBus(m_connectionName);
        return;
    }
    m_bus = bus;
}

AtSpiFocus::~AtSpiFocus() {
    if (m_bus) QDBusConnection::disconnectFromBus(m_connectionName);
}

QString AtSpiFocus::unavailableReason() const {
    if (isAvailable()) return {};
    return u"The desktop's accessibility bus isn't running, so password fields can't be recognised. "
           u"Snippets still expand everywhere else you type."_s;
}

void AtSpiFocus::stateChanged(const QDBusMessage& message) {
    // The event's signature has grown over the years: read the two leading values only.
    const QList<QVariant> args = message.arguments();
    if (!m_bus || args.size() < 2 || args[0].toString() != u"focused"_s) return;
    const int detail1 = args[1].toInt();
    const QString object = message.service() + u'\n' + message.path();
    if (detail1 == 0) {
        // Focus left an object; a late notice about an earlier one changes nothing.
        if (object == m_focusedObject) {
            ++m_generation;
            m_focusedObject.clear();
            m_focusedRole.reset();
        }
        return;
    }
    const quint64 generation = ++m_generation;
    // Until the answer comes, the new object counts as unknown, not as the old one.
    m_focusedObject = object;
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

}  // namespace quillmar::Platform
