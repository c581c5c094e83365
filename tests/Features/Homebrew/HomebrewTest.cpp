#include "Base/WaitingWork.h"
#include "Core/HUD.h"
#include "Core/StreamingProcess.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/AppUpdates/Shared/AppUpdates.h"
#include "Features/AppUpdates/Shared/AppVersion.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/AppUpdates/Shared/AppsUI.h"
#include "Features/AppUpdates/Shared/OperationBar.h"
#include "Features/AppUpdates/Updates/AppUpdatesView.h"
#include "Features/Homebrew/BrewJson.h"
#include "Features/Homebrew/BrewProcess.h"
#include "Features/Homebrew/Homebrew.h"
#include "Features/Homebrew/HomebrewSettings.h"
#include "Features/Homebrew/HomebrewView.h"
#include "support/LookCheck.h"
#include "support/QuillmarTest.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <csignal>

/// Readable strings in failure messages.
static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quillmar {
namespace {

using State = Homebrew::Operation::State;
using namespace Qt::StringLiterals;

QByteArray recording(const char* name) {
    QFile f(QStringLiteral(QUILLMAR_BREW_RECORDINGS "/") + QString::fromLatin1(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList names(const std::vector<BrewPackage>& list) {
    QStringList out;
    for (const auto& p : list) out << p.id();
    return out;
}

// ---- output and records

TEST(OutputLinesTest, KeepsLinesLikeATerminalAndReadsTheSteps) {
    OutputLines out(3);
    out.append(QStringLiteral("one\r\ntwo\n\x1b[1mthree\x1b[0m 10%\r"));
    out.append(QStringLiteral("\nfour\n"));
    // CR LF is one break; a lone CR empties the line; only the last three lines stay.
    EXPECT_EQ(out.lines, (QStringList{QStringLiteral(""), QStringLiteral("four"), QString()}));
    EXPECT_EQ(out.text(), QStringLiteral("\nfour"));
    OutputLines tail;
    tail.append(QStringLiteral("a\n  \t\nb\n\t\nc\n"));
    EXPECT_EQ(tail.tail(2), QStringLiteral("b\nc"));
    EXPECT_EQ(OutputLines::stripANSI(QStringLiteral("\x1b]0;title\x07ok\x1b[31m!")), QStringLiteral("ok!"));

    const std::vector<std::pair<const char*, std::optional<QString>>> phases{
        {"==> DOWNLOADING x\n==> Installing y\n", QStringLiteral("Downloading")},
        {"==> Pouring ripgrep.bottle\n", QStringLiteral("Installing")},
        {"Updated 2 taps (homebrew/core and homebrew/cask).\n", QStringLiteral("Updating Homebrew")},
        {"==> Running `brew cleanup`...\n", QStringLiteral("Cleaning up")},
        {"==> Purging files\n", QStringLiteral("Removing")},
        {"ripgrep 14.1.0 -> 14.1.1\n", std::nullopt},
    };
    for (const auto& [chunk, phase] : phases)
        EXPECT_EQ(OutputLines::phase(QString::fromLatin1(chunk)), phase) << chunk;
    EXPECT_TRUE(OutputLines::needsTerminal(QStringLiteral("Password:")));
    EXPECT_TRUE(OutputLines::needsTerminal(QStringLiteral("x\nsudo: a terminal is required\n")));
    EXPECT_FALSE(OutputLines::needsTerminal(QStringLiteral("==> Pouring\n")));

    EXPECT_EQ(Homebrew::progressIn(QStringLiteral("### 42.0%\r### 100.0%\r")), 1.0);
    EXPECT_EQ(Homebrew::progressIn(QStringLiteral("12% then 250%")), std::nullopt);
    EXPECT_EQ(Homebrew::progressIn(QStringLiteral("no number")), std::nullopt);
}

TEST(BrewJsonTest, ReadsTheRecordedInventoryOutdatedListAndDetails) {
    const auto inv = BrewJson::parseInfo(recording("info-installed.json"));
    ASSERT_TRUE(inv);
    EXPECT_EQ(names(inv->formulae),
              (QStringList{QStringLiteral("formula:wget"), QStringLiteral("formula:ripgrep"),
                           QStringLiteral("formula:openssl@3"), QStringLiteral("formula:jq")}));
    const BrewPackage& rg = inv->formulae[1];
    EXPECT_EQ(rg.installed, QStringLiteral("14.1.0"));
    EXPECT_EQ(rg.latest, QStringLiteral("14.1.1"));
    EXPECT_TRUE(rg.isOutdated);
    EXPECT_EQ(rg.homepage, QUrl(QStringLiteral("https://github.com/BurntSushi/ripgrep")));
    EXPECT_FALSE(inv->formulae[2].installedOnRequest);
    EXPECT_TRUE(inv->formulae[3].isPinned);

    const auto outdated = BrewJson::parseOutdated(recording("outdated.json"));
    ASSERT_TRUE(outdated);
    EXPECT_EQ(names(*outdated), (QStringList{QStringLiteral("formula:jq"), QStringLiteral("formula:ripgrep"),
                                             QStringLiteral("formula:wget")}));

    const auto details = BrewJson::parseDetails(recording("info-formulae.json"), false);
    ASSERT_TRUE(details);
    EXPECT_EQ(details->package.name, QStringLiteral("ripgrep-all"));
    EXPECT_EQ(details->dependencies, QStringList{QStringLiteral("ripgrep")});
    EXPECT_EQ(details->license, QStringLiteral("AGPL-3.0-or-later"));

    // A cask: display name, app paths from its artifacts, dependencies of both kinds, blank caveats.
    const QByteArray cask =
        R"({"casks":[{"token":"lumen","name":["Lumen Draw"],"version":"2.1,45","installed":"2.0",
        "auto_updates":true,"caveats":"  \n ","depends_on":{"formula":["jq"],"cask":["runtime"]},
        "artifacts":[{"app":["Lumen.app",{"target":"Lumen Draw.app"}]},{"app":["sub/Tool.app"]},
                     {"app":["x"],"target":"/opt/../opt/Lumen"},{"uninstall":[{"quit":"x"}]},"text",
                     {"artifact":["lumen.desktop",{"target":"~/.local/share/applications/lumen.desktop"}]},
                     {"artifact":["Lumen.AppImage",{"target":"$HOME/Applications/Lumen.AppImage"}]},
                     {"artifact":["completions/lumen.fish",{"target":"~/.config/fish/lumen.fish"}]}]}]})";
    const auto c = BrewJson::parseDetails(cask, true);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->package.displayName, QStringLiteral("Lumen Draw"));
    EXPECT_EQ(c->package.appPaths,
              (QStringList{QStringLiteral("/Applications/Lumen Draw.app"),
                           QStringLiteral("/Applications/Tool.app"), QStringLiteral("/opt/Lumen"),
                           QDir::homePath() + u"/.local/share/applications/lumen.desktop"_s,
                           QDir::homePath() + u"/Applications/Lumen.AppImage"_s}));
    EXPECT_EQ(c->dependencies, (QStringList{QStringLiteral("jq"), QStringLiteral("runtime")}));
    EXPECT_FALSE(c->caveats);
    EXPECT_TRUE(c->package.autoUpdates);
    EXPECT_TRUE(c->package.isApp());
    // Only a record that lists what a cask installs can say it is no app.
    for (const auto& [artifacts, app] :
         {std::pair{"", true}, std::pair{R"(,"artifacts":[])", true},
          std::pair{R"(,"artifacts":[{"binary":["bin/tool"]},{"uninstall":[]}])", false}}) {
        const auto d =
            BrewJson::parseDetails(QByteArray(R"({"casks":[{"token":"t")") + artifacts + "}]}", true);
        ASSERT_TRUE(d) << artifacts;
        EXPECT_EQ(d->package.isApp(), app) << artifacts;
    }

    // Unreadable answers are none, not empty lists.
    for (const char* bad : {"", "not json", "[1,2]", "{\"formulae\":"}) {
        EXPECT_FALSE(BrewJson::parseInfo(bad)) << bad;
        EXPECT_FALSE(BrewJson::parseOutdated(bad)) << bad;
    }
    EXPECT_FALSE(BrewJson::parseDetails(R"({"formulae":[]})", false));
}

