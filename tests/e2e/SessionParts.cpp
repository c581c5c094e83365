#include "e2e/SessionParts.h"

#include "Core/DefaultsStore.h"
#include "Core/FeatureStore.h"
#include "Core/Preferences.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace quillmar::e2e {

QString caseName(const QString& fallback) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info) return fallback;
    return QStringLiteral("%1.%2").arg(QString::fromLatin1(info->test_suite_name()),
                                       QString::fromLatin1(info->name()));
}

QString tail(const QString& text, int lines) {
    QStringList all = text.split(QLatin1Char('\n'));
    if (all.size() > lines) all = all.mid(all.size() - lines);
    return all.join(QLatin1Char('\n'));
}

void keepPicture(const QImage& image, const QString& name) {
    const QString dir = test::outputDirectory() + QStringLiteral("/e2e");
    QDir().mkpath(dir);
    image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

std::unique_ptr<QProcess> quietProcess(const QProcessEnvironment& environment, const QString& program,
                                       const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    return process;
}

void stopProcesses(std::vector<std::unique_ptr<QProcess>>& processes) {
    for (auto it = processes.rbegin(); it != processes.rend(); ++it) {
        QProcess& p = **it;
        if (p.state() == QProcess::NotRunning) continue;
        p.terminate();
        if (!test::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 5000)) {
            p.kill();
            p.waitForFinished(test::scaled(3000));
        }
    }
}

QString applicationBinary() {
    return qEnvironmentVariable("QUILLMAR_E2E_APP", QStringLiteral(QUILLMAR_APP_BINARY));
}

bool startApplication(QProcess& app, const QString& log) {
    app.setStandardErrorFile(QString());
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.setStandardOutputFile(log);
    app.start();
    if (!app.waitForStarted(test::scaled(10000))) {
        ADD_FAILURE() << "the application did not start: " << app.errorString().toStdString();
        return false;
    }
    return true;
}

HomeSettings::HomeSettings(QString home) : m_home(std::move(home)) {}
HomeSettings::~HomeSettings() = default;

DefaultsStore& HomeSettings::store() {
    if (!m_store) {
        const QString folder = m_home + QStringLiteral("/.config/Quillmar");
        QDir().mkpath(folder);
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_store = std::make_unique<DefaultsStore>(folder + QStringLiteral("/com.quillmar.app.plist"));
    }
    return *m_store;
}

Preferences& HomeSettings::preferences() {
    if (!m_preferences) m_preferences = std::make_unique<Preferences>(store());
    return *m_preferences;
}

void HomeSettings::setFeature(FeatureID feature, bool on) {
    FeatureStore features(store());
    features.set(feature, on);
}

void HomeSettings::writeForApplication() {
    DefaultsStore& settings = store();
    if (!settings.contains(preferences().hasCompletedOnboarding.key()))
        preferences().hasCompletedOnboarding.set(true);
    if (!settings.flush())
        ADD_FAILURE() << "the settings could not be written to " << settings.path().toStdString();
    reset();
}

void HomeSettings::reset() {
    m_preferences.reset();
    m_store.reset();
}

namespace Ocr {

QString read(const QProcessEnvironment& environment, const QString& scratch, const QImage& screen,
             const QRect& area, int scale, const QStringList& options,
             const std::function<bool(const QString&)>& enough) {
    QImage part = screen.copy(area).convertToFormat(QImage::Format_Grayscale8);
    part.setColorSpace({});
    part = part.scaled(part.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    part.save(scratch);
    // One thread: with a thread per core it crawls on a busy machine.
    QProcessEnvironment env = environment;
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    // Page layouts: scattered words (what a panel mostly is), then blocks of text, then one line
    // (a button's label alone on its fill), each only when the readings before are not enough.
    QString out;
    for (const char* layout : {"11", "3", "7"}) {
        out += test::runTool(
            env, QStringLiteral("tesseract"),
            QStringList{scratch, QStringLiteral("-"), QStringLiteral("--psm"), QString::fromLatin1(layout),
                        QStringLiteral("-c"), QStringLiteral("thresholding_method=2")} +
                options);
        if (enough && enough(out)) break;
    }
    return out;
}

QPoint find(const QString& tsv, const QRect& area, int scale, const QString& word, bool prefix) {
    // One line per word: level page block paragraph line word left top width height confidence text.
    for (const QString& line : tsv.split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() < 12) continue;
        const QString read = f[11].trimmed();
        if (prefix ? !read.startsWith(word) : read != word) continue;
        const QRect box(f[6].toInt(), f[7].toInt(), f[8].toInt(), f[9].toInt());
        return area.topLeft() + box.center() / scale;
    }
    return {};
}

}  // namespace Ocr

}  // namespace quillmar::e2e
