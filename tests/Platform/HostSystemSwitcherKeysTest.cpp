#include "Platform/HotKeys/HostSystemSwitcherKeys.h"
#include "support/QuillmarTest.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

using Platform::EventFlags::option;
using Platform::EventFlags::shift;

const QString kSwitcherKeysSchema = QString::fromLatin1(Platform::HostSystemSwitcherKeys::kSchema);

/// The desktop's settings in a private key file, read and written with gsettings.
class SwitcherKeysStore {
public:
    SwitcherKeysStore() {
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(u"GSETTINGS_BACKEND"_s, u"keyfile"_s);
        m_env.insert(u"XDG_CONFIG_HOME"_s, m_dir.path());
        m_env.insert(u"XDG_CURRENT_DESKTOP"_s, u"GNOME"_s);
    }
    bool usable() const {
        return !QStandardPaths::findExecutable(u"gsettings"_s).isEmpty() &&
               gsettings({u"list-keys"_s, kSwitcherKeysSchema}).contains(u"switch-applications"_s);
    }
    QString gsettings(const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(u"gsettings"_s, args);
        p.waitForFinished(test::scaled(10000));
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    QString get(const QString& key) const { return gsettings({u"get"_s, kSwitcherKeysSchema, key}); }
    void set(const QString& key, const QString& value) const {
        gsettings({u"set"_s, kSwitcherKeysSchema, key, value});
    }
    const QProcessEnvironment& env() const { return m_env; }

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
};

// Run in a child process by the test below: takes Alt+Tab, says what the desktop
// now has, and dies without giving anything back.
TEST(DISABLED_SwitcherKeysHelper, TakeAndDie) {
    Platform::HostSystemSwitcherKeys keys;
    ASSERT_TRUE(keys.isAvailable()) << keys.unavailableReason().toStdString();
    ASSERT_TRUE(keys.takeOver({{48, option}, {48, option | shift}}));
    std::printf("taken\n");
    std::fflush(stdout);
    std::raise(SIGKILL);
}

TEST(HostSystemSwitcherKeys, AKilledProcessStillGivesTheDesktopItsKeysBack) {
    SwitcherKeysStore store;
    if (!store.usable()) GTEST_SKIP() << "no gsettings with the window manager's keybindings schema";
    store.set(u"switch-applications"_s, u"['<Super>Tab', '<Alt>Tab']"_s);
    store.set(u"switch-applications-backward"_s, u"['<Shift><Alt>Tab']"_s);
    store.set(u"switch-windows"_s, u"['<Alt>grave']"_s);

    QProcess child;
    child.setProcessEnvironment(store.env());
    child.start(
        QCoreApplication::applicationFilePath(),
        {u"--gtest_also_run_disabled_tests"_s, u"--gtest_filter=DISABLED_SwitcherKeysHelper.TakeAndDie"_s});
    ASSERT_TRUE(test::waitUntil([&] { return child.state() == QProcess::NotRunning; }, 20000));
    ASSERT_TRUE(child.readAllStandardOutput().contains("taken"))
        << child.readAllStandardError().toStdString();
    // The guard writes the saved keys back, one after the other, once its pipe closes.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return store.get(u"switch-applications"_s).contains(u"<Alt>Tab"_s) &&
                   store.get(u"switch-applications-backward"_s).contains(u"<Alt>Tab"_s) &&
                   store.get(u"switch-windows"_s).contains(u"<Alt>grave"_s);
        },
        10000))
        << store.get(u"switch-applications"_s).toStdString();
    EXPECT_EQ(store.get(u"switch-applications"_s), u"['<Super>Tab', '<Alt>Tab']"_s);
    EXPECT_EQ(store.get(u"switch-applications-backward"_s), u"['<Shift><Alt>Tab']"_s);
    EXPECT_EQ(store.get(u"switch-windows"_s), u"['<Alt>grave']"_s);
}

// Points the process's own GLib at the private store, which it chooses once per process.
TEST(HostSystemSwitcherKeys, GivingBackEndsTheGuardQuietly) {
    if (!test::inOwnProcess()) return;
    SwitcherKeysStore store;
    if (!store.usable()) GTEST_SKIP() << "no gsettings with the window manager's keybindings schema";
    store.set(u"switch-applications"_s, u"['<Super>Tab', '<Alt>Tab']"_s);
    for (const char* name : {"GSETTINGS_BACKEND", "XDG_CONFIG_HOME", "XDG_CURRENT_DESKTOP"})
        qputenv(name, store.env().value(QString::fromLatin1(name)).toLocal8Bit());
    Platform::HostSystemSwitcherKeys keys;
    ASSERT_TRUE(keys.isAvailable()) << keys.unavailableReason().toStdString();
    ASSERT_TRUE(keys.takeOver({{48, option}, {48, option | shift}}));
    EXPECT_EQ(store.get(u"switch-applications"_s), u"['<Super>Tab']"_s);
    keys.giveBack();
    EXPECT_EQ(store.get(u"switch-applications"_s), u"['<Super>Tab', '<Alt>Tab']"_s);
    // The user rebinds afterwards: no guard is left to write over it.
    store.set(u"switch-applications"_s, u"['<Super>Tab']"_s);
    EXPECT_FALSE(
        test::waitUntil([&] { return store.get(u"switch-applications"_s).contains(u"Alt"_s); }, 500));
}

}  // namespace
}  // namespace quillmar
