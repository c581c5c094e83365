#include "Features/AppUpdates/Updates/AppUpdatesView.h"

#include "Core/FeatureStore.h"
#include "Core/Format.h"
#include "Core/HUD.h"
#include "Design/ColumnRow.h"
#include "Design/ColumnWindow.h"
#include "Design/EmptyState.h"
#include "Design/SectionHeader.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/AppsModule.h"
#include "Features/AppUpdates/Shared/AppsFiles.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/AppUpdates/Shared/AppsUI.h"
#include "Features/AppUpdates/Shared/OperationBar.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace quillmar {

using Filter = UpdatesText::Filter;

// ---- texts

QString UpdatesText::sourceTitle(UpdateSource source) {
    switch (source) {
        case UpdateSource::homebrew: return QStringLiteral("Homebrew");
        case UpdateSource::appStore: return QStringLiteral("Flatpak");
        case UpdateSource::developer: return QStringLiteral("From developers");
        case UpdateSource::tools: return QStringLiteral("Command-line tools");
    }
    return {};
}

QString UpdatesText::title(const Filter& f) {
    switch (f.kind) {
        case Filter::Kind::all: return QStringLiteral("All updates");
        case Filter::Kind::hidden: return QStringLiteral("Skipped and ignored");
        case Filter::Kind::source: return sourceTitle(f.source);
    }
    return {};
}

bool UpdatesText::isInstallable(const AppUpdate& u) {
    return u.isBrewManaged() || u.isSelfInstallable() || u.source == UpdateSource::appStore;
}

std::vector<AppUpdate> UpdatesText::rows(const AppUpdates& s, const Filter& f) {
    if (f.kind == Filter::Kind::hidden) return s.hidden();
    return s.updatesFrom(f.kind == Filter::Kind::source ? std::optional<UpdateSource>(f.source)
                                                        : std::nullopt);
}

QString UpdatesText::subtitle(const AppUpdates& s, const Filter& f, int rowCount) {
    if (s.isChecking()) return s.phase().isEmpty() ? QStringLiteral("Checking…") : s.phase();
    if (!s.lastChecked()) return QStringLiteral("Not checked yet");
    const int apps = s.checkedApps();
    const int failed = int(s.notChecked().size() + s.unreadImages().size());
    // A check that no app answered is no check at all.
    if (rowCount == 0 && apps > 0 && failed >= apps) return QStringLiteral("Couldn't check for updates");
    QString base = QStringLiteral("Checked %1 · %2 %3 looked at")
                       .arg(Format::relative(*s.lastChecked()).toLower())
                       .arg(apps)
                       .arg(apps == 1 ? QStringLiteral("app") : QStringLiteral("apps"));
    if (failed > 0) base += QStringLiteral(", %1 couldn't be checked").arg(failed);
    if (rowCount == 0) return base;
    QString noun = QStringLiteral("available");
    if (f.kind == Filter::Kind::hidden)
        noun = QStringLiteral("not shown");
    else if (f.kind == Filter::Kind::source && f.source == UpdateSource::tools)
        noun = rowCount == 1 ? QStringLiteral("tool to update") : QStringLiteral("tools to update");
    return QStringLiteral("%1 %2 · %3").arg(rowCount).arg(noun, base);
}

QString UpdatesText::updateButtonTitle(int selected, int installable) {
    return selected == installable ? QStringLiteral("Update all %1").arg(QLocale().toString(selected))
                                   : QStringLiteral("Update %1 selected").arg(QLocale().toString(selected));
}

QString UpdatesText::notCheckedTitle(int count) {
    return QStringLiteral("Couldn't check %1 %2")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("app") : QStringLiteral("apps"));
}

QString UpdatesText::notCheckedMessage(const QStringList& names) {
    QString text = names.mid(0, 8).join(QStringLiteral(", "));
    if (names.size() >= 9) text += QStringLiteral(" and %1 more").arg(names.size() - 8);
    return text + QStringLiteral(
                      ". Their update feed didn't answer or uses a format Quillmar can't compare, or their "
                      "installed version can't be read. That doesn't mean they're current.");
}

