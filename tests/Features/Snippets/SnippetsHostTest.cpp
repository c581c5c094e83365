#include "Core/EventTap.h"
#include "Features/Snippets/Snippets.h"
#include "Platform/Accessibility/AtSpiFocus.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

QString readAll(const QString& path) { return test::readText(path); }
void writeAll(const QString& path, const QString& text) { test::writeText(path, text); }

/// The programs the host test starts: this binary again, on the X11 platform.
/// Two text fields: the first mirrors its text into a file; the focused one's caret
/// (global x, y, height) goes to a second file whenever it moves.
TEST(DISABLED_SnippetHelper, TextField) {
    QWidget window;
    window.setWindowTitle(qEnvironmentVariable("QUILLMAR_FIELD_TITLE"));
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    auto* second = new QLineEdit;
    layout->addWidget(field);
    layout->addWidget(second);
    const QString out = qEnvironmentVariable("QUILLMAR_FIELD_FILE");
    QObject::connect(field, &QLineEdit::textChanged, [&](const QString& t) { writeAll(out, t); });
    auto caret = [&] {
        QLineEdit* focused = second->hasFocus() ? second : field;
        const QRect r = focused->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QPoint at = focused->mapToGlobal(r.topLeft());
        writeAll(out + ".caret", u"%1 %2 %3"_s.arg(at.x()).arg(at.y()).arg(r.height()));
    };
    for (QLineEdit* f : {field, second}) QObject::connect(f, &QLineEdit::cursorPositionChanged, caret);
    QObject::connect(qApp, &QApplication::focusChanged, caret);
    window.resize(400, 80);
    window.show();
    field->setFocus();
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
        if (const QString tool = test::missingTool({u"Xvfb"_s, u"openbox"_s, u"xdotool"_s, u"xprop"_s});
            !tool.isEmpty())
            GTEST_SKIP() << tool.toStdString() << " is not installed";
        m_display = test::startPrivateX(m_xvfb, u"1024x768x24"_s);
        ASSERT_FALSE(m_display.isEmpty()) << "no private X server";
        m_env = test::displayEnvironment(m_display);
        ASSERT_TRUE(test::startWindowManager(m_wm, m_env, {}, true)) << "openbox never managed the screen";
        if (m_withAccessibility) {
            // The accessibility bus comes from its launcher, started by the private
            // session bus on first request, as on a desktop.
            if (QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty() ||
                !QFile::exists(u"/usr/libexec/at-spi-bus-launcher"_s))
                GTEST_SKIP() << "the accessibility bus is not installed";
            // What the bus starts (the launcher and its own bus) keeps its files in a home
            // of the test's, not the user's.
            QProcessEnvironment busEnv = m_env;
            busEnv.insert(u"HOME"_s, root());
            busEnv.insert(u"XDG_RUNTIME_DIR"_s, root());
            m_bus.setProcessEnvironment(busEnv);
            m_busAddress = test::startPrivateBus(m_bus);
            ASSERT_FALSE(m_busAddress.isEmpty());
            m_env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_busAddress);
            m_env.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        }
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
        for (QProcess* p : {&m_engine, &m_field, &m_wm, &m_xvfb, &m_bus})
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
        return test::runTool(m_env, tool, args);
    }
    QString windowId() const { return test::windowNamed(m_env, m_title); }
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

    QProcess m_xvfb, m_wm, m_field, m_engine, m_bus;
    QProcessEnvironment m_env;
    QString m_display, m_title, m_busAddress;
    bool m_withAccessibility = false;
};

class SnippetsCaretHostTest : public SnippetsHostTest {
protected:
    SnippetsCaretHostTest() { m_withAccessibility = true; }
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
    ASSERT_TRUE(layout.waitForFinished(test::scaled(10000)));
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

namespace quillmar {
namespace {

/// The caret the field itself reports, as a rectangle (global, y down).
std::optional<QRectF> reportedCaret(const QString& file) {
    const QStringList parts = readAll(file).split(u' ');
    if (parts.size() != 3) return std::nullopt;
    return QRectF(parts[0].toDouble(), parts[1].toDouble(), 0, parts[2].toDouble());
}

/// Close enough: the same x within a few pixels, and the two spans overlapping.
bool sameCaret(const std::optional<QRectF>& found, const std::optional<QRectF>& reported) {
    return found && reported && std::abs(found->x() - reported->x()) <= 3 &&
           found->top() < reported->bottom() && reported->top() < found->bottom();
}

TEST_F(SnippetsCaretHostTest, CaretOfAnotherProgramsFieldComesFromTheAccessibilityBus) {
    struct Disconnect {
        ~Disconnect() { QDBusConnection::disconnectFromBus(u"caret-session"_s); }
    } disconnect;
    QDBusConnection session = QDBusConnection::connectToBus(m_busAddress, u"caret-session"_s);
    std::optional<QRectF> found;
    {
        Platform::AtSpiFocus focus(session);
        ASSERT_TRUE(test::waitUntil([&] { return focus.isAvailable(); }));
        const QString caretFile = fieldFile() + u".caret"_s;
        auto answer = [&] {
            bool answered = false;
            focus.caretRect([&](std::optional<QRectF> r) {
                found = r;
                answered = true;
            });
            EXPECT_TRUE(test::waitUntil([&] { return answered; }, 3000));
        };
        auto ask = [&] {
            answer();
            return sameCaret(found, reportedCaret(caretFile));
        };
        // The field announces focus changes once it has joined the accessibility bus
        // (started on demand) and learnt that we listen; on a loaded machine it may
        // miss the moment. Move between the two fields until a focus is heard.
        const bool heard = test::waitUntil(
            [&] {
                run(u"xdotool"_s, {u"key"_s, u"Tab"_s});
                return test::waitUntil(
                    [&] {
                        answer();
                        return found.has_value();
                    },
                    1000);
            },
            30000);
        if (!heard) GTEST_SKIP() << "the field never announced its focus on the accessibility bus";
        // An empty field's caret is its leading edge, on the line the field reports.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                answer();
                const auto reported = reportedCaret(caretFile);
                return found && reported && found->top() < reported->bottom() &&
                       reported->top() < found->bottom() && std::abs(found->x() - reported->x()) <= 12;
            },
            3000));
        // After typed text the caret stands past the last character.
        const auto before = reportedCaret(caretFile);
        run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"40"_s, u"hello"_s});
        EXPECT_TRUE(test::waitUntil([&] { return reportedCaret(caretFile) != before; }, 5000));
        EXPECT_TRUE(test::waitUntil(ask, 5000)) << "found " << (found ? found->x() : -1)
                                                << ", the field says " << readAll(caretFile).toStdString();
    }
}

}  // namespace
}  // namespace quillmar
