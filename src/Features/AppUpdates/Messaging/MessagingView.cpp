#include "Features/AppUpdates/Messaging/MessagingView.h"

#include "Design/ColumnRow.h"
#include "Design/ColumnWindow.h"
#include "Design/EmptyState.h"
#include "Design/SectionHeader.h"
#include "Design/SymbolView.h"
#include "Features/AppUpdates/Messaging/MessagingDownloads.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsInspector.h"

#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quillmar {

// ---- detail pane

MessagingDetail::MessagingDetail(std::optional<ChatApp> app, bool showAll, MessagingDownloads& service,
                                 QWidget* parent)
    : QWidget(parent), m_app(app), m_showAll(showAll), m_service(service) {
    setObjectName(QStringLiteral("messagingDetail"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    const auto queue = [this] {
        if (m_queued) return;
        m_queued = true;
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    };
    // Selection changes update the tiles, rows and bar in place; the list is
    // rebuilt only when what it lists changes.
    for (auto signal : {&MessagingDownloads::filesChanged, &MessagingDownloads::duplicateExtrasChanged,
                        &MessagingDownloads::scanningChanged, &MessagingDownloads::readableChanged,
                        &MessagingDownloads::lastResultChanged})
        connect(&service, signal, this, queue);
    auto& prefs = AppsPreferences::shared();
    for (SettingSignals* s : std::initializer_list<SettingSignals*>{
             &prefs.messagingApps, &prefs.messagingKinds, &prefs.messagingAgeOn, &prefs.messagingAgeDays,
             &prefs.messagingSizeOn, &prefs.messagingSizeMB, &prefs.messagingDuplicatesOn,
             &prefs.messagingMatchAll, &prefs.messagingExcluded, &prefs.messagingIncludeMessages})
        connect(s, &SettingSignals::changed, this, queue);
    rebuild();
}

void MessagingDetail::setShowAll(bool showAll) {
    if (showAll == m_showAll) return;
    m_showAll = showAll;
    rebuild();
}

QList<ChatKindSection*> MessagingDetail::sections() const {
    return m_content ? m_content->findChildren<ChatKindSection*>() : QList<ChatKindSection*>{};
}

void MessagingDetail::rebuild() {
    m_queued = false;
    const auto files = MessagingText::paneFiles(m_service, m_app, m_showAll, QDateTime::currentDateTime());
    m_state = MessagingText::paneState(m_service, files);
    int scrolled = 0;
    if (auto* scroll = m_content ? m_content->findChild<QScrollArea*>() : nullptr)
        scrolled = scroll->verticalScrollBar()->value();
    QWidget* content = nullptr;
    using State = MessagingText::PaneState;
    switch (m_state) {
        case State::permission:
            content = new BigEmptyState(
                QStringLiteral("lock.doc"), QStringLiteral("Quillmar can't see your Downloads"),
                QStringLiteral("Make sure the folder ") + ChatScanner::downloadsFolder() +
                    QStringLiteral(" exists and you can open it, then scan again."),
                Theme::orange(), QStringLiteral("Scan again"), [this] { m_service.scan(true); });
            break;
        case State::loading:
            content = new LoadingState(QStringLiteral("Looking for chat downloads"),
                                       QStringLiteral("Checking where each file in Downloads came from"),
                                       std::nullopt, [this] { m_service.cancelScan(); });
            break;
        case State::empty:
            content = new BigEmptyState(QStringLiteral("tray"), QStringLiteral("No chat downloads"),
                                        MessagingText::emptyMessage(m_service.enabledApps()),
                                        Theme::secondaryLabel(), QStringLiteral("Scan again"),
                                        [this] { m_service.scan(true); });
            break;
        case State::content: content = buildContent(files); break;
    }
    content->setObjectName(QStringLiteral("messagingContent"));
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    m_layout->addWidget(content, 1);
    if (auto* scroll = content->findChild<QScrollArea*>()) {
        scroll->widget()->adjustSize();
        scroll->verticalScrollBar()->setValue(scrolled);
        // Once the layout has given the new list its height: a shorter list (files moved away)
        // keeps the place only as far as it still reaches, and never stops inside a row.
        QPointer<QScrollArea> settling(scroll);
        QMetaObject::invokeMethod(
            this,
            [settling, scrolled] {
                if (!settling) return;
                QScrollBar* bar = settling->verticalScrollBar();
                int value = std::min(scrolled, bar->maximum());
                for (ChatFileItem* item : settling->widget()->findChildren<ChatFileItem*>()) {
                    const int top = item->mapTo(settling->widget(), QPoint(0, 0)).y();
                    if (top < value && top + item->height() > value) value = std::min(value, top);
                }
                bar->setValue(value);
            },
            Qt::QueuedConnection);
    }
}

QWidget* MessagingDetail::messagesNotice() {
    const auto enabled = m_service.enabledApps();
    if (!enabled.count(ChatApp::messages)) return nullptr;
    auto& prefs = AppsPreferences::shared();
    // This desktop has no messages app keeping attachments: say so where they would show.
    if (m_app != ChatApp::messages && !prefs.messagingIncludeMessages.get()) return nullptr;
    return new NoticeBanner(
        QStringLiteral("message"), QStringLiteral("No chat apps' files here"),
        QStringLiteral("This computer has no messages app keeping attachments, so there is "
                       "nothing of it to review."),
        Theme::secondaryLabel());
}

QWidget* MessagingDetail::buildContent(const std::vector<ChatFile>& files) {
    auto* holder = new QWidget;
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(28, 4, 28, 24);
    column->setSpacing(20);

    const auto suggested = MessagingText::suggested(m_service, files, QDateTime::currentDateTime());
    const qint64 total = spaceTaken(files), suggestedTotal = spaceFreed(suggested);
    QWidget* select = nullptr;
    if (!suggested.empty()) {
        auto* button = glassButton(QStringLiteral("Select suggested"), [this] {
            SettingsEnvironment::current().playHaptic(HapticPattern::generic);
            m_service.selectSuggested();
        });
        button->setObjectName(QStringLiteral("selectSuggested"));
        select = button;
    }
    auto* hero = new HeroHeader(
        MessagingText::bytes(total), std::nullopt, MessagingText::caption(int(files.size()), m_app),
        MessagingText::detail(int(suggested.size()), suggestedTotal), std::nullopt, select);
    hero->setObjectName(QStringLiteral("summary"));
    column->addWidget(hero);
    column->addWidget(new ChatRulesBar(m_service));
    if (!m_app || m_app == ChatApp::messages)
        if (QWidget* notice = messagesNotice()) {
            notice->setObjectName(QStringLiteral("messagesNotice"));
            column->addWidget(notice);
        }
    if (const auto result = m_service.lastResult()) {
        // Green only when everything moved; what stayed is said with its reason.
        const auto reason = m_service.lastResultReason();
        auto* banner = m_service.lastResultFailed()
                           ? new NoticeBanner(QStringLiteral("exclamationmark.triangle.fill"), *result,
                                              reason, Theme::red())
                       : reason ? new NoticeBanner(QStringLiteral("exclamationmark.triangle.fill"), *result,
                                                   reason, Theme::orange())
                                : new NoticeBanner(QStringLiteral("checkmark.circle.fill"), *result,
                                                   std::nullopt, Theme::green());
        banner->setObjectName(QStringLiteral("lastResult"));
        column->addWidget(banner);
    }
    if (files.empty()) {
        auto* empty = m_showAll
                          ? new EmptyState(QStringLiteral("checkmark.circle"), QStringLiteral("Nothing here"))
                          : new EmptyState(QStringLiteral("checkmark.circle"),
                                           QStringLiteral("Nothing matches your rules"),
                                           QStringLiteral("Change the rules above, or show everything."));
        empty->setObjectName(QStringLiteral("emptyNote"));
        column->addWidget(empty);
    }
    for (ChatFileKind kind : allChatFileKinds()) {
        std::vector<ChatFile> ofKind;
        for (const ChatFile& f : files)
            if (f.kind == kind) ofKind.push_back(f);
        if (!ofKind.empty()) column->addWidget(new ChatKindSection(kind, std::move(ofKind), m_service));
    }
    column->addStretch(1);
    outer->addWidget(transparentScroll(body), 1);
    outer->addWidget(new Hairline(0));
    outer->addWidget(new ChatActionBar(m_service, m_app));
    return holder;
}

// ---- the window

MessagingView::MessagingView(MessagingDownloads& service, QWidget* parent)
    : ToolWindow(256, QStringLiteral("Messaging downloads"), QStringLiteral("Nothing found yet"), 10, parent),
      m_service(service) {
    setObjectName(QStringLiteral("messagingWindow"));
    auto* settingsRow = new ColumnRow(
        QStringLiteral("Apps and cleanup"), QStringLiteral("gearshape"), false, std::nullopt, false,
        std::nullopt, [] { SettingsEnvironment::current().openModulePage(QStringLiteral("apps.messaging")); },
        new SymbolView(QStringLiteral("chevron.right"), 10, TextStyle::tertiary));
    settingsRow->setObjectName(QStringLiteral("appsAndCleanup"));
    settingsRow->setToolTip(QStringLiteral("Which apps, which kinds of files, and automatic cleanup"));
    setFooter(settingsRow);

    m_show = new SegmentedPicker({QStringLiteral("Everything"), QStringLiteral("Suggested")});
    m_show->setObjectName(QStringLiteral("show"));
    m_show->setAccessibleName(QStringLiteral("Show"));
    m_show->setToolTip(QStringLiteral("Show every file, or only files your rules suggest"));
    connect(m_show, &SegmentedPicker::currentChanged, this, [this](int index) { setShowAll(index == 0); });
    headerButtons()->addWidget(m_show);
    m_scan = glassButton(QStringLiteral("Scan again"), [this] {
        if (m_service.isScanning())
            m_service.cancelScan();
        else
            m_service.scan(true);
    });
    m_scan->setObjectName(QStringLiteral("scan"));
    m_scan->setToolTip(QStringLiteral("Look for chat downloads again"));
    headerButtons()->addWidget(m_scan);
    m_detail = new MessagingDetail(m_app, m_showAll, m_service);
    pane()->addWidget(m_detail, 1);
    // No minimum of its own beyond the window's (760 × 480): larger, the view would be cut at
    // the window's edge, its scroll bar with it.

    const auto queue = [this] {
        if (m_queued) return;
        m_queued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_queued = false;
                rebuildColumn();
                refreshHeader();
            },
            Qt::QueuedConnection);
    };
    for (auto signal : {&MessagingDownloads::filesChanged, &MessagingDownloads::scanningChanged})
        connect(&service, signal, this, queue);
    connect(&service, &MessagingDownloads::changed, this, queue);
    auto& prefs = AppsPreferences::shared();
    for (SettingSignals* s : std::initializer_list<SettingSignals*>{
             &prefs.messagingApps, &prefs.messagingKinds, &prefs.messagingExcluded})
        connect(s, &SettingSignals::changed, this, queue);
    rebuildColumn();
    refreshHeader();
    refreshTimesWhileShown([this] {
        header()->setSubtitle(MessagingText::subtitle(m_service));
        MessagingText::refreshAges(m_detail);
    });
}