TEST(BrewJsonTest, SearchNamesRankingAndTokens) {
    const auto found = BrewJson::parseNames(QString::fromUtf8(recording("search.txt")), false);
    EXPECT_EQ(names(found),
              (QStringList{QStringLiteral("formula:ripgrep-all"), QStringLiteral("formula:ripgrep"),
                           QStringLiteral("formula:pdfgrep")}));
    std::vector<BrewPackage> list;
    for (const char* n : {"gh", "legit", "git-lfs", "git"}) {
        BrewPackage p;
        p.name = QString::fromLatin1(n);
        list.push_back(p);
    }
    EXPECT_EQ(names(BrewJson::rank(list, QStringLiteral("Git"))),
              (QStringList{QStringLiteral("formula:git"), QStringLiteral("formula:git-lfs"),
                           QStringLiteral("formula:legit"), QStringLiteral("formula:gh")}));
    for (const char* ok : {"python@3.12", "owner/tap/name", "c++", "a"})
        EXPECT_TRUE(BrewJson::isValidToken(QString::fromLatin1(ok))) << ok;
    for (const char* bad : {"", "-rf", ".hidden", "/etc", "a..b", "a//b", "two words", "café"})
        EXPECT_FALSE(BrewJson::isValidToken(QString::fromUtf8(bad))) << bad;
    EXPECT_FALSE(BrewJson::isValidToken(QString(201, u'a')));
}