QString UpdatesText::unreadTitle(const std::vector<AppInventory::UnreadImage>& images) {
    const bool allRead = std::all_of(images.begin(), images.end(), [](const auto& i) { return i.wasRead; });
    const bool noneRead = std::none_of(images.begin(), images.end(), [](const auto& i) { return i.wasRead; });
    const QString verb = noneRead  ? QStringLiteral("Couldn't read")
                         : allRead ? QStringLiteral("Didn't check")
                                   : QStringLiteral("Couldn't check");
    return images.size() == 1 ? verb + QStringLiteral(" 1 AppImage")
                              : verb + QStringLiteral(" %1 AppImages").arg(images.size());
}

QString UpdatesText::unreadMessage(const std::vector<AppInventory::UnreadImage>& images) {
    // Grouped by why, so one missing tool is said once.
    QStringList reasons, parts;
    for (const auto& i : images)
        if (!reasons.contains(i.why)) reasons << i.why;
    for (const QString& why : reasons) {
        QStringList names;
        for (const auto& i : images)
            if (i.why == why) names << i.name;
        QString text = names.mid(0, 8).join(QStringLiteral(", "));
        if (names.size() >= 9) text += QStringLiteral(" and %1 more").arg(names.size() - 8);
        parts << text + QStringLiteral(": ") + why;
    }
    const bool unread = std::any_of(images.begin(), images.end(), [](const auto& i) { return !i.wasRead; });
    return parts.join(QStringLiteral("; ")) +
           (unread ? QStringLiteral(". Without their own files, Quillmar can't tell their version or where "
                                    "their updates come from, so they weren't checked.")
                   : QStringLiteral(". Quillmar can't tell where their updates come from, so they weren't "
                                    "checked. That doesn't mean they're current."));
}

QString UpdatesText::primaryTitle(const AppUpdate& u) {
    return u.source == UpdateSource::developer && !u.isSelfInstallable() ? QStringLiteral("Open app")
                                                                         : QStringLiteral("Update");
}

namespace {

QString pillTitle(UpdateSource s) {
    switch (s) {
        case UpdateSource::homebrew:
        case UpdateSource::tools: return QStringLiteral("Homebrew");
        case UpdateSource::appStore: return QStringLiteral("Flatpak");
        case UpdateSource::developer: return QStringLiteral("Developer");
    }
    return {};
}

QString primaryHelp(const AppUpdate& u) {
    if (u.isBrewManaged()) return QStringLiteral("Update with Homebrew");
    if (u.source == UpdateSource::appStore) return QStringLiteral("Update with Flatpak");
    if (u.isSelfInstallable()) return QStringLiteral("Download it, check it against its feed and swap it in");
    return QStringLiteral("Open the app so its own updater installs the update");
}

}  // namespace

// ---- UpdateRow

