#include "Features/AppUpdates/Messaging/MessagingView.h"

#include "Core/FloatingPanel.h"
#include "Design/BoxLayout.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/Messaging/MessagingDownloads.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmar {

// ---- action bar

ChatActionBar::ChatActionBar(MessagingDownloads& service, std::optional<ChatApp> app, QWidget* parent)
    : QWidget(parent), m_service(service), m_app(app) {
    setObjectName(QStringLiteral("actionBar"));
    auto* row = boxLayout<QHBoxLayout>(this, {28, 12, 28, 12}, 12);
    m_summary = new QWidget;
    auto* s = boxLayout<QHBoxLayout>(m_summary, {}, 12);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    m_title = new TextLabel({}, Theme::rowTitle());
    m_title->setObjectName(QStringLiteral("selectionTitle"));
    m_title->setNumericTransition(true);
    m_detail = new TextLabel({}, Theme::rowSubtitle(), TextStyle::secondary);
    m_detail->setObjectName(QStringLiteral("selectionDetail"));
    m_detail->setNumericTransition(true);
    lines->addWidget(m_title);
    lines->addWidget(m_detail);
    s->addLayout(lines);
    m_clear = accentTextButton(QStringLiteral("Clear"), [this] {
        if (m_app)
            m_service.clearSelection(*m_app);
        else
            m_service.clearSelection();
    });
    m_clear->setObjectName(QStringLiteral("clear"));
    s->addWidget(m_clear);
    row->addWidget(m_summary);
    m_working = new QWidget;
    auto* w = new QHBoxLayout(m_working);
    w->setContentsMargins(0, 0, 0, 0);
    w->setSpacing(12);
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("moveProgress"));
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(140);
    w->addWidget(m_progress);
    w->addWidget(new TextLabel(QStringLiteral("Moving files…"), Theme::rowTitle(), TextStyle::secondary));
    row->addWidget(m_working);
    row->addStretch(1);
    m_move = glassButton(QStringLiteral("Move to…"), [this] { move(); });
    m_move->setObjectName(QStringLiteral("moveTo"));
    row->addWidget(m_move);
    m_trash = glassButton(
        QStringLiteral("Move to Trash"), [this] { confirmTrash(); }, true);
    m_trash->setObjectName(QStringLiteral("moveToTrash"));
    m_trash->setMinimumWidth(110);
    m_trash->setDefault(true);
    m_trash->setAutoDefault(true);
    row->addWidget(m_trash);
    connect(&service, &MessagingDownloads::changed, this, &ChatActionBar::refresh);
    connect(&AppsPreferences::shared().messagingKinds, &SettingSignals::changed, this,
            &ChatActionBar::refresh);
    connect(&AppsPreferences::shared().messagingApps, &SettingSignals::changed, this,
            &ChatActionBar::refresh);
    refresh();
}

void ChatActionBar::refresh() {
    // Only what the shown page lists: another app's choices are neither counted nor acted on.
    const auto selected = m_service.selectedFiles(m_app);
    const int count = int(selected.size());
    const bool working = m_service.isWorking();
    m_summary->setVisible(!working);
    m_working->setVisible(working);
    m_progress->setValue(int(m_service.workFraction().value_or(0) * 1000));
    m_title->setText(MessagingText::selectionTitle(count));
    m_detail->setText(count == 0 ? QStringLiteral("Click files to choose them")
                                 : MessagingText::bytes(m_service.selectedSize(m_app)));
    m_clear->setVisible(count > 0);
    m_move->setEnabled(count > 0 && !working);
    m_trash->setEnabled(count > 0 && !working);
}

void ChatActionBar::move() {
    if (m_service.selectedFiles(m_app).empty() || m_service.isWorking()) return;
    const auto folder = AppsAlert::chooseFolder(QStringLiteral("Move here"), ChatScanner::downloadsFolder());
    if (folder) m_service.moveSelected(*folder, m_app);
}

void ChatActionBar::confirmTrash() {
    const auto selected = m_service.selectedFiles(m_app);
    if (selected.empty() || m_service.isWorking()) return;
    // A Trash that takes nothing is said at once: no question promises the files can come back.
    if (m_service.refuseTrash(selected)) return;
    if (confirmDestructive(MessagingText::trashQuestion(int(selected.size())),
                           MessagingText::trashInformative(spaceTaken(selected), spaceFreed(selected)),
                           QStringLiteral("Move to Trash")))
        m_service.trashSelected(m_app);
}

}  // namespace quillmar