// Outdated packages become updates of the applications they installed, of tools, or nothing.
TEST(BrewUpdatesTest, CasksMatchTheirInstalledApplicationsAndTheRestAreTools) {
    const auto pkg = [](const char* name, bool cask, const char* installed, const char* latest) {
        BrewPackage p;
        p.name = QString::fromLatin1(name);
        p.isCask = cask;
        if (installed) p.installed = QString::fromLatin1(installed);
        if (latest) p.latest = QString::fromLatin1(latest);
        return p;
    };
    const auto bundle = [](const char* path, const char* id, const char* version, const char* build = "") {
        InstalledBundle b;
        b.path = QString::fromLatin1(path);
        b.name = QString::fromLatin1(id).section(u'.', -1);
        b.bundleID = QString::fromLatin1(id);
        b.shortVersion = QString::fromLatin1(version);
        b.build = QString::fromLatin1(build);
        return b;
    };
    BrewInstalled installed;
    BrewPackage editor = pkg("editor", true, "1.2", nullptr);
    editor.appPaths = {u"/apps/Editor"_s};
    editor.summary = u"Writes text"_s;
    editor.homepage = QUrl(u"https://editor.example"_s);
    BrewPackage twin = editor;  // a second cask of the same name: the first one counts
    twin.summary = u"Not this one"_s;
    BrewPackage player = pkg("player", true, "3.0", nullptr);
    player.appPaths = {u"/apps/Player-old"_s, u"/apps/Player"_s};
    player.autoUpdates = true;
    BrewPackage moved = pkg("moved", true, "1.0", nullptr);
    moved.appPaths = {u"/apps/Moved"_s};
    BrewPackage font = pkg("font-mono", true, "2.0", nullptr);
    font.displayName = u"Mono Font"_s;
    font.summary = u"A face"_s;
    font.installsNoApp = true;
    // A cask whose record lists nothing it installs: an app without a known place.
    BrewPackage plain = pkg("browserx", true, "133.0", nullptr);
    plain.displayName = u"BrowserX"_s;
    plain.autoUpdates = true;
    BrewPackage idle = pkg("idle", true, "1.0", nullptr);
    idle.appPaths = {u"/apps/Idle/"_s};
    BrewPackage jq = pkg("jq", false, "1.6", nullptr);
    jq.summary = u"JSON processor"_s;
    installed.casks = {editor, twin, player, moved, font, idle, plain};
    installed.formulae = {jq};
    const std::vector<InstalledBundle> bundles = {bundle("/apps/Editor", "org.example.Editor", "1.5"),
                                                  bundle("/apps/Player", "org.example.Player", "", "77"),
                                                  bundle("/apps/Idle", "org.example.Idle", "1.0")};

    struct Case {
        const char* what;
        BrewPackage outdated;
        const char* id;  // nullptr: no update
        const char* installedVersion = "";
    };
    BrewPackage pinned = pkg("jq", false, "1.6", "1.7");
    pinned.isPinned = true;
    const Case cases[] = {
        {"the app updated itself to what is offered", pkg("editor", true, "1.2", "1.5"), nullptr},
        {"the app is behind the offer", pkg("editor", true, "1.2", "1.6"), "org.example.Editor", "1.5"},
        {"no record: the self-update test does not apply", pkg("editor", true, nullptr, "1.6"),
         "org.example.Editor", "1.5"},
        {"no record, and the app already has what is offered", pkg("editor", true, nullptr, "1.5"), nullptr},
        {"only the second application is installed; its build stands in", pkg("player", true, "3.0", "3.1"),
         "org.example.Player", "77"},
        {"the application was moved away", pkg("moved", true, "1.0", "1.1"), nullptr},
        {"a cask without an application", pkg("font-mono", true, "2.0", "2.1"), "cask:font-mono", "2.0"},
        {"a cask that is not installed", pkg("ghost", true, nullptr, "1.0"), "cask:ghost", "?"},
        {"a cask that names no place for its app", pkg("browserx", true, "133.0", "134.0"), "cask:browserx",
         "133.0"},
        {"an offer of \"LATEST\"", pkg("editor", true, "1.2", "LATEST"), nullptr},
        {"an empty offer", pkg("editor", true, "1.2", ""), nullptr},
        {"a pinned formula", pinned, nullptr},
        {"a formula", pkg("jq", false, "1.6", "1.7"), "formula:jq", "1.6"},
        {"a formula offered the version it has", pkg("jq", false, "1.8.0", "1.8.0"), nullptr},
        {"a formula offered an older version", pkg("jq", false, "1.8.0", "1.7.1"), nullptr},
        {"a cask without an application offered what it has", pkg("font-mono", true, "2.0", "v2.0"), nullptr},
        {"a formula missing from the installed list", pkg("yq", false, nullptr, "4.0"), "formula:yq", "?"},
    };
    for (const Case& c : cases) {
        const auto result = brewUpdates(installed, {c.outdated}, bundles);
        if (!c.id) {
            EXPECT_TRUE(result.updates.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(result.updates.size(), 1u) << c.what;
        const AppUpdate& u = result.updates.front();
        EXPECT_EQ(u.id, QString::fromLatin1(c.id)) << c.what;
        EXPECT_EQ(u.installedVersion, QString::fromLatin1(c.installedVersion)) << c.what;
        EXPECT_EQ(u.brewToken, c.outdated.name) << c.what;
        EXPECT_EQ(u.brewIsCask, c.outdated.isCask) << c.what;
        EXPECT_EQ(u.availableVersion, AppVersion::normalize(*c.outdated.latest)) << c.what;
    }

    // Fields of what was matched: the application's own, the first cask's page and summary.
    const auto all = brewUpdates(installed,
                                 {pkg("editor", true, "1.2", "1.6"), pkg("player", true, "3.0", "3.1"),
                                  pkg("font-mono", true, "2.0", "2.1"), pkg("jq", false, "1.6", "1.7"),
                                  pkg("yq", false, nullptr, "4.0"), pkg("browserx", true, "133.0", "134.0"),
                                  pkg("ghost", true, nullptr, "1.0")},
                                 bundles);
    ASSERT_EQ(all.updates.size(), 7u);
    EXPECT_EQ(all.updates[0].source, UpdateSource::homebrew);
    EXPECT_EQ(all.updates[0].name, u"Editor"_s);
    EXPECT_EQ(all.updates[0].appPath, u"/apps/Editor"_s);
    EXPECT_EQ(all.updates[0].bundleID, u"org.example.Editor"_s);
    EXPECT_EQ(all.updates[0].detail, u"Writes text"_s);
    EXPECT_EQ(all.updates[0].pageURL, QUrl(u"https://editor.example"_s));
    EXPECT_EQ(all.updates[1].appPath, u"/apps/Player"_s);
    EXPECT_EQ(all.updates[1].detail, u"Also updates itself"_s);
    EXPECT_EQ(all.updates[2].source, UpdateSource::tools);
    EXPECT_EQ(all.updates[2].name, u"Mono Font"_s);
    EXPECT_EQ(all.updates[2].detail, u"A face"_s);
    EXPECT_FALSE(all.updates[2].appPath);
    EXPECT_EQ(all.updates[3].name, u"jq"_s);
    EXPECT_EQ(all.updates[3].detail, u"JSON processor"_s);
    EXPECT_FALSE(all.updates[4].detail);
    EXPECT_FALSE(all.updates[4].pageURL);
    // Listed with the apps, as the package window counts it; one not installed is no app known.
    EXPECT_EQ(all.updates[5].source, UpdateSource::homebrew);
    EXPECT_EQ(all.updates[5].name, u"BrowserX"_s);
    EXPECT_EQ(all.updates[5].detail, u"Also updates itself"_s);
    EXPECT_FALSE(all.updates[5].appPath);
    EXPECT_EQ(all.updates[6].source, UpdateSource::tools);
    // Every installed cask's found application is claimed, outdated or not; a moved one is not.
    EXPECT_EQ(all.managedPaths, (QSet<QString>{u"/apps/Editor"_s, u"/apps/Player"_s, u"/apps/Idle"_s}));
}

// ---- environment and hand-off

TEST(BrewEnvironmentTest, CarriesTheShellsHomebrewAndProxySettingsAndForcesQuiet) {
    const QByteArray out = QByteArray("profile noise __M__ more noise __M__") +
                           QByteArray("HOMEBREW_PREFIX=/x\0PATH=/evil\0", 31) +
                           QByteArray("HTTPS_PROXY=http://p:3128\0HOMEBREW_COLOR=1\0broken\0", 50);
    const auto login = BrewEnvironment::carriedOver(out, "__M__");
    EXPECT_EQ(login.value(QStringLiteral("HOMEBREW_PREFIX")), QStringLiteral("/x"));
    EXPECT_EQ(login.value(QStringLiteral("HTTPS_PROXY")), QStringLiteral("http://p:3128"));
    EXPECT_FALSE(login.contains(QStringLiteral("PATH")));
    const auto env = BrewEnvironment::compose(
        {{QStringLiteral("PATH"), QStringLiteral("/mine")}, {QStringLiteral("HOME"), QStringLiteral("/h")}},
        login);
    EXPECT_EQ(env.value(QStringLiteral("PATH")), BrewEnvironment::searchPath());
    EXPECT_EQ(env.value(QStringLiteral("HOMEBREW_NO_AUTO_UPDATE")), QStringLiteral("1"));
    EXPECT_EQ(env.value(QStringLiteral("NONINTERACTIVE")), QStringLiteral("1"));
    EXPECT_FALSE(env.contains(QStringLiteral("HOMEBREW_COLOR")));
    EXPECT_EQ(env.value(QStringLiteral("HOME")), QStringLiteral("/h"));
    EXPECT_TRUE(BrewEnvironment::carriedOver("no marker", "__M__").isEmpty());
}

// The terminal closes when its program ends: after the command and its closing line, a shell of
// the user's keeps it open (here it reads what is typed next) instead of the script ending there.
TEST(TerminalHandoffTest, TheWindowStaysOpenAfterAFailedCommand) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"handoff"_s);
    test::writeText(path, TerminalHandoff::script({u"/bin/sh"_s, u"-c"_s, u"echo upgrading; exit 3"_s},
                                                  u"Quillmar: Updating ripgrep"_s, {}, u"/bin/sh"_s));
    QProcess sh;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, dir.path());
    env.remove(u"ENV"_s);
    sh.setProcessEnvironment(env);
    sh.start(u"/bin/sh"_s, {path});
    ASSERT_TRUE(sh.waitForStarted());
    sh.write("echo still-open\nexit\n");
    sh.closeWriteChannel();
    ASSERT_TRUE(sh.waitForFinished(20000));
    const QString out = QString::fromUtf8(sh.readAllStandardOutput());
    EXPECT_TRUE(out.contains(u"That did not finish. Scroll up to see what happened."_s)) << out.toStdString();
    EXPECT_TRUE(out.contains(u"still-open"_s)) << out.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