UpdateRow::UpdateRow(const AppUpdate& update, bool isHiddenList, AppUpdates& service, QWidget* parent)
    : ListRow(parent), m_update(update), m_service(service) {
    setObjectName(QStringLiteral("updateRow.") + update.id);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 10, 8, 10);
    outer->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    const bool installing = service.installing().contains(update.id);
    m_hiddenList = isHiddenList;
    m_installing = installing;
    m_error = service.installErrors().value(update.id);
    if (UpdatesText::isInstallable(update) && !isHiddenList) {
        const bool selected = service.selection().contains(update.id);
        auto* button = new QToolButton;
        button->setObjectName(QStringLiteral("select"));
        button->setAutoRaise(true);
        button->setToolTip(QStringLiteral("Include in Update all"));
        auto* l = new QHBoxLayout(button);
        l->setContentsMargins(0, 0, 0, 0);
        m_mark = new SelectionMark(selected ? SelectionState::on : SelectionState::off, 17);
        m_mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->addWidget(m_mark);
        button->setFixedSize(22, 22);
        connect(button, &QToolButton::clicked, this, [this] { m_service.toggleSelection(m_update); });
        row->addWidget(button);
    } else {
        auto* spacer = new QWidget;
        spacer->setFixedSize(22, 22);
        row->addWidget(spacer);
    }
    if (update.appPath) {
        row->addWidget(new FileIcon(*update.appPath, 40));
    } else {
        auto* tile = new SymbolView(QStringLiteral("terminal"), 17, TextStyle::secondary);
        tile->setBoxSize(40);
        row->addWidget(tile);
    }
    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    auto* name = new TextLabel(update.name, Theme::font(13.5, QFont::DemiBold));
    name->setObjectName(QStringLiteral("name"));
    titleLine->addWidget(name);
    titleLine->addWidget(new SourcePill(pillTitle(update.source)));
    titleLine->addStretch(1);
    text->addLayout(titleLine);
    auto* versions = new QHBoxLayout;
    versions->setSpacing(5);
    const QFont versionFont = Theme::font(12, QFont::Normal, Theme::Design::rounded);
    versions->addWidget(new TextLabel(update.installedVersion, versionFont, TextStyle::secondary));
    versions->addWidget(new SymbolView(QStringLiteral("arrow.right"), 9, TextStyle::tertiary));
    auto* available = new TextLabel(
        update.availableVersion, Theme::font(12, QFont::DemiBold, Theme::Design::rounded), TextStyle::accent);
    available->setObjectName(QStringLiteral("available"));
    versions->addWidget(available);
    if (update.releaseDate && update.releaseDate->secsTo(QDateTime::currentDateTime()) < 63'072'000) {
        auto* age = new TextLabel(QStringLiteral("· ") + Format::relative(*update.releaseDate), versionFont,
                                  TextStyle::tertiary);
        age->setObjectName(QStringLiteral("age"));
        versions->addWidget(age);
    }
    versions->addStretch(1);
    text->addLayout(versions);
    const QString error = service.installErrors().value(update.id);
    if (!error.isEmpty()) {
        auto* failed = new TextLabel(error, Theme::rowSubtitle(), TextStyle::custom);
        failed->setColor(Theme::orange());
        failed->setObjectName(QStringLiteral("installError"));
        text->addWidget(failed);
    } else if (update.detail) {
        text->addWidget(new TextLabel(*update.detail, Theme::rowSubtitle(), TextStyle::secondary));
    }
    row->addLayout(text, 1);
    row->addSpacing(8);
    if (update.notes) {
        auto* toggle = new QPushButton(QStringLiteral("What's new"));
        toggle->setObjectName(QStringLiteral("notesToggle"));
        toggle->setFlat(true);
        m_notesToggle = toggle;
        connect(toggle, &QPushButton::clicked, this, [this] { setNotesExpanded(!m_expanded); });
        row->addWidget(toggle);
    }
    if (isHiddenList) {
        m_primary = glassButton(QStringLiteral("Show again"), [this] { m_service.restore(m_update); });
        row->addWidget(m_primary);
    } else if (installing) {
        auto* busy = new QWidget;
        busy->setObjectName(QStringLiteral("updating"));
        busy->setMinimumWidth(86);
        auto* b = new QHBoxLayout(busy);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(6);
        b->addWidget(new Spinner(14));
        b->addWidget(new TextLabel(QStringLiteral("Updating"), Theme::caption(), TextStyle::secondary));
        row->addWidget(busy);
    } else {
        m_primary = glassButton(UpdatesText::primaryTitle(update), [this] { m_service.perform(m_update); });
        m_primary->setMinimumWidth(64);
        m_primary->setToolTip(primaryHelp(update));
        row->addWidget(m_primary);
    }
    m_menu = new QMenu(this);
    if (isHiddenList) {
        m_menu->addAction(QStringLiteral("Show again"), this, [this] { m_service.restore(m_update); });
    } else {
        m_menu->addAction(QStringLiteral("Skip version ") + update.availableVersion, this,
                          [this] { m_service.skip(m_update); });
        m_menu->addAction(QStringLiteral("Ignore ") + update.name, this,
                          [this] { m_service.ignore(m_update); });
    }
    m_menu->addSeparator();
    // Addresses from feeds are opened only as web pages, never as files or other schemes.
    const auto open = [](const QUrl& url) {
        if (auto workspace = Platform::services().workspace) workspace->openOutsideURL(url);
    };
    if (update.source == UpdateSource::developer && update.appPath)
        m_menu->addAction(QStringLiteral("Open app"), this, [this] {
            m_service.setHandedOff(true);
            m_service.watchForReturn();
            Launcher::openApp(*m_update.appPath);
            HUD::show(QStringLiteral("Opening ") + m_update.name, QStringLiteral("arrow.down.app"),
                      QStringLiteral("Use its Check for Updates command if it doesn't ask"));
        });
    if (update.notesURL)
        m_menu->addAction(QStringLiteral("Release notes"), this, [open, u = *update.notesURL] { open(u); });
    if (update.pageURL)
        m_menu->addAction(update.source == UpdateSource::appStore
                              ? QStringLiteral("Open in Flatpak's listing")
                              : QStringLiteral("Website"),
                          this, [open, u = *update.pageURL] { open(u); });
    if (update.downloadURL)
        m_menu->addAction(QStringLiteral("Download from the developer"), this,
                          [open, u = *update.downloadURL] { open(u); });
    if (update.appPath)
        m_menu->addAction(QStringLiteral("Show in Files"), this, [path = *update.appPath] {
            if (auto workspace = Platform::services().workspace) workspace->revealFile(path);
        });
    row->addWidget(moreButton(m_menu));
    outer->addLayout(row);
    if (update.notes) {
        auto* notes = new TextLabel(*update.notes, Theme::font(12), TextStyle::secondary);
        notes->setMaxLines(0);
        notes->setObjectName(QStringLiteral("notes"));
        m_notes = new QWidget;
        auto* n = new QHBoxLayout(m_notes);
        n->setContentsMargins(74, 0, 0, 0);
        n->addWidget(notes);
        m_notes->setVisible(false);
        outer->addWidget(m_notes);
    }
}

