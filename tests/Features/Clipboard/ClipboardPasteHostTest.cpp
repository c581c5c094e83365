#include "Core/FeatureStore.h"
#include "Core/FrontmostApp.h"
#include "Core/HUD.h"
#include "Core/Preferences.h"
#include "Features/Clipboard/ClipboardPickerController.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Platform/Platform.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <QVBoxLayout>

// Choosing a clip in the picker pastes it into the program the user was typing
// in, on a private X server under a window manager: three programs, as on a
// desktop (the text field, the picker's process, openbox).

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

constexpr auto kPasteFieldFile = "QUILLMAR_PASTE_FIELD_FILE";
constexpr auto kPasteFieldTitle = "QUILLMAR_PASTE_FIELD_TITLE";
constexpr auto kPastePickerRun = "QUILLMAR_PASTE_PICKER";
constexpr auto kPasteFieldPid = "QUILLMAR_PASTE_FIELD_PID";

/// Runs a tool with this process's display, serving our windows and clipboard meanwhile.
QString runPasteTool(const QString& tool, const QStringList& args, const QByteArray& input = {}) {
    return test::runTool(QProcessEnvironment::systemEnvironment(), tool, args, input);
}

/// The program typed into: one text field with the keyboard, its text mirrored
/// into a file.
TEST(DISABLED_ClipboardPasteHelper, TextField) {
    const QString out = qEnvironmentVariable(kPasteFieldFile);
    if (out.isEmpty()) GTEST_SKIP() << "runs only as a helper of the test below";
    QWidget window;
    window.setWindowTitle(qEnvironmentVariable(kPasteFieldTitle));
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    layout->addWidget(field);
    QObject::connect(field, &QLineEdit::textChanged, [&](const QString& t) { test::writeText(out, t); });
    window.resize(400, 60);
    window.show();
    field->setFocus();
    test::waitUntil([&] { return QFile::exists(out + u".stop"_s); }, 120000);
}

/// The picker's process: the history engine and the picker on the host facilities.
class DISABLED_ClipboardPastePicker : public test::QuillmarTest {};
TEST_F(DISABLED_ClipboardPastePicker, ChoosesAnOlderClip) {
    const QString fieldFile = qEnvironmentVariable(kPasteFieldFile);
    if (qEnvironmentVariableIsEmpty(kPastePickerRun))
        GTEST_SKIP() << "runs only as a child of the test below";
    ASSERT_EQ(QGuiApplication::platformName(), u"xcb"_s);
    Platform::install(Platform::hostServices(std::make_shared<SimMachine>()));
    Preferences preferences(defaults());
    FeatureStore features(defaults());
    features.set(FeatureID::clipboard, true);
    // The field's program is in front when we start, as when the user presses the
    // picker's shortcut while typing.
    FrontmostApp frontmost(Platform::services().workspace);
    const qint64 fieldPid = qEnvironmentVariable(kPasteFieldPid).toLongLong();
    ASSERT_TRUE(test::waitUntil(
        [&] { return frontmost.last() && frontmost.last()->processIdentifier() == fieldPid; }, 10000))
        << "the field's program is not the one in front";

    ClipboardStore store(ClipboardStore::Setup{Platform::services().pasteboard, &preferences, &frontmost,
                                               root() + u"/clips"_s});
    store.start();
    const QString older = u"older clip "_s + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString newer = u"newer clip "_s + QUuid::createUuid().toString(QUuid::Id128).left(8);
    for (const QString& text : {older, newer}) {
        const size_t before = store.items().size();
        runPasteTool(u"xclip"_s, {u"-selection"_s, u"clipboard"_s}, text.toUtf8());
        ASSERT_TRUE(test::waitUntil([&] { return store.items().size() == before + 1; }, 10000));
    }
    ASSERT_EQ(store.items()[1].text, older);

    ClipboardPickerController picker(store, features);
    picker.show(ClipboardPickerController::Mode::clipboard);
    ASSERT_TRUE(test::waitUntil([&] { return picker.panel()->isActiveWindow(); }, 15000))
        << "the picker never took the keyboard";
    // The user's keys, through the server: Down to the older clip, then Return.
    runPasteTool(u"xdotool"_s, {u"key"_s, u"Down"_s});
    ASSERT_TRUE(test::waitUntil([&] { return picker.model().selection() == 1; }, 5000));
    runPasteTool(u"xdotool"_s, {u"key"_s, u"Return"_s});
    EXPECT_TRUE(test::waitUntil([&] { return test::readText(fieldFile) == older; }, 15000))
        << "field: \"" << test::readText(fieldFile).toStdString() << "\"; notice: \""
        << HUD::shared().message().toStdString() << "\"; clipboard: \""
        << runPasteTool(u"xclip"_s, {u"-o"_s, u"-selection"_s, u"clipboard"_s}).toStdString() << "\"";
    store.drainForTesting();
}

class ClipboardPasteHostTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        if (!qEnvironmentVariableIsEmpty(kPastePickerRun) || !qEnvironmentVariableIsEmpty(kPasteFieldFile))
            GTEST_SKIP();
        if (const QString tool =
                test::missingTool({u"Xvfb"_s, u"openbox"_s, u"xdotool"_s, u"xclip"_s, u"xprop"_s});
            !tool.isEmpty())
            GTEST_SKIP() << tool.toStdString() << " is not installed";
        m_display = test::startPrivateX(m_xvfb, u"1024x768x24"_s);
        ASSERT_FALSE(m_display.isEmpty()) << "no private X server";
        m_env = test::displayEnvironment(m_display);
        ASSERT_TRUE(test::startWindowManager(m_wm, m_env, root())) << "openbox did not start";

        m_title = u"paste-field-"_s + QUuid::createUuid().toString(QUuid::Id128).left(8);
        QProcessEnvironment fieldEnv = m_env;
        fieldEnv.insert(QString::fromLatin1(kPasteFieldFile), fieldFile());
        fieldEnv.insert(QString::fromLatin1(kPasteFieldTitle), m_title);
        m_field.setProcessEnvironment(fieldEnv);
        m_field.start(QCoreApplication::applicationFilePath(),
                      {u"--gtest_also_run_disabled_tests"_s,
                       u"--gtest_filter=DISABLED_ClipboardPasteHelper.TextField"_s});
        ASSERT_TRUE(test::waitUntil([&] { return !windowId().isEmpty(); }, 20000)) << "no text field window";
        test::runTool(m_env, u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, windowId()});
    }
    void TearDown() override {
        test::writeText(fieldFile() + u".stop"_s, u"stop"_s);
        for (QProcess* p : {&m_picker, &m_field, &m_wm, &m_xvfb})
            if (p->state() != QProcess::NotRunning) {
                if (p != &m_picker && p != &m_field) p->terminate();
                if (!p->waitForFinished(5000)) p->kill(), p->waitForFinished();
            }
        QuillmarTest::TearDown();
    }
    QString fieldFile() const { return root() + u"/field.txt"_s; }
    QString windowId() const { return test::windowNamed(m_env, m_title); }

    QProcess m_xvfb, m_wm, m_field, m_picker;
    QProcessEnvironment m_env;
    QString m_display, m_title;
};

TEST_F(ClipboardPasteHostTest, ChosenClipLandsInTheFieldTheUserWasTypingIn) {
    QProcessEnvironment env = m_env;
    env.insert(QString::fromLatin1(kPastePickerRun), u"1"_s);
    env.insert(QString::fromLatin1(kPasteFieldFile), fieldFile());
    env.insert(QString::fromLatin1(kPasteFieldPid), QString::number(m_field.processId()));
    m_picker.setProcessEnvironment(env);
    m_picker.setProcessChannelMode(QProcess::MergedChannels);
    m_picker.start(QCoreApplication::applicationFilePath(),
                   {u"--gtest_also_run_disabled_tests"_s,
                    u"--gtest_filter=DISABLED_ClipboardPastePicker.ChoosesAnOlderClip"_s});
    ASSERT_TRUE(m_picker.waitForFinished(test::scaled(120000)));
    const QByteArray output = m_picker.readAll();
    EXPECT_EQ(m_picker.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