TEST(TerminalHandoffTest, TheScriptDeletesItselfAndQuotesEveryArgument) {
    const QStringList command{QStringLiteral("/opt/brew"), QStringLiteral("install"), QStringLiteral("it's")};
    const QString bash = TerminalHandoff::script(command, QStringLiteral("Quillmar: Installing"), {},
                                                 QStringLiteral("/bin/bash"));
    EXPECT_TRUE(bash.startsWith(QStringLiteral("#!/bin/sh\nrm -f \"$0\"\nexec '/bin/bash' -l -i -c ")));
    EXPECT_TRUE(bash.contains(QStringLiteral("Done. You can close this window")));
    const QString fish = TerminalHandoff::script(command, QStringLiteral("b"), QStringLiteral("e"),
                                                 QStringLiteral("/usr/bin/fish"));
    EXPECT_FALSE(fish.contains(QStringLiteral("echo")));
    EXPECT_TRUE(TerminalHandoff::script(command, {}, {}, QStringLiteral("/bin/tcsh"))
                    .contains(QStringLiteral("' -i -c '")));
    // The quoted command, run by a real shell, gives the arguments back unchanged.
    const QString quoted = TerminalHandoff::quote(QStringLiteral("it's a \"test\" $HOME"));
    const auto r = Shell::runBlocking(QStringLiteral("/bin/sh"),
                                      {QStringLiteral("-c"), QStringLiteral("printf %s ") + quoted});
    EXPECT_EQ(r.output, QStringLiteral("it's a \"test\" $HOME"));
}

// ---- the streaming child, on real processes

class StreamingProcessTest : public test::QuillmarTest {};

TEST_F(StreamingProcessTest, StreamsWholeLinesAndTheRestAtTheEnd) {
    StreamingProcess p(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"), QStringLiteral("printf 'one\\n'; sleep 0.2; printf 'two'")}, {},
                       60);
    QStringList chunks;
    std::optional<StreamingProcess::Ending> ending;
    p.start([&](const QString& c) { chunks << c; }, [&](const auto& e) { ending = e; });
    ASSERT_TRUE(test::waitUntil([&] { return ending.has_value(); }, 5000));
    EXPECT_EQ(chunks, (QStringList{QStringLiteral("one\n"), QStringLiteral("two")}));
    ASSERT_TRUE(std::holds_alternative<StreamingProcess::Exited>(*ending));
    EXPECT_EQ(std::get<StreamingProcess::Exited>(*ending).status, 0);

    StreamingProcess missing(QStringLiteral("/nonexistent/brew"), {}, {}, 60);
    std::optional<StreamingProcess::Ending> failed;
    missing.start({}, [&](const auto& e) { failed = e; });
    ASSERT_TRUE(failed.has_value()) << "a launch failure is reported at once";
    EXPECT_TRUE(std::holds_alternative<StreamingProcess::FailedToStart>(*failed));
}

TEST_F(StreamingProcessTest, CancelEndsAChildThatIgnoresSigtermAndItsGroup) {
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("grandchild"));
    StreamingProcess p(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("trap '' TERM; sleep 300 & echo $! > '%1'; echo started; "
                                              "while :; do sleep 1; done")
                                   .arg(pidFile)},
        {}, 60);
    std::optional<StreamingProcess::Ending> ending;
    bool started = false;
    p.start([&](const QString&) { started = true; }, [&](const auto& e) { ending = e; });
    ASSERT_TRUE(test::waitUntil([&] { return started; }, 5000));
    const pid_t grandchild = pid_t(test::readText(pidFile).trimmed().toInt());
    ASSERT_GT(grandchild, 0);
    QElapsedTimer clock;
    clock.start();
    p.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return ending.has_value(); }, 8000));
    EXPECT_TRUE(std::holds_alternative<StreamingProcess::Cancelled>(*ending));
    EXPECT_GE(clock.elapsed(), 1500) << "SIGTERM was ignored, so SIGKILL came after the grace";
    EXPECT_TRUE(test::waitUntil([&] { return test::processEnded(grandchild); }, 3000))
        << "the grandchild outlived the cancel";
}

