#include "Platform/SimMachine.h"

#include "Platform/Accessibility/SimAccessibility.h"
#include "Platform/DesktopSettings/SimDesktopSettings.h"
#include "Platform/Events/SimEvents.h"
#include "Platform/HotKeys/SimHotKeys.h"
#include "Platform/Housekeeping/SimHousekeeping.h"
#include "Platform/LoginItems/SimLoginItems.h"
#include "Platform/Media/SimMedia.h"
#include "Platform/Notifications/SimNotifications.h"
#include "Platform/Pasteboard/SimPasteboard.h"
#include "Platform/PowerAssertions/SimPowerAssertions.h"
#include "Platform/Privacy/SimPrivacy.h"
#include "Platform/ScreenCapture/SimScreenCapture.h"
#include "Platform/StatusBar/SimStatusBar.h"
#include "Platform/TextRecognition/SimTextRecognition.h"
#include "Platform/Workspace/SimWorkspace.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace quillmar {
namespace {

void seedMediaDemo(SimMediaState& media) {
    QImage cover(400, 400, QImage::Format_RGB32);
    {
        QPainter painter(&cover);
        QLinearGradient gradient(0, 0, 400, 400);
        gradient.setColorAt(0, QColor(230, 92, 60));
        gradient.setColorAt(1, QColor(120, 40, 140));
        painter.fillRect(cover.rect(), gradient);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    cover.save(&buffer, "PNG");

    Media::Reading& r = media.current;
    r.playing = true;
    r.title = QStringLiteral("Harbour Lights");
    r.artist = QStringLiteral("The Low Tides");
    r.album = QStringLiteral("Night Ferry");
    r.duration = 214;
    r.elapsed = 37;
    r.rate = 1;
    r.timestamp = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    r.bundleID = QStringLiteral("org.quillmar.demo.player");
    r.appName = QStringLiteral("Tunes");
    r.artKey = QStringLiteral("%1:Harbour Lights:Night Ferry").arg(png.size());
    r.artBytes = png;
    media.applications[QStringLiteral("org.quillmar.demo.player")] = QStringLiteral("Tunes");
}

/// Three applications playing sound, one through a helper process, and a silent one.
void seedAudioProcessesDemo(Platform::SimWorkspace& workspace, Platform::SimAudioState& audio,
                            const Platform::AppRef& editor) {
    auto tunes = workspace.launch(QStringLiteral("org.quillmar.demo.player"), QStringLiteral("Tunes"));
    auto browser = workspace.launch(QStringLiteral("com.example.browser"), QStringLiteral("Browser"));
    auto calls = workspace.launch(QStringLiteral("com.example.calls"), QStringLiteral("Huddle"));
    const auto pid = [](const Platform::AppRef& app) { return int32_t(app->processIdentifier()); };
    const int32_t helper = 4100;
    audio.setProcessInfo(helper, {pid(browser), std::nullopt, QStringLiteral("Browser Helper")});
    audio.setProcesses({
        {71, pid(tunes), QStringLiteral("org.quillmar.demo.player"), true},
        {72, helper, QStringLiteral("com.example.browser.helper"), true},
        {73, pid(calls), QStringLiteral("com.example.calls"), true},
        {74, pid(editor), QStringLiteral("com.example.editor"), false},
    });
}

}  // namespace

namespace {

// Two screens side by side, as the displays demo has them, and a few windows.
void seedWindowsDemo(Platform::SimWorkspace& workspace, Platform::SimWindowWorld& world) {
    world.setScreens({{QRectF(0, 0, 1512, 982), QRectF(0, 0, 1512, 950)},
                      {QRectF(1512, -458, 2560, 1440), QRectF(1512, -458, 2560, 1440)}});
    for (const auto& app : workspace.runningApplications()) {
        if (app == workspace.self()) continue;
        const auto pid = int32_t(app->processIdentifier());
        const double offset = double(pid % 7) * 40;
        auto w = world.addWindow(pid, QRectF(120 + offset, 110 + offset, 900, 620), app->localizedName());
        world.setFocused(pid, w->id);
    }
}

}  // namespace

SimMachine::SimMachine()
    : statusBar(std::make_unique<Platform::SimStatusBar>()),
      notifications(std::make_unique<Platform::SimNotifications>()),
      loginItems(std::make_unique<Platform::SimLoginItems>()),
      powerAssertions(std::make_unique<Platform::SimPowerAssertions>()),
      housekeeping(std::make_unique<Platform::SimHousekeeping>()),
      desktopSettings(std::make_unique<Platform::SimDesktopSettings>()),
      m_media(std::make_unique<SimMediaState>()),
      m_events(std::make_unique<Platform::SimEvents>()),
      m_hotKeys(std::make_unique<Platform::SimHotKeys>()),
      m_accessibility(std::make_unique<Platform::SimAccessibility>()),
      m_privacy(std::make_unique<Platform::SimPrivacy>(*m_accessibility)),
      m_workspace(std::make_unique<Platform::SimWorkspace>()),
      m_pasteboard(std::make_unique<Platform::SimPasteboard>()),
      m_screenCapture(std::make_unique<Platform::SimScreenCapture>()),
      m_colorSampler(std::make_unique<Platform::SimColorSampler>()),
      m_textRecognition(std::make_unique<Platform::SimTextRecognition>()) {
    m_accessibility->windows = windows;
    // One screen until a test or the demo arranges others.
    windows->setScreens({{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)}});
}

SimMachine::~SimMachine() = default;

void SimMachine::seedDemo() {
    // Each facility's part of the world seeds its own demo content here.
    seedMediaDemo(*m_media);
    housekeeping->volumes = {{QStringLiteral("/media/demo/Backup"), QStringLiteral("/dev/sdb1")}};
    housekeeping->trashItems = 3;
    // The browser is launched with its audio helper below.
    m_workspace->launch(QStringLiteral("com.example.mail"), QStringLiteral("Mail"));
    m_workspace->launch(QStringLiteral("com.example.terminal"), QStringLiteral("Terminal"));
    auto editor = m_workspace->launch(QStringLiteral("com.example.editor"), QStringLiteral("Editor"));
    m_workspace->activate(editor);
    seedWindowsDemo(*m_workspace, *windows);
    hardware->seedDemo();
    audio->seedDemo();
    seedAudioProcessesDemo(*m_workspace, *audio, editor);
    displays->seedDemo();
    network->seedDemo();
    // The screen tools answer at once: a blue pixel, and one line of text.
    m_colorSampler->setAutomaticAnswer(std::optional<QColor>(QColor(0x34, 0x7A, 0xF0)));
    m_textRecognition->setText(
        Platform::RecognitionLevel::accurate,
        std::vector<Platform::TextObservation>{{QStringLiteral("Quick brown fox"), QPointF(0.1, 0.5)}});
}

}  // namespace quillmar
