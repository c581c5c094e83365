#include "e2e/Session.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QUrl>

#include <algorithm>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// Puts `name` into the home Trash as the desktop does: the item in "files", its record in "info".
void trashed(e2e::Session& s, const QString& name, const QByteArray& bytes, bool folder = false) {
    const QString trash = s.homePath(u".local/share/Trash"_s);
    const QString item = trash + u"/files/"_s + name;
    ASSERT_TRUE(QDir().mkpath(trash + u"/info"_s));
    ASSERT_TRUE(QDir().mkpath(folder ? item : trash + u"/files"_s));
    QFile f(folder ? item + u"/inside.bin"_s : item);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    test::writeText(trash + u"/info/"_s + name + u".trashinfo"_s,
                    u"[Trash Info]\nPath="_s +
                        QString::fromUtf8(QUrl::toPercentEncoding(s.homePath(name), "/")) +
                        u"\nDeletionDate=2026-12-01T10:00:00\n"_s);
}

}  // namespace

// Emptying the Trash from the quick toggles with an item that cannot be deleted (immutable)
// says which one stayed and what the rest freed, and the rest is gone.
TEST(E2ETrash, EmptyTrashThatKeepsAnItemNamesItAndWhatItFreed) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_NO_FATAL_FAILURE(trashed(s, u"holiday.jpg"_s, QByteArray(300'000, 'h')));
    ASSERT_NO_FATAL_FAILURE(trashed(s, u"Old project"_s, QByteArray(5000, 'o'), true));
    const QString stuck = s.homePath(u".local/share/Trash/files/Old project"_s);
    if (QProcess::execute(u"chattr"_s, {u"+i"_s, stuck}) != 0)
        GTEST_SKIP() << "this file system cannot make a folder immutable";
    const auto loosen = qScopeGuard([&] { QProcess::execute(u"chattr"_s, {u"-i"_s, stuck}); });
    s.setFeature(FeatureID::quickToggles, true);
    ASSERT_TRUE(s.startApp());

    ASSERT_TRUE(s.chooseInCommandBar(u"Empty Trash"_s, u"Empty Trash"_s, [&] {
        return !s.window(u"Quillmar"_s).isEmpty();
    })) << "the command bar did not ask to empty the Trash";
    const QString alert = s.waitForWindow(u"Quillmar"_s, 10000);
    ASSERT_FALSE(alert.isEmpty());
    const QRect a = s.geometry(alert);
    ASSERT_TRUE(s.waitForText(a, u"Empty the Trash?"_s, 10000)) << s.readScreen(a).toStdString();
    const QPoint button =
        s.findWord(QRect(a.left(), a.top() + a.height() / 2, a.width(), a.height() / 2), u"Empty"_s);
    ASSERT_FALSE(button.isNull()) << s.readScreen(a).toStdString();
    const QStringList before = s.appWindows();
    s.click(button);
    const auto shots = s.glimpses([&](const QString& w) { return !before.contains(w); }, 15000);
    ASSERT_FALSE(shots.empty()) << "no message came";
    // The message's grey detail on its dark glass reads once the picture is inverted.
    std::vector<QImage> inverted;
    for (QImage shot : shots) {
        shot.invertPixels();
        inverted.push_back(shot);
    }
    const auto reads = [&](const QString& text) {
        return std::any_of(shots.begin(), shots.end(),
                           [&](const QImage& shot) { return s.shows(shot, shot.rect(), text); }) ||
               std::any_of(inverted.begin(), inverted.end(),
                           [&](const QImage& shot) { return s.shows(shot, shot.rect(), text); });
    };
    QString read;
    for (const QImage& shot : inverted) read += s.read(shot, shot.rect()) + u" | "_s;
    s.keep(shots.back(), u"E2ETrash-not-emptied"_s);
    EXPECT_TRUE(reads(u"empty the Trash"_s)) << "the title says it failed: " << read.toStdString();
    EXPECT_TRUE(reads(u"Old project"_s)) << "the message names the item that stayed: " << read.toStdString();
    EXPECT_TRUE(reads(u"KB freed"_s))
        << "the message says what was freed: " << s.read(shots.back(), shots.back().rect()).toStdString();
    EXPECT_FALSE(QFileInfo::exists(s.homePath(u".local/share/Trash/files/holiday.jpg"_s)));
    EXPECT_TRUE(QFileInfo::exists(stuck));
    EXPECT_TRUE(QFileInfo::exists(s.homePath(u".local/share/Trash/info/Old project.trashinfo"_s)))
        << "what stays keeps its record";
}