TEST_F(StreamingProcessTest, SilenceEndsTheRunAsTimedOut) {
    StreamingProcess p(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo hi; sleep 30")},
                       {}, 0.3, 0.1);
    std::optional<StreamingProcess::Ending> ending;
    p.start({}, [&](const auto& e) { ending = e; });
    ASSERT_TRUE(test::waitUntil([&] { return ending.has_value(); }, 5000));
    EXPECT_TRUE(std::holds_alternative<StreamingProcess::TimedOut>(*ending));
}

// ---- the model and queue against the stand-in

class HomebrewTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        ASSERT_TRUE(m_out.isValid());
        qputenv("BREW_STANDIN_OUT", m_out.path().toUtf8());
        BrewEnvironment::resetForTesting(QStringLiteral(QUILLMAR_BREW_RECORDINGS "/login-shell"));
        BrewRunner::setLocationsForTesting({QStringLiteral(QUILLMAR_BREW_RECORDINGS "/brew")});
        AppsPreferences::shared().brewGreedy.set(false);
        AppsPreferences::shared().brewUpdateFirst.set(false);
    }
    void TearDown() override {
        // Reads a case started may still be on their way (a view refreshing as it closes):
        // they end on the stand-ins, before the next case, and never run past the process's end.
        EXPECT_TRUE(waitingWork().waitForDone(test::scaled(30000))) << "brew's reads outlived the case";
        BrewRunner::setLocationsForTesting({});
        BrewEnvironment::resetForTesting();
        test::QuillmarTest::TearDown();
    }
    void flag(const char* name) {
        test::writeText(m_out.filePath(QString::fromLatin1(name)), QStringLiteral("1"));
    }
    QStringList calls() const {
        return test::readText(m_out.filePath(QStringLiteral("calls"))).split(u'\n', Qt::SkipEmptyParts);
    }
    void refreshed(Homebrew& brew) {
        brew.refresh();
        ASSERT_TRUE(
            test::waitUntil([&] { return brew.lastRefresh().has_value() && !brew.isLoading(); }, 20000));
    }
    static bool allEnded(const Homebrew& brew) {
        return std::all_of(brew.operations().begin(), brew.operations().end(),
                           [](const auto& op) { return op->hasEnded(); });
    }

    QTemporaryDir m_out;
};

// An offered version that is empty or "latest" is no update: not listed, not counted.
TEST_F(HomebrewTest, OffersWithoutANewerVersionAreNeitherListedNorCounted) {
    test::writeText(
        m_out.filePath(QStringLiteral("outdated.json")),
        QStringLiteral(
            R"({"formulae":[{"name":"ripgrep","installed_versions":["14.1.0"],"current_version":"14.1.1","pinned":false},)"
            R"({"name":"wget","installed_versions":["1.0"],"current_version":"","pinned":false},)"
            R"({"name":"jq","installed_versions":["2.0"],"current_version":"latest","pinned":false}],"casks":[]})"));
    Homebrew brew;
    refreshed(brew);
    EXPECT_EQ(names(brew.outdated()), QStringList{QStringLiteral("formula:ripgrep")});
    EXPECT_EQ(HomebrewView::count(HomebrewView::Section::updates, brew), 1);
}