void MessagingView::chooseApp(std::optional<ChatApp> app) {
    if (app == m_app) return;
    m_app = app;
    // Another app gets a pane of its own.
    auto* detail = new MessagingDetail(m_app, m_showAll, m_service);
    pane()->replaceWidget(m_detail, detail);
    m_detail->hide();
    m_detail->deleteLater();
    m_detail = detail;
    rebuildColumn();
    refreshHeader();
}

void MessagingView::setShowAll(bool showAll) {
    m_showAll = showAll;
    {
        QSignalBlocker block(m_show);
        m_show->setCurrent(showAll ? 0 : 1);
    }
    m_detail->setShowAll(showAll);
}

void MessagingView::rebuildColumn() {
    const auto shown = m_service.shown();
    const auto total = MessagingText::size(shown);
    columnTitle()->setDetail(total ? *total + QStringLiteral(" found") : QStringLiteral("Nothing found yet"));
    clearLater(columnRows());
    const auto row = [this](std::optional<ChatApp> app, const QString& title, const QString& symbol,
                            const std::vector<ChatFile>& files) {
        const auto size = MessagingText::size(files);
        auto* r = new ColumnRow(
            title, symbol, app == m_app, std::nullopt, false, std::nullopt, [this, app] { chooseApp(app); },
            size ? new ColumnCount(*size) : nullptr);
        r->setObjectName(QStringLiteral("app.") + (app ? rawValue(*app) : QStringLiteral("all")));
        columnRows()->addWidget(r);
    };
    row(std::nullopt, QStringLiteral("All chat apps"), QStringLiteral("tray.and.arrow.down"), shown);
    columnRows()->addWidget(new ColumnGroupTitle(QStringLiteral("Apps")));
    const auto enabled = m_service.enabledApps();
    for (ChatApp app : allChatApps()) {
        if (!enabled.count(app)) continue;
        std::vector<ChatFile> ofApp;
        for (const ChatFile& f : shown)
            if (f.app == app) ofApp.push_back(f);
        row(app, title(app), symbol(app), ofApp);
    }
}

void MessagingView::refreshHeader() {
    header()->setTitle(m_app ? title(*m_app) : QStringLiteral("All chat apps"));
    header()->setSubtitle(MessagingText::subtitle(m_service));
    m_scan->setText(m_service.isScanning() ? QStringLiteral("Stop") : QStringLiteral("Scan again"));
}

}  // namespace quillmar
