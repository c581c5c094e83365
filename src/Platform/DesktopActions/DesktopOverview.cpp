#include "Platform/DesktopActions/DesktopOverview.h"

#include <QDBusMessage>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace quillmar::Platform {
namespace {
constexpr int kTimeoutMs = 1000;
}

bool DesktopOverview::toggle(Overview kind) {
    if (!m_bus.isConnected()) return false;
    if (viaPlasma(kind == Overview::allWindows ? u"Overview"_s : u"ExposeClass"_s)) return true;
    return kind == Overview::allWindows && viaShell();
}

bool DesktopOverview::viaPlasma(const QString& shortcut) {
    const QString service = QString::fromLatin1(kPlasmaService);
    const QString path = QString::fromLatin1(kPlasmaComponent);
    const QString component = u"org.kde.kglobalaccel.Component"_s;
    // Asking for a shortcut the window manager does not have is silently ignored, so
    // it has to be listed first.
    const QDBusMessage names =
        m_bus.call(QDBusMessage::createMethodCall(service, path, component, u"shortcutNames"_s), QDBus::Block,
                   kTimeoutMs);
    if (names.type() != QDBusMessage::ReplyMessage || names.arguments().isEmpty() ||
        !names.arguments().constFirst().toStringList().contains(shortcut))
        return false;
    QDBusMessage invoke = QDBusMessage::createMethodCall(service, path, component, u"invokeShortcut"_s);
    invoke << shortcut;
    return m_bus.call(invoke, QDBus::Block, kTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

bool DesktopOverview::viaShell() {
    const QString service = QString::fromLatin1(kShellService);
    const QString properties = u"org.freedesktop.DBus.Properties"_s;
    QDBusMessage get = QDBusMessage::createMethodCall(service, u"/org/gnome/Shell"_s, properties, u"Get"_s);
    get << u"org.gnome.Shell"_s << u"OverviewActive"_s;
    const QDBusMessage now = m_bus.call(get, QDBus::Block, kTimeoutMs);
    if (now.type() != QDBusMessage::ReplyMessage || now.arguments().isEmpty()) return false;
    const bool open = qvariant_cast<QDBusVariant>(now.arguments().constFirst()).variant().toBool();
    QDBusMessage set = QDBusMessage::createMethodCall(service, u"/org/gnome/Shell"_s, properties, u"Set"_s);
    set << u"org.gnome.Shell"_s << u"OverviewActive"_s << QVariant::fromValue(QDBusVariant(!open));
    return m_bus.call(set, QDBus::Block, kTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

}  // namespace quillmar::Platform