TEST_F(HomebrewTest, RefreshReadsTheListsVersionAndLeavesPinnedOnesOutOfUpdates) {
    Homebrew brew;
    ASSERT_TRUE(brew.brewPath());
    refreshed(brew);
    EXPECT_EQ(brew.version(), QStringLiteral("4.4.9"));
    // The profile's Homebrew setting reaches brew; its search path does not.
    EXPECT_EQ(test::readText(m_out.filePath(QStringLiteral("env"))).trimmed(),
              QStringLiteral("yes ") + BrewEnvironment::searchPath());
    EXPECT_FALSE(brew.lastError());
    EXPECT_EQ(names(brew.installed()),
              (QStringList{QStringLiteral("formula:jq"), QStringLiteral("formula:openssl@3"),
                           QStringLiteral("formula:ripgrep"), QStringLiteral("formula:wget")}));
    // jq is pinned; wget is offered the version it has, which is no update.
    ASSERT_EQ(names(brew.outdated()), QStringList{QStringLiteral("formula:ripgrep")});
    EXPECT_EQ(brew.outdated()[0].summary, QStringLiteral("Search tool like grep and The Silver Searcher"));
    EXPECT_EQ(HomebrewView::count(HomebrewView::Section::tools, brew), 3) << "openssl@3 is only a dependency";
    // The loader keeps the pinned one, and answers from the refresh's cache within its age.
    std::optional<std::vector<BrewPackage>> outdated;
    brew.loadOutdated(true, &brew, [&](auto list) { outdated = list; });
    ASSERT_TRUE(test::waitUntil([&] { return outdated.has_value(); }, 10000));
    EXPECT_EQ(names(*outdated), (QStringList{QStringLiteral("formula:jq"), QStringLiteral("formula:ripgrep"),
                                             QStringLiteral("formula:wget")}));
    // The window lists the update under its section, in both appearances.
    HomebrewView view(brew);
    view.resize(900, 620);
    EXPECT_TRUE(test::renderToFile(view, QStringLiteral("homebrew-window"), false));
    EXPECT_TRUE(test::renderToFile(view, QStringLiteral("homebrew-window"), true));
    EXPECT_EQ(view.findChildren<QWidget*>(QStringLiteral("packageRow")).size(), 1);
    // The installed tools offer the same updates: not wget at the version it has (though brew
    // marks it outdated), and not the pinned jq, which says why.
    view.go(HomebrewView::Section::tools);
    QStringList offered, pinned;
    for (QWidget* row : view.findChildren<QWidget*>(QStringLiteral("packageRow"))) {
        if (!row->isVisibleTo(&view)) continue;  // the section's earlier list, on its way out
        const QString name = row->findChildren<TextLabel*>().first()->text();
        if (row->findChild<QPushButton*>(QStringLiteral("update"))) offered << name;
        for (const SourcePill* pill : row->findChildren<SourcePill*>())
            if (pill->title() == u"Pinned"_s) pinned << name;
    }
    EXPECT_EQ(offered, QStringList{u"ripgrep"_s});
    EXPECT_EQ(pinned, QStringList{u"jq"_s});
    view.go(HomebrewView::Section::updates);
    // At the narrowest width that keeps the inspector beside the list, the header's title and
    // buttons are whole.
    view.resize(860, 500);
    view.show();
    const auto shown = [&](const QString& name) -> QWidget* {
        for (QWidget* w : view.findChildren<QWidget*>(name))
            if (w->isVisibleTo(&view)) return w;
        return nullptr;
    };
    const auto inView = [&](const QWidget* w) { return QRect(w->mapTo(&view, QPoint(0, 0)), w->size()); };
    for (HomebrewView::Section s : {HomebrewView::Section::updates, HomebrewView::Section::tools}) {
        view.go(s);
        view.inspect(brew.outdated()[0]);
        ASSERT_TRUE(test::waitUntil([&] {
            QWidget* inspector = shown(QStringLiteral("inspector"));
            return inspector && inView(inspector).left() > 250;
        }));
        QApplication::processEvents();
        // A rebuild of the window may replace the inspector: measure the one shown now.
        QWidget* shownInspector = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (shownInspector = shown(QStringLiteral("inspector"))); }));
        const QRect inspector = inView(shownInspector);
        for (const char* name : {"updateHomebrew", "refresh", "updateAll"}) {
            auto* button = qobject_cast<QPushButton*>(shown(QString::fromLatin1(name)));
            if (!button) continue;  // "Update all" shows only where there are updates
            EXPECT_GE(button->width(), button->sizeHint().width()) << name << " is cut";
            EXPECT_FALSE(inView(button).intersects(inspector)) << name << " lies under the inspector";
        }
        for (const TextLabel* label : view.findChildren<TextLabel*>())
            if (label->isVisibleTo(&view) && label->text() == HomebrewView::title(s) &&
                inView(label).left() > 250)
                EXPECT_FALSE(label->wasElided()) << label->text().toStdString();
    }
    // At the window's smallest size every text and button fits, with the inspector closed and
    // open (it then stands in the list's place), in both appearances.
    view.inspect(std::nullopt);
    QCoreApplication::processEvents();  // the window's least size follows the closed inspector
    view.resize(520, 400);
    ASSERT_EQ(view.size(), QSize(520, 400)) << "the content asks for a larger window";
    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        for (bool inspecting : {false, true}) {
            view.go(HomebrewView::Section::tools);
            view.inspect(inspecting ? std::optional(brew.outdated()[0]) : std::nullopt);
            QStringList problems;
            test::waitUntil(
                [&] {
                    QCoreApplication::processEvents();
                    problems = test::clippedTexts(&view) + test::unreachable(&view);
                    return problems.isEmpty() && bool(shown(QStringLiteral("inspector"))) == inspecting;
                },
                5000);
            EXPECT_TRUE(problems.isEmpty())
                << (inspecting ? "inspecting: " : "listing: ") << problems.join(u", "_s).toStdString();
            EXPECT_EQ(bool(shown(QStringLiteral("packageRow"))), !inspecting);
            EXPECT_TRUE(test::renderToFile(
                view, inspecting ? u"homebrew-smallest-inspector"_s : u"homebrew-smallest"_s, dark));
        }
    }
    Theme::setDarkOverride(std::nullopt);
    view.inspect(std::nullopt);
    view.hide();
    const int before = int(calls().size());
    std::optional<Homebrew::Inventory> inv;
    brew.loadInventory(120, &brew, [&](auto i) { inv = i; });
    ASSERT_TRUE(test::waitUntil([&] { return inv.has_value(); }, 5000));
    EXPECT_EQ(inv->formulae.size(), 4u);
    EXPECT_EQ(int(calls().size()), before) << "the cache answered";
}

TEST_F(HomebrewTest, QueueRunsOneAtATimeFollowsTheOutputAndDropsDuplicates) {
    flag("slow");
    Homebrew brew;
    refreshed(brew);
    const BrewPackage rg = brew.outdated()[0];
    brew.upgrade(rg);
    brew.upgrade(rg);  // a second click queues nothing
    BrewPackage all;
    all.name = QStringLiteral("ripgrep-all");
    brew.install(all);
    ASSERT_EQ(brew.operations().size(), 2u);
    EXPECT_EQ(brew.operations()[0]->title, QStringLiteral("Updating ripgrep"));
    EXPECT_EQ(brew.operations()[1]->state, State::queued);
    EXPECT_TRUE(brew.busy().contains(QStringLiteral("formula:ripgrep")));
    QStringList phases;
    bool sawProgress = false;
    QObject::connect(&brew, &Homebrew::changed, &brew, [&] {
        const auto& op = brew.operations()[0];
        if (phases.isEmpty() || phases.last() != op->phase) phases << op->phase;
        if (op->progress && *op->progress > 0.4 && *op->progress < 0.5) sawProgress = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return allEnded(brew); }, 20000));
    EXPECT_EQ(brew.operations()[0]->state, State::succeeded);
    EXPECT_EQ(brew.operations()[1]->state, State::succeeded);
    EXPECT_TRUE(phases.contains(QStringLiteral("Downloading"))) << phases.join(u',').toStdString();
    EXPECT_TRUE(phases.contains(QStringLiteral("Installing"))) << phases.join(u',').toStdString();
    EXPECT_TRUE(sawProgress);
    EXPECT_TRUE(brew.operations()[0]->log.contains(QStringLiteral("14.1.1: 14 files")));
    EXPECT_TRUE(calls().contains(QStringLiteral("upgrade --formula ripgrep")));
    EXPECT_TRUE(calls().contains(QStringLiteral("install --formula ripgrep-all")));
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("ripgrep-all installed"));
    brew.clearFinished();
    EXPECT_TRUE(brew.operations().empty());
}

