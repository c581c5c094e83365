#include "support/QuillmarTest.h"

#include "Base/AppPaths.h"
#include "Core/StoreNotice.h"
#include "Design/Theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <csignal>
#include <limits>

namespace quillmar::test {

using namespace Qt::StringLiterals;

void QuillmarTest::SetUp() {
    m_root = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_root->isValid());
    m_rootPath = m_root->path();
    AppPaths::setRootForTesting(m_rootPath);
    StoreNotice::shared().resetForTesting();
    m_defaults = std::make_unique<DefaultsStore>();
    DefaultsStore::setStandard(m_defaults.get());
    m_machine = std::make_shared<SimMachine>();
    Platform::install(Platform::simulatedServices(m_machine));
}

void QuillmarTest::TearDown() {
    Platform::install(Platform::simulatedServices(std::make_shared<SimMachine>()));
    m_machine.reset();
    DefaultsStore::setStandard(nullptr);
    m_defaults.reset();
    AppPaths::setRootForTesting({});
    m_root.reset();
}

double timeScale() {
    static const double scale = [] {
        bool ok = false;
        const double value = qEnvironmentVariable("QUILLMAR_TEST_TIME_SCALE").toDouble(&ok);
        return ok && value > 1 ? value : 1.0;
    }();
    return scale;
}

int scaled(int ms) {
    return int(std::min(double(ms) * timeScale(), double(std::numeric_limits<int>::max())));
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(scaled(timeoutMs));
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

bool inOwnProcess(const QStringList& environment, int timeoutMs) {
    constexpr auto variable = "QUILLMAR_TEST_OWN_PROCESS";
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
    if (qEnvironmentVariable(variable) == name) return true;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), name);
    for (const QString& entry : environment) env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter="_s + name});
    const bool ended = child.waitForFinished(scaled(timeoutMs));
    if (!ended) child.kill(), child.waitForFinished();
    const QByteArray output = child.readAll();
    if (ended && child.exitCode() == 0 && output.contains("[  SKIPPED ] 1 test")) {
        [&] { GTEST_SKIP() << "skipped in its own process:\n" << output.toStdString(); }();
        return false;
    }
    EXPECT_TRUE(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return false;
}

void paintAsPanel(QWidget& frame, bool dark) {
    Theme::setDarkOverride(dark);
    QPalette palette = frame.palette();
    palette.setColor(QPalette::Window, dark ? QColor(0x28, 0x28, 0x2c) : QColor(0xec, 0xec, 0xf0));
    frame.setPalette(palette);
    frame.setAutoFillBackground(true);
}

bool renderToFile(QWidget& view, const QString& name, bool dark) {
    // Let posted layout requests settle first.
    QCoreApplication::processEvents();
    if (view.layout()) view.layout()->activate();
    QWidget frame;
    paintAsPanel(frame, dark);
    frame.resize(view.size() + QSize(40, 40));
    QPixmap canvas(frame.size());
    frame.render(&canvas);
    {
        QPainter painter(&canvas);
        view.render(&painter, QPoint(20, 20));
    }
    return canvas.save(outputDirectory() + u'/' + name +
                       (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
}

HomeAt::HomeAt(const QString& path) : m_home(qgetenv("HOME")), m_config(qgetenv("XDG_CONFIG_HOME")) {
    QDir().mkpath(path);
    qputenv("HOME", QFile::encodeName(path));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path + QStringLiteral("/.config")));
}

HomeAt::~HomeAt() {
    qputenv("HOME", m_home);
    if (m_config.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", m_config);
}

bool processEnded(qint64 pid) {
    if (::kill(pid_t(pid), 0) != 0) return true;
    // The state follows the name, which is in parentheses and may hold any character.
    const QString stat = readText(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(QLatin1Char(')'));
    return close < 0 || stat.mid(close + 2, 1) == QLatin1String("Z");
}

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void writeText(const QString& path, const QString& text) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.toUtf8());
}

QString outputDirectory() {
    QString dir = qEnvironmentVariable("QUILLMAR_TEST_OUTPUT");
    if (dir.isEmpty()) dir = QDir::currentPath() + QStringLiteral("/test-output");
    QDir().mkpath(dir);
    return dir;
}

}  // namespace quillmar::test
