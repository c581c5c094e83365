#include "e2e/SessionParts.h"

#include "Core/DefaultsStore.h"
#include "Core/FeatureStore.h"
#include "Core/Preferences.h"
#include "reader/TextReader.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QColorSpace>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <utility>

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

int stopApplication(QProcess* app) {
    const auto running = [app] { return app && app->state() == QProcess::Running; };
    if (!running()) return app && app->exitStatus() == QProcess::NormalExit ? app->exitCode() : -1;
    app->terminate();
    if (!test::waitUntil([&] { return !running(); }, 10000)) {
        app->kill();
        app->waitForFinished(3000);
        return -1;
    }
    return app->exitStatus() == QProcess::NormalExit ? app->exitCode() : -1;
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

QStringList mappedLibraries(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) return {};
    QStringList names;
    static const QRegularExpression library(QStringLiteral(R"((/\S+\.so[.\d]*)\s*$)"));
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QRegularExpressionMatch m = library.match(QString::fromUtf8(line));
        if (m.hasMatch()) {
            const QString name = m.captured(1).section(u'/', -1);
            if (!names.contains(name)) names << name;
        }
    }
    return names;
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

QRect sliderBelow(const QImage& screen, QPoint label) {
    auto dark = [&](int x, int y) { return screen.valid(x, y) && qGray(screen.pixel(x, y)) < 90; };
    const int x = label.x() + 40;
    int top = label.y() + 10;
    while (top < label.y() + 60 && !dark(x, top)) ++top;
    int bottom = top;
    while (dark(x, bottom + 1)) ++bottom;
    if (!dark(x, top)) return {};
    const int y = (top + bottom) / 2;
    int left = x, right = x;
    while (dark(left - 1, y)) --left;
    while (dark(right + 1, y)) ++right;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

namespace Ocr {

namespace {

/// Readings of pictures read before, by the picture's pixels, the scale, the layout and the
/// options. Tesseract on one thread reads the same pixels the same way every time, and cases
/// that wait for a word mostly look again at a screen that has not changed: each reading of
/// such a screen costs a search of the table, not a tesseract run.
struct Readings {
    QHash<QByteArray, QString> byKey;
    QList<QByteArray> order;  // oldest first, to forget once there are many

    static constexpr int kMost = 400;

    const QString* find(const QByteArray& key) const {
        const auto it = byKey.constFind(key);
        return it == byKey.cend() ? nullptr : &*it;
    }
    void keep(const QByteArray& key, const QString& text) {
        if (byKey.contains(key)) return;
        if (order.size() >= kMost) byKey.remove(order.takeFirst());
        byKey.insert(key, text);
        order.append(key);
    }
};

Readings& readings() {
    static Readings table;
    return table;
}

}  // namespace

QString read(const QImage& screen, const QRect& area, int scale, const QStringList& options,
             const std::function<bool(const QString&)>& enough) {
    QImage part = screen.copy(area).convertToFormat(QImage::Format_Grayscale8);
    part.setColorSpace({});
    QCryptographicHash digest(QCryptographicHash::Sha1);
    digest.addData(QByteArray::number(part.width()) + 'x' + QByteArray::number(part.height()) + '*' +
                   QByteArray::number(scale) + '|' + options.join(QLatin1Char(' ')).toUtf8() + '|');
    for (int y = 0; y < part.height(); ++y)
        digest.addData(QByteArrayView(reinterpret_cast<const char*>(part.constScanLine(y)), part.width()));
    const QByteArray picture = digest.result();
    bool scaled = false;
    const bool tsv = options.contains(QStringLiteral("tsv"));
    // Page layouts: scattered words (what a panel mostly is), then blocks of text, then one line
    // (a button's label alone on its fill), each only when the readings before are not enough.
    QString out;
    for (const int layout : {11, 3, 7}) {
        const QByteArray key = picture + QByteArray::number(layout);
        if (const QString* known = readings().find(key)) {
            out += *known;
        } else {
            if (!std::exchange(scaled, true))
                part = part.scaled(part.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const QString text = test::TextReader::shared().read(part, layout, tsv);
            readings().keep(key, text);
            out += text;
        }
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