TEST_F(HomebrewTest, BatchUpgradeReportsOnceAndInvalidNamesNeverReachBrew) {
    AppsPreferences::shared().brewUpdateFirst.set(true);
    AppsPreferences::shared().brewGreedy.set(true);
    Homebrew brew;
    BrewPackage a, b, cask, bad;
    a.name = QStringLiteral("wget");
    b.name = QStringLiteral("jq");
    cask.name = QStringLiteral("lumen");
    cask.isCask = true;
    cask.displayName = QStringLiteral("Lumen Draw");
    bad.name = QStringLiteral("--force");
    EXPECT_FALSE(brew.upgrade({bad}, false, [](bool) { ADD_FAILURE() << "nothing was queued"; }));
    EXPECT_TRUE(brew.operations().empty());
    // The window's Update of one bad name says why nothing happens.
    brew.upgrade(bad);
    EXPECT_TRUE(brew.operations().empty());
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Couldn't update --force"));
    std::vector<bool> reports;
    ASSERT_TRUE(brew.upgrade({a, bad, cask, b}, false, [&](bool ok) { reports.push_back(ok); }));
    ASSERT_EQ(brew.operations().size(), 3u);
    EXPECT_EQ(brew.operations()[0]->arguments, QStringList{QStringLiteral("update")});
    EXPECT_EQ(brew.operations()[1]->title, QStringLiteral("Updating 2 tools"));
    EXPECT_EQ(brew.operations()[1]->arguments,
              (QStringList{QStringLiteral("upgrade"), QStringLiteral("--formula"), QStringLiteral("wget"),
                           QStringLiteral("jq")}));
    EXPECT_EQ(brew.operations()[2]->title, QStringLiteral("Updating Lumen Draw"));
    EXPECT_EQ(brew.operations()[2]->arguments,
              (QStringList{QStringLiteral("upgrade"), QStringLiteral("--cask"), QStringLiteral("--greedy"),
                           QStringLiteral("lumen")}));
    ASSERT_TRUE(test::waitUntil([&] { return allEnded(brew) && !reports.empty(); }, 20000));
    EXPECT_EQ(reports, std::vector<bool>{true});
}

// A check that failed is never "up to date", nor "checked just now"; the last good check stands.
TEST_F(HomebrewTest, AFailedCheckIsNeverUpToDate) {
    {
        // Nor is a check that has not happened yet.
        Homebrew unchecked;
        EXPECT_FALSE(
            HomebrewView::subtitle(HomebrewView::Section::updates, unchecked).contains(u"up to date"));
    }
    flag("broken");
    Homebrew brew;
    brew.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return !brew.isLoading(); }, 20000));
    ASSERT_TRUE(brew.lastError());
    EXPECT_TRUE(brew.updatesCheckFailed());
    EXPECT_FALSE(brew.lastRefresh());
    const QString subtitle = HomebrewView::subtitle(HomebrewView::Section::updates, brew);
    EXPECT_EQ(subtitle, QStringLiteral("Couldn't check for updates"));
    HomebrewView view(brew);
    QStringList shown;
    for (const TextLabel* label : view.findChildren<TextLabel*>()) shown << label->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("Couldn't check for updates")))
        << shown.join(u'|').toStdString();
    EXPECT_FALSE(shown.join(u'|').contains(u"up to date")) << shown.join(u'|').toStdString();

    QFile::remove(m_out.filePath(QStringLiteral("broken")));
    refreshed(brew);
    EXPECT_FALSE(brew.updatesCheckFailed());
    const QDateTime good = *brew.lastRefresh();
    flag("broken");
    brew.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return !brew.isLoading(); }, 20000));
    EXPECT_EQ(brew.lastRefresh(), good) << "the failed check is not the last check";
    EXPECT_FALSE(HomebrewView::subtitle(HomebrewView::Section::updates, brew).contains(u"up to date"));
}

// App updates offers what the package window offers: no pinned package, and none whose
// version to offer says nothing ("latest", empty). A failing upgrade started there shows in
// its operation bar with its output and the hand-off to a terminal, not only in a HUD.
TEST_F(HomebrewTest, AppUpdatesOffersNoPinnedPackageAndShowsAFailedUpgrade) {
    const auto package = [](const char* name, const char* latest, bool pinned = false) {
        BrewPackage p;
        p.name = QString::fromLatin1(name);
        p.installed = QStringLiteral("1.0");
        if (latest) p.latest = QString::fromLatin1(latest);
        p.isPinned = pinned;
        return p;
    };
    const auto offered =
        brewUpdates({},
                    {package("held", "2.0", true), package("rolling", "latest"), package("shouty", "LATEST"),
                     package("blank", ""), package("none", nullptr), package("real", "2.0")},
                    {});
    ASSERT_EQ(offered.updates.size(), 1u);
    EXPECT_EQ(offered.updates[0].id, u"formula:real");

    Homebrew brew;
    ASSERT_TRUE(brew.brewPath());
    auto& prefs = AppsPreferences::shared();
    prefs.updatesUseHomebrew.set(true);
    prefs.updatesShowTools.set(true);
    AppUpdates updates;
    QTemporaryDir apps;
    AppInventory::Roots roots;
    roots.applications = {apps.path()};
    roots.packageVersions = false;
    updates.setRoots(roots);
    updates.setToolRunner([](const QString&, const QStringList&, double) { return Shell::Result{}; });
    updates.setPackageChannel(homebrewChannel(brew));
    updates.check(false);
    ASSERT_TRUE(test::waitUntil([&] { return !updates.isChecking(); }, 20000));
    QStringList ids;
    for (const AppUpdate& u : updates.updates()) ids << u.id;
    EXPECT_EQ(ids, QStringList{QStringLiteral("formula:ripgrep")}) << "jq is pinned";

    ToolOperations tools;
    AppUpdatesView view(updates, nullptr, tools);
    view.resize(900, 620);
    view.show();
    flag("fail");
    updates.install(updates.updates());
    ASSERT_TRUE(test::waitUntil([&] { return updates.installing().isEmpty() && allEnded(brew); }, 10000));
    ASSERT_TRUE(test::waitUntil([&] { return view.operationBar() != nullptr; }, 5000))
        << "the upgrade shows no operation bar in App updates";
    OperationBar* bar = view.operationBar();
    ASSERT_TRUE(test::waitUntil([&] { return bar->terminalButton()->isVisibleTo(&view); }, 5000))
        << "no way to continue in a terminal";
    EXPECT_EQ(bar->terminalButton()->text(), u"Continue in a terminal");
    bar->setShowsOutput(true);
    EXPECT_TRUE(bar->console()->shownText().contains(u"sudo")) << bar->console()->shownText().toStdString();
    EXPECT_FALSE(updates.installErrors().value(QStringLiteral("formula:ripgrep")).isEmpty());
    EXPECT_EQ(updates.updates().size(), 1u) << "a failed upgrade keeps its update";
    EXPECT_TRUE(test::renderToFile(view, QStringLiteral("app-updates-failed-upgrade"), false));
}

