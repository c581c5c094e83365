#include "e2e/WaylandSession.h"

#include "support/QuillmarTest.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar::e2e {
namespace {

/// The trigger the last binding in `record` asked for `id`; empty when it has none.
QString boundTrigger(const QString& record, const QString& id) {
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    const QJsonArray last = QJsonDocument::fromJson(lines.last()).object().value(u"shortcuts"_s).toArray();
    for (const QJsonValue& shortcut : last)
        if (shortcut.toObject().value(u"id"_s).toString() == id)
            return shortcut.toObject().value(u"trigger"_s).toString();
    return {};
}

}  // namespace

// Where the desktop's portal offers global shortcuts, the app binds its own through it, and the
// desktop's press of one does what the key does on X11.
TEST(E2EWayland, ThePortalsGlobalShortcutOpensTheCommandBar) {
    WaylandSession s;
    const QString record = s.offerGlobalShortcuts();
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    // The command bar's Option-Space, as the desktop's shortcut format writes it.
    ASSERT_TRUE(s.waitUntil([&] { return boundTrigger(record, u"commandBar"_s) == u"ALT+space"_s; }, 20000))
        << "the app bound no command bar shortcut; the backend was asked:\n"
        << test::readText(record).toStdString() << "\n"
        << s.appLog().toStdString();
    EXPECT_EQ(s.waitForWindow(u"Command bar"_s, 500).id, 0) << "the command bar was open before any press";

    // The desktop presses it, as a person pressing the keys anywhere on it.
    const QString pressed = s.run(
        u"gdbus"_s, {u"call"_s, u"--session"_s, u"--dest"_s, QLatin1String(WaylandSession::kShortcutsBackend),
                     u"--object-path"_s, u"/org/freedesktop/portal/desktop"_s, u"--method"_s,
                     u"org.quillmar.test.GlobalShortcuts.Activate"_s, u"commandBar"_s});
    ASSERT_TRUE(pressed.contains(u"true"_s))
        << "the backend had no session that bound it: " << pressed.toStdString();
    EXPECT_NE(s.waitForWindow(u"Command bar"_s, 15000).id, 0)
        << "the shortcut's press opened no command bar\n"
        << s.appLog().toStdString();
}

}  // namespace quillmar::e2e