void UpdateRow::setNotesExpanded(bool on) {
    m_expanded = on && m_notes;
    if (m_notes) m_notes->setVisible(m_expanded);
    if (m_notesToggle)
        m_notesToggle->setText(m_expanded ? QStringLiteral("Hide notes") : QStringLiteral("What's new"));
}

bool UpdateRow::shows(const AppUpdate& update, bool isHiddenList) const {
    return update == m_update && isHiddenList == m_hiddenList &&
           m_service.installing().contains(update.id) == m_installing &&
           m_service.installErrors().value(update.id) == m_error;
}

void UpdateRow::refreshSelection() {
    if (m_mark)
        m_mark->setState(m_service.selection().contains(m_update.id) ? SelectionState::on
                                                                     : SelectionState::off);
}

void UpdateRow::contextMenuEvent(QContextMenuEvent* event) { m_menu->exec(event->globalPos()); }

// ---- the window

AppUpdatesView::AppUpdatesView(AppUpdates& service, QWidget* parent, ToolOperations& operations)
    : ToolWindow(256, QStringLiteral("App updates"), QStringLiteral("Up to date"), 0, parent),
      m_service(service),
      m_operations(operations) {
    setObjectName(QStringLiteral("appUpdatesWindow"));
    auto* switches = new QWidget;
    auto* s = new QVBoxLayout(switches);
    s->setContentsMargins(10, 4, 10, 4);
    s->setSpacing(8);
    auto& prefs = AppsPreferences::shared();
    m_daily = new ColumnSwitch(QStringLiteral("Check every day"), prefs.updatesBackground.get(), [](bool on) {
        AppsPreferences::shared().updatesBackground.set(on);
        AppsModule::shared().apply(FeatureStore::shared());
    });
    m_daily->setObjectName(QStringLiteral("checkEveryDay"));
    m_notify = new ColumnSwitch(QStringLiteral("Notify me"), prefs.updatesNotify.get(),
                                [](bool on) { AppsPreferences::shared().updatesNotify.set(on); });
    m_notify->setObjectName(QStringLiteral("notifyMe"));
    s->addWidget(m_daily);
    s->addWidget(m_notify);
    setFooter(switches);

    m_barHolder = new QWidget;
    m_barHolder->setObjectName(QStringLiteral("operationBarHolder"));
    auto* holder = new QVBoxLayout(m_barHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->setSpacing(0);
    holder->addWidget(new Hairline(0));
    pane()->addWidget(m_barHolder);
    m_barExpiry.setSingleShot(true);
    connect(&m_barExpiry, &QTimer::timeout, this, &AppUpdatesView::refreshOperationBar);
    connect(&m_operations, &ToolOperations::changed, this, &AppUpdatesView::refreshOperationBar);
    connect(&m_service, &AppUpdates::packageOperationsChanged, this, &AppUpdatesView::refreshOperationBar);
    setMinimumSize(720, 460);

    const auto queue = [this] { queueRebuild(); };
    connect(&m_service, &AppUpdates::changed, this, queue);
    for (SettingSignals* setting : std::initializer_list<SettingSignals*>{
             &prefs.updatesBackground, &prefs.updatesNotify, &prefs.updatesShowTools, &prefs.updatesSkipped,
             &prefs.updatesIgnored})
        connect(setting, &SettingSignals::changed, this, queue);
    // One line, cut with an ellipsis where it does not fit: a subtitle that wrapped as its age
    // grew would move the rows under the pointer.
    header()->subtitleLabel()->setMaxLines(1);
    header()->subtitleLabel()->setProperty("elidesOnPurpose", true);  // its tooltip has it whole
    rebuild();
    refreshOperationBar();
    refreshTimesWhileShown([this] { showSubtitle(int(UpdatesText::rows(m_service, m_filter).size())); });
}

void AppUpdatesView::resizeEvent(QResizeEvent* event) {
    ToolWindow::resizeEvent(event);
    fitHeader();
}

void AppUpdatesView::fitHeader() {
    // A page's name is never cut: where it and the buttons do not fit side by side (the longer
    // names at the window's smallest size), the buttons go under it. The buttons are measured
    // one by one: ones just added are not shown yet, and a layout leaves those out.
    int buttons = 0;
    for (int i = 0; i < headerButtons()->count(); ++i)
        if (QWidget* w = headerButtons()->itemAt(i)->widget())
            buttons += w->sizeHint().width() + (buttons > 0 ? headerButtons()->spacing() : 0);
    TextLabel* title = header()->titleLabel();
    const int room = width() - columnWidth() - 1 - 2 * 28;
    const int wanted = QFontMetrics(title->font()).horizontalAdvance(title->text()) + 2 + (14 + 12) + buttons;
    header()->setStacked(wanted > room);
}

void AppUpdatesView::showSubtitle(int rowCount) {
    const QString text = UpdatesText::subtitle(m_service, m_filter, rowCount);
    header()->setSubtitle(text);
    header()->subtitleLabel()->setToolTip(text);
}

OperationBar::Source AppUpdatesView::operationSource() {
    // The tool queue's operations and the package manager's, wherever they were started.
    const auto channel = [this]() -> const AppUpdates::PackageChannel& { return m_service.packageChannel(); };
    const auto isPackage = [](quint64 id) { return (id & AppUpdates::kPackageOperation) != 0; };
    return {[this, channel] {
                std::vector<ToolOperations::Operation> all = m_operations.operations();
                if (channel().operations)
                    for (ToolOperations::Operation& op : channel().operations()) all.push_back(std::move(op));
                // Oldest first across both queues, so that "the last one" is the latest started.
                std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
                    const auto rank = [](const ToolOperations::Operation& o) {
                        return o.finishedAt.value_or(
                            QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::max()));
                    };
                    return rank(a) < rank(b);
                });
                return all;
            },
            [this, channel, isPackage](quint64 id) {
                if (!isPackage(id))
                    m_operations.cancel(id);
                else if (channel().cancel)
                    channel().cancel(id);
            },
            [this, channel, isPackage](quint64 id) {
                if (!isPackage(id))
                    m_operations.continueInTerminal(id);
                else if (channel().continueInTerminal)
                    channel().continueInTerminal(id);
            },
            [this, channel] {
                m_operations.clearFinished();
                if (channel().clearFinished) channel().clearFinished();
            }};
}

