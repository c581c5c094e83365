#include "Core/EventTap.h"
#include "Features/Snippets/Snippets.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void writeAll(const QString& path, const QString& text) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.toUtf8());
}

/// The programs the host test starts: this binary again, on the X11 platform.
/// A text field that mirrors its text into a file.
TEST(DISABLED_SnippetHelper, TextField) {
    QLineEdit field;
    field.setWindowTitle(qEnvironmentVariable("QUILLMAR_FIELD_TITLE"));
    const QString out = qEnvironmentVariable("QUILLMAR_FIELD_FILE");
    QObject::connect(&field, &QLineEdit::textChanged, [&](const QString& t) { writeAll(out, t); });
    field.resize(400, 40);
    field.show();
    writeAll(out, {});
    test::waitUntil([&] { return QFile::exists(out + ".stop"); }, 90000);
}

/// The expansion engine on the host facilities, with one snippet.
class DISABLED_SnippetEngine : public test::QuillmarTest {};
TEST_F(DISABLED_SnippetEngine, Run) {
    Platform::install(Platform::hostServices(std::make_shared<SimMachine>()));
    const QString log = qEnvironmentVariable("QUILLMAR_ENGINE_LOG");
    TextSnippet sig;
    sig.trigger = ";sig";
    sig.text = "Best regards";
    defaults().set(Snippets::key, TextSnippet::listToJson({sig}));
    Snippets snippets(defaults());
    snippets.setExcludedApps(qEnvironmentVariable("QUILLMAR_EXCLUDED").split(u',', Qt::SkipEmptyParts));
    QString lines;
    QObject::connect(&snippets, &Snippets::expanded, [&](const QString& trigger, bool delivered) {
        lines += trigger + (delivered ? " delivered\n" : " declined\n");
        writeAll(log, lines);
    });
    snippets.setEnabled(true);
    EventTap::shared().worker().thread().perform(true, [] {});  // the tap is listening from here
    writeAll(log + ".ready", "ready");
    test::waitUntil([&] { return QFile::exists(log + ".stop"); }, 90000);
    snippets.setEnabled(false);
}

/// Typing in another program through a private X server: the abbreviation becomes the
/// snippet's text in the field, and stays as typed in an excluded program.
class SnippetsHostTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        m_display = test::startPrivateX(m_xvfb, u"1024x768x24"_s);
        ASSERT_FALSE(m_display.isEmpty()) << "no private X server";
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(u"DISPLAY"_s, m_display);
        m_env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        m_wm.setProcessEnvironment(m_env);
        m_wm.start(u"openbox"_s, {u"--sm-disable"_s});
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return run(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s}).contains(u"window id"_s);
            },
            10000));
        m_title = u"field-"_s + QUuid::createUuid().toString(QUuid::Id128).left(8);
        m_field.setProcessEnvironment(
            withEnv({{u"QUILLMAR_FIELD_TITLE"_s, m_title}, {u"QUILLMAR_FIELD_FILE"_s, fieldFile()}}));
        m_field.start(
            QCoreApplication::applicationFilePath(),
            {u"--gtest_also_run_disabled_tests"_s, u"--gtest_filter=DISABLED_SnippetHelper.TextField"_s});
        ASSERT_TRUE(test::waitUntil([&] { return !windowId().isEmpty(); }, 15000)) << "no text field window";
        run(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, windowId()});
        run(u"xdotool"_s, {u"windowfocus"_s, u"--sync"_s, windowId()});
    }
    void TearDown() override {
        writeAll(fieldFile() + ".stop", "stop");
        writeAll(engineLog() + ".stop", "stop");
        for (QProcess* p : {&m_engine, &m_field, &m_wm, &m_xvfb})
            if (p->state() != QProcess::NotRunning) {
                if (p != &m_engine && p != &m_field) p->terminate();
                if (!p->waitForFinished(5000)) p->kill(), p->waitForFinished();
            }
        QuillmarTest::TearDown();
    }

    QString fieldFile() const { return root() + u"/field.txt"_s; }
    QString engineLog() const { return root() + u"/engine.log"_s; }
    QProcessEnvironment withEnv(const std::vector<std::pair<QString, QString>>& extra) const {
        QProcessEnvironment env = m_env;
        for (const auto& [k, v] : extra) env.insert(k, v);
        return env;
    }
    QString run(const QString& tool, const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(tool, args);
        p.waitForFinished(15000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    QString windowId() const {
        return run(u"xdotool"_s, {u"search"_s, u"--name"_s, m_title}).section(u'\n', 0, 0).trimmed();
    }
    /// The program identifier the workspace gives the field: its window class.
    QString fieldClass() const {
        const QString out = run(u"xprop"_s, {u"-id"_s, windowId(), u"WM_CLASS"_s});
        return out.section(u'"', 3, 3);
    }
    void startEngine(const QString& excluded) {
        QFile::remove(engineLog() + u".ready"_s);
        m_engine.setProcessEnvironment(
            withEnv({{u"QUILLMAR_ENGINE_LOG"_s, engineLog()}, {u"QUILLMAR_EXCLUDED"_s, excluded}}));
        m_engine.setProcessChannelMode(QProcess::ForwardedChannels);
        m_engine.start(
            QCoreApplication::applicationFilePath(),
            {u"--gtest_also_run_disabled_tests"_s, u"--gtest_filter=DISABLED_SnippetEngine.Run"_s});
        ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(engineLog() + u".ready"_s); }, 20000));
    }

    QProcess m_xvfb, m_wm, m_field, m_engine;
    QProcessEnvironment m_env;
    QString m_display, m_title;
};

