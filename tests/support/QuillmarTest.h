#pragma once

#include "Core/DefaultsStore.h"
#include "Platform/Platform.h"
#include "Platform/SimMachine.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>
#include <QTemporaryDir>

class QWidget;

#include <functional>
#include <memory>

namespace quillmar::test {

/// Base fixture: a private temporary root for AppPaths, a fresh in-memory
/// standard defaults store and a fresh simulated machine installed as the
/// active platform. Everything is torn down after the test.
class QuillmarTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    DefaultsStore& defaults() { return *m_defaults; }
    SimMachine& machine() { return *m_machine; }
    const QString& root() const { return m_rootPath; }

private:
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_rootPath;
    std::unique_ptr<DefaultsStore> m_defaults;
    std::shared_ptr<SimMachine> m_machine;
};

/// How much longer than on an idle machine every time limit of the tests is:
/// QUILLMAR_TEST_TIME_SCALE (at least 1; scripts/test raises it on small or
/// loaded machines).
double timeScale();
/// `ms` stretched by the time scale; every limit a test waits against goes through it.
int scaled(int ms);

/// Runs the event loop until `condition` holds or `timeoutMs` (scaled) passes;
/// returns whether it held. Asynchronous tests wait with this, never with a fixed sleep.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

/// For a test that changes process-wide state that nothing can reset (GLib picks its settings
/// store once per process): runs the test again in a fresh process of this binary and reports
/// that run's result here. True in that process, where the test goes on; false here, where the
/// test ends: `if (!test::inOwnProcess()) return;` first thing in the test. `environment`
/// ("NAME=value" entries) is added to that process's (a screen of another size or scale); the
/// process is given `timeoutMs` (scaled).
bool inOwnProcess(const QStringList& environment = {}, int timeoutMs = 120000);

/// Whether process `pid` has ended: there is no such process, or only its exit status is left
/// for its parent to collect (an orphan's new parent, the container's first process, may do
/// that late on a busy machine).
bool processEnded(qint64 pid);

/// A text file's contents (empty when it cannot be read), and writing one whole;
/// how a test and the programs it starts tell each other things.
QString readText(const QString& path);
void writeText(const QString& path, const QString& text);

/// While it lives, the home folder (and the settings folder in it) is `path`, which it makes.
class HomeAt {
public:
    explicit HomeAt(const QString& path);
    ~HomeAt();
    HomeAt(const HomeAt&) = delete;
    HomeAt& operator=(const HomeAt&) = delete;

private:
    QByteArray m_home, m_config;
};

/// Folder for files a person may want to look at after the run (renderings).
QString outputDirectory();

/// For renderings: switches the theme to the `dark` or light appearance and fills
/// `frame` with the panel's background colour in it.
void paintAsPanel(QWidget& frame, bool dark);

/// Renders `view` on the panel's background in the `dark` or light appearance to
/// "<name>-dark.png" or "<name>-light.png" in the output folder; false when it cannot be saved.
bool renderToFile(QWidget& view, const QString& name, bool dark);

}  // namespace quillmar::test
