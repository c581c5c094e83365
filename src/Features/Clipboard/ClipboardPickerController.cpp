#include "Features/Clipboard/ClipboardPickerController.h"

#include "Core/FloatingPanel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace quillmar {

ClipboardPickerController::~ClipboardPickerController() { delete m_panel.data(); }

void ClipboardPickerController::show(Mode mode) {
    m_mode = mode;
    if (!m_panel) {
        m_panel = new FloatingPanel(QRect(0, 0, 420, 360));
        m_panel->setObjectName(QStringLiteral("clipboardPicker"));
        auto* layout = new QVBoxLayout(m_panel);
        // The history list arrives with the clipboard history; the panel frame is ready for it.
        auto* label = new QLabel(m_panel);
        label->setObjectName(QStringLiteral("clipboardPickerContent"));
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(
            QStringLiteral("QLabel { background: rgba(36,36,38,240); color: #ddd; border-radius: 12px; }"));
        layout->addWidget(label);
        QPointer<ClipboardPickerController> self = this;
        m_panel->onResignKey = [self] {
            if (self) self->close();
        };
    }
    if (auto* label = m_panel->findChild<QLabel*>(QStringLiteral("clipboardPickerContent")))
        label->setText(mode == Mode::clipboard ? QStringLiteral("Clipboard history")
                                               : QStringLiteral("Snippets"));
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos())
                              ? QGuiApplication::screenAt(QCursor::pos())
                              : QGuiApplication::primaryScreen()) {
        QRect frame = m_panel->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_panel->move(frame.topLeft());
    }
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

void ClipboardPickerController::close() {
    if (m_panel) m_panel->hide();
}

}  // namespace quillmar