TEST_F(SnippetsHostTest, TypedAbbreviationExpandsInAnotherProgram) {
    startEngine({});
    run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"40"_s, u"Hi ;sig"_s});
    EXPECT_TRUE(test::waitUntil([&] { return readAll(fieldFile()) == u"Hi Best regards"_s; }, 10000))
        << "field holds: " << readAll(fieldFile()).toStdString();
    EXPECT_TRUE(readAll(engineLog()).contains(u";sig delivered"_s));
}

TEST_F(SnippetsHostTest, ALayoutSwitchedWhileListeningIsTypedWith) {
    if (QStandardPaths::findExecutable(u"setxkbmap"_s).isEmpty())
        GTEST_SKIP() << "setxkbmap is not installed";
    startEngine({});
    // On a German layout ";" is Shift and the comma key: read with the old US map it
    // would be "<", and the abbreviation would never match.
    QProcess layout;
    layout.setProcessEnvironment(m_env);
    layout.start(u"setxkbmap"_s, {u"-layout"_s, u"de"_s});
    ASSERT_TRUE(layout.waitForFinished(10000));
    ASSERT_EQ(layout.exitCode(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return run(u"setxkbmap"_s, {u"-query"_s}).contains(u"de"_s); }, 5000));
    run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"40"_s, u"Hi ;sig"_s});
    EXPECT_TRUE(test::waitUntil([&] { return readAll(fieldFile()) == u"Hi Best regards"_s; }, 10000))
        << "field holds: " << readAll(fieldFile()).toStdString();
}

TEST_F(SnippetsHostTest, ExcludedProgramKeepsTheAbbreviation) {
    const QString cls = fieldClass();
    ASSERT_FALSE(cls.isEmpty());
    startEngine(cls);
    run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"40"_s, u";sig"_s});
    ASSERT_TRUE(test::waitUntil([&] { return readAll(engineLog()).contains(u";sig declined"_s); }, 10000));
    // The engine hears the keys before the field has drawn them; the field keeps them as typed.
    EXPECT_TRUE(test::waitUntil([&] { return readAll(fieldFile()) == u";sig"_s; }, 5000))
        << "field holds: " << readAll(fieldFile()).toStdString();
    EXPECT_FALSE(readAll(engineLog()).contains(u"delivered"_s));
}

}  // namespace
}  // namespace quillmar