TEST_F(HomebrewTest, AFailureThatAsksForAPasswordSaysSo) {
    flag("fail");
    Homebrew brew;
    BrewPackage p;
    p.name = QStringLiteral("ripgrep-all");
    brew.install(p);
    ASSERT_TRUE(test::waitUntil([&] { return allEnded(brew); }, 10000));
    const auto& op = brew.operations()[0];
    EXPECT_EQ(op->state, State::failed);
    EXPECT_EQ(op->phase, QStringLiteral("Needs your password"));
    EXPECT_TRUE(op->needsTerminal);
    EXPECT_EQ(op->summary, QStringLiteral("Error: Failure while executing; `/usr/bin/sudo -u root -- "
                                          "/bin/mkdir -p /opt/example` exited with 1."));
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Homebrew couldn't finish"));
}

TEST_F(HomebrewTest, CancelEndsAHungBrewAndItsHelpersAndWithdrawsQueuedOnes) {
    flag("hang");
    Homebrew brew;
    BrewPackage a, b;
    a.name = QStringLiteral("ripgrep");
    b.name = QStringLiteral("wget");
    std::optional<bool> queuedResult;
    brew.install(a);
    brew.install(b);
    brew.operations()[1]->onFinish = [&](bool ok) { queuedResult = ok; };
    ASSERT_TRUE(
        test::waitUntil([&] { return QFile::exists(m_out.filePath(QStringLiteral("grandchild"))); }, 10000));
    const pid_t helper =
        pid_t(test::readText(m_out.filePath(QStringLiteral("grandchild"))).trimmed().toInt());
    ASSERT_TRUE(
        test::waitUntil([&] { return brew.operations()[0]->phase == QStringLiteral("Downloading"); }, 5000));
    // The queued one goes at once; the running one stops despite ignoring SIGTERM.
    QFile::remove(m_out.filePath(QStringLiteral("hang")));
    brew.cancel(brew.operations()[1]->id);
    EXPECT_EQ(brew.operations()[1]->state, State::cancelled);
    EXPECT_EQ(queuedResult, false);
    brew.cancel(brew.operations()[0]->id);
    EXPECT_EQ(brew.operations()[0]->phase, QStringLiteral("Stopping…"));
    ASSERT_TRUE(test::waitUntil([&] { return allEnded(brew); }, 10000));
    EXPECT_EQ(brew.operations()[0]->state, State::cancelled);
    EXPECT_TRUE(test::waitUntil([&] { return test::processEnded(helper); }, 3000))
        << "brew's helper outlived the cancel";
    EXPECT_FALSE(calls().contains(QStringLiteral("install --formula wget")));
}

TEST_F(HomebrewTest, SilenceStopsARunAndSearchFillsTheBestNames) {
    flag("hang");
    Homebrew brew;
    brew.setLimits({60, 120, 0.5, 0.1});
    refreshed(brew);
    brew.updateHomebrew();
    ASSERT_TRUE(test::waitUntil([&] { return allEnded(brew); }, 10000));
    EXPECT_EQ(brew.operations()[0]->state, State::failed);
    EXPECT_TRUE(brew.operations()[0]->phase.startsWith(QStringLiteral("Stopped after")))
        << brew.operations()[0]->phase.toStdString();

    // Refused queries never reach brew.
    const int before = int(calls().size());
    for (const char* q : {"   ", "-rf", "a..b", "c++ x"}) {
        brew.setQuery(QString::fromLatin1(q));
        brew.search();
        EXPECT_FALSE(brew.isSearching()) << q;
    }
    EXPECT_EQ(int(calls().size()), before);
    brew.setQuery(QStringLiteral("ripgrep"));
    brew.search();
    ASSERT_TRUE(brew.isSearching());
    ASSERT_TRUE(test::waitUntil([&] { return !brew.isSearching(); }, 20000));
    ASSERT_EQ(names(brew.searchResults()),
              (QStringList{QStringLiteral("formula:ripgrep"), QStringLiteral("formula:ripgrep-all"),
                           QStringLiteral("formula:pdfgrep")}));
    EXPECT_EQ(brew.searchResults()[1].summary,
              QStringLiteral("Wrapper around ripgrep that adds multiple rich file types"));
    EXPECT_EQ(brew.searchResults()[2].summary, std::nullopt) << "brew's info did not return it: a bare name";
    EXPECT_TRUE(calls().contains(QStringLiteral("search --formula ripgrep")));
    EXPECT_TRUE(calls().contains(QStringLiteral("info --json=v2 --formula ripgrep ripgrep-all pdfgrep")));

    std::optional<std::optional<BrewDetails>> details;
    brew.details(brew.searchResults()[1], &brew, [&](auto d) { details = d; });
    ASSERT_TRUE(test::waitUntil([&] { return details.has_value(); }, 10000));
    ASSERT_TRUE(*details);
    EXPECT_EQ((*details)->license, QStringLiteral("AGPL-3.0-or-later"));
}

TEST_F(HomebrewTest, WithoutBrewNothingRunsAndTheWindowSaysHowToInstallIt) {
    BrewRunner::setLocationsForTesting({m_out.filePath(QStringLiteral("missing/brew"))});
    Homebrew brew;
    EXPECT_FALSE(brew.brewPath());
    brew.refresh();
    EXPECT_FALSE(brew.isLoading());
    BrewPackage p;
    p.name = QStringLiteral("wget");
    brew.install(p);
    EXPECT_TRUE(brew.operations().empty());
    HomebrewView view(brew);
    EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("notInstalled")));
    // Installed meanwhile: "check again" finds it and the manager replaces the page.
    BrewRunner::setLocationsForTesting({QStringLiteral(QUILLMAR_BREW_RECORDINGS "/brew")});
    auto* check = view.findChild<QPushButton*>(QStringLiteral("checkAgain"));
    ASSERT_TRUE(check);
    check->click();
    EXPECT_TRUE(brew.brewPath());
    ASSERT_TRUE(
        test::waitUntil([&] { return view.findChild<QWidget*>(QStringLiteral("search")) != nullptr; }, 5000));
}

}  // namespace
}  // namespace quillmar
