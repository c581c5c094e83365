#include "Features/Capture/PermissionGuide.h"

#include "Core/Permissions.h"
#include "Design/SymbolView.h"
#include "Design/Theme.h"
#include "Platform/Platform.h"
#include "Platform/Privacy/Privacy.h"
#include "Platform/Workspace/Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWidget>

namespace quillmar {
namespace {

constexpr double watchSeconds = 120;

struct Content {
    QString symbol, title, message;
};

Content content(PermissionGuide::Kind kind, bool failed) {
    if (kind == PermissionGuide::Kind::microphone)
        // Linux asks no leave for the microphone: it is the sound server's input that must be there.
        return {QStringLiteral("mic.badge.xmark"), QStringLiteral("No microphone to record"),
                QStringLiteral(
                    "Quillmar records your voice from the sound server's input. Connect a microphone, or "
                    "unmute it in your sound settings. Recording without it still works.")};
    if (failed)
        return {QStringLiteral("rectangle.dashed.badge.record"), QStringLiteral("Allow screen capture"),
                QStringLiteral(
                    "The system lists Quillmar as allowed, but capturing still failed. This happens after "
                    "an update. Reset the permission and allow it once more.")};
    return {QStringLiteral("rectangle.dashed.badge.record"), QStringLiteral("Allow screen capture"),
            QStringLiteral(
                "Quillmar needs screen capture to take screenshots and record your screen. "
                "Everything stays on your computer. Turn on Quillmar in system settings, then try again.")};
}

}  // namespace

QUrl PermissionGuide::settingsURL(Kind kind) {
    // The microphone has no pane of its own here: the guide opens the sound server's mixer.
    return kind == Kind::microphone ? QUrl() : quillmar::settingsURL(PermissionKind::screenRecording);
}

PermissionGuide& PermissionGuide::shared() {
    static PermissionGuide* s = new PermissionGuide;
    return *s;
}

Permissions& PermissionGuide::permissions() { return m_permissions ? *m_permissions : Permissions::shared(); }

void PermissionGuide::show(Kind kind, bool failed) {
    ++m_shows;
    if (m_window) m_window->close();
    Permissions& perms = permissions();
    // Where the session keeps no grants, the guide says why and offers nothing to
    // open or reset: no setting could change the answer.
    const bool canAsk = perms.canAsk();
    const bool asks = kind == Kind::screenRecording && !failed && canAsk;
    if (asks) {
        Platform::services().privacy->requestScreenCaptureAccess();
        perms.beginWatching(watchSeconds);
    }

    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    window->setObjectName(QStringLiteral("permissionGuide"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QString());
    window->setFixedWidth(420);
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(28, 20, 28, 28);
    column->setSpacing(16);

    Content c = content(kind, failed);
    if (!canAsk) {
        const QString reason = kind == Kind::screenRecording
                                   ? perms.unavailableReason(PermissionKind::screenRecording)
                                   : QStringLiteral("This session doesn't give Quillmar the microphone.");
        c.message = reason.isEmpty() ? QStringLiteral("Capturing the screen failed.") : reason;
        // Nothing can be allowed here: the title names the state, not a request.
        if (kind == Kind::screenRecording) c.title = QStringLiteral("Screen capture on this desktop");
    }
    auto* symbol = new SymbolView(c.symbol, 40, TextStyle::accent, window);
    symbol->setFixedHeight(52);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* title = new QLabel(c.title, window);
    title->setObjectName(QStringLiteral("guideTitle"));
    title->setFont(Theme::windowTitle());
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* message = new QLabel(c.message, window);
    message->setObjectName(QStringLiteral("guideMessage"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter);
    message->setFont(Theme::font(13));
    message->setStyleSheet(QStringLiteral("color: %1").arg(Theme::secondaryLabel().name(QColor::HexArgb)));
    column->addWidget(message);

    if (asks) {
        // Shows by itself once the watched permission turns on; the guide stays open.
        auto* allowed = new QLabel(QStringLiteral("Allowed. Try your capture again."), window);
        allowed->setObjectName(QStringLiteral("guideAllowed"));
        allowed->setFont(Theme::rowTitle());
        allowed->setStyleSheet(QStringLiteral("color: #34C759"));
        allowed->setVisible(perms.screenRecording());
        column->addWidget(allowed, 0, Qt::AlignHCenter);
        QObject::connect(&perms, &Permissions::screenRecordingChanged, allowed, &QLabel::setVisible);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    auto* notNow = new QPushButton(canAsk ? QStringLiteral("Not now") : QStringLiteral("OK"), window);
    notNow->setShortcut(Qt::Key_Escape);
    notNow->setDefault(!canAsk);
    QObject::connect(notNow, &QPushButton::clicked, window, &QWidget::close);
    buttons->addWidget(notNow);
    if (failed && canAsk) {
        auto* reset = new QPushButton(QStringLiteral("Reset and ask again"), window);
        QPointer<Permissions> target = &perms;
        QObject::connect(reset, &QPushButton::clicked, window, [window, target] {
            if (target) target->resetAndRequest();
            window->close();
        });
        buttons->addWidget(reset);
    }
    // The microphone's settings are the sound server's own mixer, where one is installed;
    // the screen's can change only where the session keeps grants.
    const QString mixer = QStandardPaths::findExecutable(QStringLiteral("pavucontrol"));
    if (kind == Kind::microphone ? !mixer.isEmpty() : canAsk) {
        auto* open = new QPushButton(kind == Kind::microphone ? QStringLiteral("Open sound settings")
                                                              : QStringLiteral("Open system settings"),
                                     window);
        open->setDefault(true);
        QObject::connect(open, &QPushButton::clicked, window, [kind, mixer] {
            if (kind == Kind::microphone)
                QProcess::startDetached(mixer, {QStringLiteral("--tab=4")});
            else
                Platform::services().workspace->openURL(settingsURL(kind));
        });
        buttons->addWidget(open);
    }
    buttons->addStretch();
    column->addSpacing(4);
    column->addLayout(buttons);

    m_window = window;
    window->adjustSize();
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace quillmar