void AppUpdatesView::refreshOperationBar() {
    const OperationBar::Source source = operationSource();
    const std::vector<ToolOperations::Operation> all = source.operations();
    const auto id = OperationBarText::chosen(all, QDateTime::currentDateTime());
    if (!id || !m_bar || m_bar->operationID() != *id) {
        // A new operation gets a bar of its own, its output folded.
        if (m_bar) {
            // Later: its own dismiss or cancel button may be what changed the queue.
            m_bar->hide();
            m_bar->deleteLater();
            m_bar = nullptr;
        }
        if (id) {
            m_bar = new OperationBar(source, *id);
            auto* padded = static_cast<QVBoxLayout*>(m_barHolder->layout());
            m_bar->setContentsMargins(28, 12, 28, 12);
            padded->addWidget(m_bar);
        }
    } else {
        m_bar->refresh();
    }
    m_barHolder->setVisible(m_bar != nullptr);
    // An ended operation leaves ten minutes after it ended.
    m_barExpiry.stop();
    const auto shown =
        std::find_if(all.begin(), all.end(), [&](const auto& op) { return id && op.id == *id; });
    if (shown != all.end() && shown->finishedAt)
        m_barExpiry.start(
            int(std::clamp<qint64>(QDateTime::currentDateTime().msecsTo(shown->finishedAt->addSecs(600)), 0,
                                   600'000)) +
            50);
}

void AppUpdatesView::setFilter(const Filter& filter) {
    if (filter == m_filter) return;
    m_filter = filter;
    rebuild();
}

QList<UpdateRow*> AppUpdatesView::rows() const {
    if (!m_content) return {};
    QList<UpdateRow*> list = m_content->findChildren<UpdateRow*>();
    std::sort(list.begin(), list.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    return list;
}

void AppUpdatesView::queueRebuild() {
    if (m_rebuildQueued) return;
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void AppUpdatesView::rebuild() {
    m_rebuildQueued = false;
    // An open row menu is never pulled from under the pointer, even when its own update
    // changed or left: the window catches up once it closes.
    if (m_content)
        for (UpdateRow* row : m_content->findChildren<UpdateRow*>())
            if (row->menu()->isVisible()) {
                connect(row->menu(), &QMenu::aboutToHide, this, &AppUpdatesView::queueRebuild,
                        Qt::SingleShotConnection);
                return;
            }
    rebuildColumn();
    rebuildPane();
}

void AppUpdatesView::rebuildColumn() {
    const int apps = m_service.appCount();
    // While a check runs, or before the first, "Up to date" would claim what nobody checked.
    columnTitle()->setDetail(apps > 0 ? QStringLiteral("%1 ready").arg(apps) : m_service.badge());
    clearLater(columnRows());
    const auto add = [this](const Filter& f, const QString& symbol, int count) {
        auto* row = new ColumnRow(
            UpdatesText::title(f), symbol, f == m_filter, std::nullopt, false, std::nullopt,
            [this, f] { setFilter(f); }, count > 0 ? new ColumnCount(QString::number(count)) : nullptr);
        row->setObjectName(QStringLiteral("filter.") + UpdatesText::title(f));
        columnRows()->addWidget(row);
    };
    columnRows()->addWidget(new ColumnGroupTitle(QStringLiteral("Sources")));
    add({Filter::Kind::all, {}}, QStringLiteral("arrow.down.app"), apps);
    add({Filter::Kind::source, UpdateSource::homebrew}, QStringLiteral("mug"),
        int(m_service.updatesFrom(UpdateSource::homebrew).size()));
    add({Filter::Kind::source, UpdateSource::appStore}, QStringLiteral("bag"),
        int(m_service.updatesFrom(UpdateSource::appStore).size()));
    add({Filter::Kind::source, UpdateSource::developer}, QStringLiteral("arrow.down.circle"),
        int(m_service.updatesFrom(UpdateSource::developer).size()));
    if (AppsPreferences::shared().updatesShowTools.get())
        add({Filter::Kind::source, UpdateSource::tools}, QStringLiteral("terminal"), m_service.toolCount());
    columnRows()->addWidget(new ColumnGroupTitle(QStringLiteral("Not shown")));
    add({Filter::Kind::hidden, {}}, QStringLiteral("eye.slash"), int(m_service.hidden().size()));
    auto& prefs = AppsPreferences::shared();
    m_daily->setOn(prefs.updatesBackground.get());
    m_notify->setOn(prefs.updatesNotify.get());
    m_notify->setEnabled(prefs.updatesBackground.get());
}

void AppUpdatesView::rebuildPane() {
    const auto shown = UpdatesText::rows(m_service, m_filter);
    header()->setTitle(UpdatesText::title(m_filter));
    showSubtitle(int(shown.size()));

    // The header's buttons.
    QHBoxLayout* a = headerButtons();
    clearLater(a);
    if (m_filter.kind == Filter::Kind::hidden && !shown.empty())
        a->addWidget(glassButton(QStringLiteral("Show all again"), [this] { m_service.restoreAll(); }));
    auto* check =
        glassButton(m_service.isChecking() ? QStringLiteral("Stop") : QStringLiteral("Check now"), [this] {
            if (m_service.isChecking())
                m_service.cancelCheck();
            else
                m_service.check(false);
        });
    check->setObjectName(QStringLiteral("checkNow"));
    check->setToolTip(m_service.isChecking() ? QStringLiteral("Stop checking")
                                             : QStringLiteral("Check for updates now"));
    a->addWidget(check);
    std::vector<AppUpdate> installable, selected;
    for (const AppUpdate& u : shown)
        if (UpdatesText::isInstallable(u)) {
            installable.push_back(u);
            if (m_service.selection().contains(u.id)) selected.push_back(u);
        }
    if (m_filter.kind != Filter::Kind::hidden && !installable.empty()) {
        auto* update = glassButton(
            UpdatesText::updateButtonTitle(int(selected.size()), int(installable.size())),
            [this, selected] { m_service.install(selected); }, true);
        update->setObjectName(QStringLiteral("updateSelected"));
        update->setToolTip(QStringLiteral("Update every selected app that can be updated from here"));
        update->setEnabled(!selected.empty());
        a->addWidget(update);
    }
    fitHeader();

    QWidget* content;
    if (!m_service.lastChecked() && !m_service.isChecking()) {
        m_kind = QStringLiteral("firstRun");
        content = new BigEmptyState(
            QStringLiteral("arrow.down.app"), QStringLiteral("Find updates for your apps"),
            QStringLiteral("Quillmar asks Homebrew, Flatpak and each app's own update feed. Only "
                           "app identifiers and public feed addresses are used; nothing about "
                           "you is sent."),
            Theme::accent(), QStringLiteral("Check now"), [this] { m_service.check(false); });
    } else if (m_service.isChecking() && m_service.updates().empty()) {
        m_kind = QStringLiteral("loading");
        content =
            new LoadingState(m_service.phase().isEmpty() ? QStringLiteral("Checking…") : m_service.phase(),
                             QStringLiteral("This takes a few seconds."), m_service.fraction(),
                             [this] { m_service.cancelCheck(); });
    } else {
        m_kind = QStringLiteral("list");
        auto* scroll = new PaneScroll;
        QVBoxLayout* column = scroll->column();
        if (m_service.isChecking())
            column->addWidget(new ProgressStrip(m_service.phase(), std::nullopt, m_service.fraction(),
                                                QStringLiteral("Cancel"),
                                                [this] { m_service.cancelCheck(); }));
        for (const QString& problem : m_service.problems())
            column->addWidget(new NoticeBanner(QStringLiteral("exclamationmark.triangle.fill"),
                                               QStringLiteral("This list may be incomplete"), problem,
                                               Theme::orange()));
        if (shown.empty()) {
            if (m_filter.kind == Filter::Kind::hidden)
                column->addWidget(new EmptyState(QStringLiteral("eye"), QStringLiteral("Nothing hidden"),
                                                 QStringLiteral("Updates you skip or ignore show up here.")));
            else if (const int tools = m_service.toolCount();
                     tools > 0 && AppsPreferences::shared().updatesShowTools.get() &&
                     (m_filter.kind == Filter::Kind::all ||
                      (m_filter.kind == Filter::Kind::source && m_filter.source == UpdateSource::homebrew)))
                // Tool updates are kept off this page, but the page doesn't deny that they wait.
                column->addWidget(new EmptyState(
                    QStringLiteral("terminal"), QStringLiteral("No app updates"),
                    (tools == 1 ? QStringLiteral("1 command-line tool update waits")
                                : QStringLiteral("%1 command-line tool updates wait").arg(tools)) +
                        QStringLiteral(" under Command-line tools.")));
            else if (!m_service.unreadImages().empty())
                column->addWidget(new EmptyState(
                    QStringLiteral("exclamationmark.triangle"), QStringLiteral("No updates found"),
                    QStringLiteral("Some AppImages weren't checked, so this doesn't mean they're current.")));
            else if (!m_service.problems().isEmpty() || !m_service.notChecked().isEmpty())
                column->addWidget(new EmptyState(
                    QStringLiteral("exclamationmark.triangle"), QStringLiteral("No updates found"),
                    QStringLiteral("Some sources didn't answer, so check again in a moment.")));
            else
                column->addWidget(new EmptyState(
                    QStringLiteral("checkmark.seal"), QStringLiteral("Everything is up to date"),
                    QStringLiteral("Quillmar checks again when you open this window, or every "
                                   "day if you turn that on in Settings.")));
        } else {
            auto* list = new QVBoxLayout;
            list->setSpacing(0);
            // A row that shows the same thing stays, with its notes open and its menu; a changed
            // one is made again but keeps its notes open.
            QHash<QString, UpdateRow*> before;
            if (m_content)
                for (UpdateRow* row : m_content->findChildren<UpdateRow*>())
                    before.insert(row->update().id, row);
            const bool hiddenList = m_filter.kind == Filter::Kind::hidden;
            for (size_t i = 0; i < shown.size(); ++i) {
                if (i > 0) list->addWidget(new Hairline(74));
                UpdateRow* old = before.value(shown[i].id);
                UpdateRow* row = nullptr;
                if (old && old->shows(shown[i], hiddenList)) {
                    row = old;
                    row->setParent(nullptr);
                    row->refreshSelection();
                } else {
                    row = new UpdateRow(shown[i], hiddenList, m_service);
                    if (old && old->notesExpanded()) row->setNotesExpanded(true);
                }
                list->addWidget(row);
            }
            column->addLayout(list);
        }
        if (m_filter.kind != Filter::Kind::hidden && !m_service.notChecked().isEmpty()) {
            auto* banner = new NoticeBanner(QStringLiteral("questionmark.circle"),
                                            UpdatesText::notCheckedTitle(int(m_service.notChecked().size())),
                                            UpdatesText::notCheckedMessage(m_service.notChecked()),
                                            Theme::secondaryLabel());
            banner->setObjectName(QStringLiteral("notChecked"));
            column->addWidget(banner);
        }
        if (m_filter.kind != Filter::Kind::hidden && !m_service.unreadImages().empty()) {
            auto* banner = new NoticeBanner(
                QStringLiteral("questionmark.circle"), UpdatesText::unreadTitle(m_service.unreadImages()),
                UpdatesText::unreadMessage(m_service.unreadImages()), Theme::secondaryLabel());
            banner->setObjectName(QStringLiteral("unreadImages"));
            column->addWidget(banner);
        }
        column->addStretch(1);
        content = scroll;
    }
    content->setObjectName(QStringLiteral("updatesContent"));
    // A list made again keeps where it was scrolled to.
    if (auto* was = qobject_cast<QScrollArea*>(m_content))
        if (auto* now = qobject_cast<QScrollArea*>(content)) {
            now->widget()->adjustSize();
            now->verticalScrollBar()->setValue(was->verticalScrollBar()->value());
        }
    if (m_content) {
        pane()->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = content;
    pane()->insertWidget(pane()->indexOf(m_barHolder), content, 1);
}

}  // namespace quillmar
