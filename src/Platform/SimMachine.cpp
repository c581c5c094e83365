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

/// The demo screen as a picture: a desktop with the demo windows drawn on it
/// back to front, each also capturable on its own, so every capture mode has
/// something to show.
void seedScreenCaptureDemo(Platform::SimScreenCapture& capture, const Platform::SimWindowWorld& world,
                           Platform::SimWorkspace& workspace) {
    const QRect screen(0, 0, 1440, 900);
    QImage desktop(screen.size(), QImage::Format_RGB32);
    QPainter painter(&desktop);
    QLinearGradient sky(0, 0, screen.width(), screen.height());
    sky.setColorAt(0, QColor(0x2E, 0x4A, 0x7A));
    sky.setColorAt(1, QColor(0x7A, 0x5A, 0x9A));
    painter.fillRect(screen, sky);
    std::vector<Platform::SimScreenCapture::Window> captured;
    const auto windows = world.windows();
    const QColor tints[] = {QColor(0xF4, 0xF1, 0xEA), QColor(0x22, 0x26, 0x2E), QColor(0xFF, 0xFF, 0xFF)};
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const auto& w = *it;
        const QRect frame = w->frame().toRect();
        QImage image(frame.size(), QImage::Format_RGB32);
        const QColor paper = tints[w->id % 3];
        const bool darkPaper = paper.lightness() < 128;
        image.fill(paper);
        {
            QPainter p(&image);
            p.fillRect(0, 0, frame.width(), 28,
                       darkPaper ? QColor(0x33, 0x37, 0x40) : QColor(0xE4, 0xE4, 0xE8));
            p.setPen(darkPaper ? QColor(0xDD, 0xDD, 0xDD) : QColor(0x30, 0x30, 0x30));
            QFont font;
            font.setPixelSize(13);
            p.setFont(font);
            p.drawText(QRect(0, 0, frame.width(), 28), Qt::AlignCenter, w->title);
            for (int line = 0; line < 14; ++line)
                p.drawText(24, 60 + line * 22,
                           QStringLiteral("%1 · line %2 of the demo document").arg(w->title).arg(line + 1));
        }
        painter.drawImage(frame.topLeft(), image);
        Platform::CaptureWindowInfo info;
        info.windowID = w->id;
        info.frame = w->frame();
        info.pid = w->pid;
        info.title = w->title;
        for (const auto& app : workspace.runningApplications())
            if (int32_t(app->processIdentifier()) == w->pid) info.appName = app->localizedName();
        captured.insert(captured.begin(), {info, image});
    }
    painter.end();
    capture.setDisplays({{{1, QStringLiteral("Built-in Display"), screen, 1}, desktop}});
    capture.setWindows(std::move(captured));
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
    seedScreenCaptureDemo(*m_screenCapture, *windows, *m_workspace);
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
