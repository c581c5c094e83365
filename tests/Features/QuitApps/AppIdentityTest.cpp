#include "Features/QuitApps/AppIdentity.h"
#include "Platform/SimMachine.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QPixmap>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

QIcon swatch(Qt::GlobalColor color) {
    QPixmap p(32, 32);
    p.fill(color);
    return QIcon(p);
}

class AppIdentityTest : public test::QuillmarTest {
protected:
    Platform::SimWorkspace& ws() { return machine().workspace(); }
};

TEST_F(AppIdentityTest, NamesComeFromTheRunningAppThenTheInstalledOneThenTheIdentifier) {
    ws().installed[u"org.example.Writer"_s] = {u"Writer (installed)"_s, swatch(Qt::red), {}};
    ws().launch(u"org.example.Writer"_s, u"Writer"_s);
    ws().installed[u"org.example.Reader"_s] = {u"Reader"_s, swatch(Qt::blue), {}};
    EXPECT_EQ(AppIdentity::name(u"org.example.Writer"_s), u"Writer"_s);
    EXPECT_EQ(AppIdentity::name(u"org.example.Reader"_s), u"Reader"_s);
    EXPECT_EQ(AppIdentity::name(u"org.example.Missing"_s), u"org.example.Missing"_s);
    // Names are kept for the life of the process, the fallback too.
    ws().installed[u"org.example.Missing"_s] = {u"Found later"_s, swatch(Qt::green), {}};
    EXPECT_EQ(AppIdentity::name(u"org.example.Missing"_s), u"org.example.Missing"_s);
}

TEST_F(AppIdentityTest, AMissingIconIsAskedForAgainAndEachSizeIsItsOwn) {
    EXPECT_TRUE(AppIdentity::icon(u"org.example.Later"_s, 20).isNull());
    ws().installed[u"org.example.Later"_s] = {u"Later"_s, swatch(Qt::red), {}};
    const QIcon at20 = AppIdentity::icon(u"org.example.Later"_s, 20);
    ASSERT_FALSE(at20.isNull());
    EXPECT_EQ(at20.availableSizes().value(0), QSize(20, 20));
    EXPECT_EQ(AppIdentity::icon(u"org.example.Later"_s, 16).availableSizes().value(0), QSize(16, 16));
    ws().installed.erase(u"org.example.Later"_s);
    EXPECT_EQ(AppIdentity::icon(u"org.example.Later"_s, 20).cacheKey(), at20.cacheKey());
}

TEST_F(AppIdentityTest, TheMenuOffersRegularOtherAppsNotListedYet) {
    ws().launch(u"org.example.zeta"_s, u"zeta"_s);
    ws().launch(u"org.example.Alpha"_s, u"Alpha"_s);
    ws().launch(u"org.example.listed"_s, u"Listed"_s);
    ws().launch(u"org.example.helper"_s, u"Helper"_s, Platform::ActivationPolicy::accessory);
    ws().launch(QString(), u"No entry"_s);
    QStringList added;
    AddAppMenu menu(u"Add app…"_s, {u"org.example.listed"_s}, [&](const QString& id) { added << id; });
    const auto offered = menu.offered();
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].second, u"org.example.Alpha"_s);
    EXPECT_EQ(offered[1].second, u"org.example.zeta"_s);
    menu.addChosen({u"/usr/share/applications/org.example.New.desktop"_s,
                    u"/usr/share/applications/org.example.listed.desktop"_s, u"/tmp/notes.txt"_s});
    EXPECT_EQ(added, QStringList{u"org.example.New"_s});
}

}  // namespace
}  // namespace quillmar
