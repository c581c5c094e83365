#include "Features/Uninstaller/UninstallerView.h"

#include "Core/FloatingPanel.h"
#include "Core/Format.h"
#include "Core/HUD.h"
#include "Design/BoxLayout.h"
#include "Design/ColumnRow.h"
#include "Design/ColumnSearchField.h"
#include "Design/ColumnWindow.h"
#include "Design/EmptyState.h"
#include "Design/PressableButton.h"
#include "Design/SectionHeader.h"
#include "Design/SymbolIcons.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/AppUpdates/Shared/AppsUI.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"
#include "Settings/SettingsEnvironment.h"

#include <QActionGroup>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace quillmar {

using App = Uninstaller::InstalledApp;

// ---- texts

QString UninstallerText::bytes(qint64 count) {
    return Format::bytes(uint64_t(std::max<qint64>(count, 0)), Format::ByteStyle::file);
}

QString UninstallerText::columnDetail(const Uninstaller& u) {
    if (u.isLoadingApps() && u.apps().empty()) return QStringLiteral("Finding your apps…");
    const int n = int(u.apps().size());
    return QString::number(n) + (n == 1 ? QStringLiteral(" app") : QStringLiteral(" apps")) +
           (u.isMeasuringApps() ? QStringLiteral(" · measuring…")
                                : QStringLiteral(" · ") + bytes(u.totalAppsSize()));
}

QString UninstallerText::rowTrailing(const App& app, Uninstaller::Sort sort) {
    if (sort == Uninstaller::Sort::lastUsed)
        return app.lastUsed ? Format::relative(*app.lastUsed) : QStringLiteral("Never");
    return app.size ? bytes(*app.size) : QStringLiteral("…");
}

QString UninstallerText::used(const App& app) {
    if (app.lastUsed) return QStringLiteral("Used ") + Format::relative(*app.lastUsed).toLower();
    // Only AppImages and Flatpaks leave a trace of their use; for the others nothing is known.
    if (app.kind == Uninstaller::Kind::appImage || app.kind == Uninstaller::Kind::flatpak)
        return QStringLiteral("Never opened");
    return QStringLiteral("Last use not recorded");
}

QString UninstallerText::subtitle(const App& app, const std::optional<QDateTime>& lastUsed) {
    App shown = app;
    if (lastUsed) shown.lastUsed = lastUsed;
    QStringList parts;
    if (app.version) parts << QStringLiteral("Version ") + *app.version;
    parts << used(shown);
    return parts.join(QStringLiteral(" · "));
}

std::optional<std::vector<App>> UninstallerText::largestApps(const Uninstaller& u) {
    std::vector<App> measured;
    for (const App& a : u.apps())
        if (a.size) measured.push_back(a);
    if (measured.empty()) return std::nullopt;
    std::stable_sort(measured.begin(), measured.end(),
                     [](const App& a, const App& b) { return *a.size > *b.size; });
    if (measured.size() > 5) measured.resize(5);
    return measured;
}

QString UninstallerText::leftoverTrailing(const Uninstaller::Leftover& leftover) {
    // A shared file is edited, not moved: what it loses is the app's entries, not bytes.
    if (leftover.edits > 0)
        return QString::number(leftover.edits) +
               (leftover.edits == 1 ? QStringLiteral(" association") : QStringLiteral(" associations"));
    return bytes(leftover.size);
}

namespace {

/// Who is asked to quit before anything moves, as the question names it: the app itself, or the
/// system's application a user's entry stands in for; none when nothing of it runs.
QString quitter(const Uninstaller& u, const App& app) {
    if (u.quitsFirst(app).empty()) return {};
    return app.overridesSystemEntry && !app.systemName.isEmpty() ? app.systemName : app.name;
}

}  // namespace

UninstallerText::Confirmation UninstallerText::uninstall(const Uninstaller& u, const App& app) {
    const QString total = bytes(u.appSize() + u.leftoverSize());
    const QString quits = quitter(u, app);
    if (app.kind == Uninstaller::Kind::flatpak)
        return {QStringLiteral("Remove ") + app.name + QStringLiteral("?"),
                QStringLiteral("Flatpak uninstalls it, and its ") + bytes(u.leftoverSize()) +
                    QStringLiteral(" of leftovers move to the Trash.") +
                    (quits.isEmpty() ? QString() : u' ' + quits + QStringLiteral(" quits first.")),
                QStringLiteral("Remove")};
    // The size is only what goes: with no leftover checked, the app alone.
    const bool anyLeftover = std::any_of(u.leftovers().begin(), u.leftovers().end(),
                                         [](const Uninstaller::Leftover& l) { return l.isSelected; });
    QString text = total + (anyLeftover ? QStringLiteral(" including leftovers. ")
                                        : QStringLiteral(", no leftovers selected. "));
    if (app.overridesSystemEntry && !app.systemName.isEmpty())
        text += QStringLiteral("The system's ") + app.systemName + QStringLiteral(" stays installed. ");
    if (!quits.isEmpty()) text += quits + QStringLiteral(" quits first. ");
    return {QStringLiteral("Move ") + app.name + QStringLiteral(" to the Trash?"),
            text + QStringLiteral("You can restore everything from the Trash."),
            QStringLiteral("Move to Trash")};
}

UninstallerText::Confirmation UninstallerText::reset(const Uninstaller& u, const App& app) {
    int n = 0;
    for (const auto& l : u.leftovers()) n += l.isSelected ? 1 : 0;
    const QString quits = quitter(u, app);
    const QString items =
        QString::number(n) +
        (n == 1 ? QStringLiteral(" selected item (") : QStringLiteral(" selected items (")) +
        bytes(u.leftoverSize()) +
        QStringLiteral(") move to the Trash. The app stays and starts fresh, as if just installed.");
    return {
        QStringLiteral("Reset ") + app.name + QStringLiteral("?"),
        quits.isEmpty() ? QStringLiteral("Its ") + items : quits + QStringLiteral(" quits and its ") + items,
        QStringLiteral("Reset")};
}

// ---- rows

namespace {

void tap() { SettingsEnvironment::current().playHaptic(HapticPattern::levelChange); }

QMenu* revealMenu(const QString& path, std::function<void()> open = {}) {
    auto* menu = new QMenu;
    if (open) menu->addAction(QStringLiteral("Review and remove"), std::move(open));
    menu->addAction(QStringLiteral("Show in Files"), [path] {
        if (auto workspace = Platform::services().workspace) workspace->revealFile(path);
    });
    return menu;
}

QPixmap iconOf(const QString& path, int size) {
    return IconStore::shared().icon(path).pixmap(QSize(size, size), 2.0);
}

/// One file or folder of the pane: check mark, icon, name, where it is, and its size or what
/// becomes of it.
QWidget* leftoverRow(const QString& title, const QString& detail, const QString& path,
                     const QString& trailing, bool selected, bool locked, std::function<void()> action) {
    QWidget* row = locked ? new QWidget : new ClickRow(std::move(action), revealMenu(path));
    row->setObjectName(QStringLiteral("leftoverRow"));
    row->setToolTip(path);
    auto* l = boxLayout<QHBoxLayout>(row, {4, 6, 4, 6}, 12);
    l->addWidget(new SelectionMark(selected ? SelectionState::on : SelectionState::off, 16, !locked));
    l->addWidget(new FileIcon(path, 24));
    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    // Names and folders give way to the size; the tooltip has the whole path.
    auto* t = new TextLabel(title, Theme::rowTitle());
    t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    t->setProperty("elidesOnPurpose", true);
    auto* d = new TextLabel(detail, Theme::rowSubtitle(), TextStyle::secondary);
    d->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    d->setProperty("elidesOnPurpose", true);
    text->addWidget(t);
    text->addWidget(d);
    l->addLayout(text, 1);
    auto* s = new TextLabel(trailing, Theme::rowTitle(), TextStyle::secondary);
    s->setObjectName(QStringLiteral("size"));
    l->addWidget(s);
    return row;
}

/// The dashed box that shows while a file is dragged over the window; it takes no clicks.
class DropHighlight : public QWidget {
public:
    explicit DropHighlight(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(16, 16, -16, -16);
        const QPainterPath shape = Theme::continuousRect(box, 22);
        QColor fill = Theme::accent();
        fill.setAlphaF(0.06f);
        p.fillPath(shape, fill);
        QPen pen(Theme::accent(), 2.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setDashPattern({8 / 2.5, 6 / 2.5});
        p.setPen(pen);
        p.drawPath(shape);
        p.setFont(Theme::font(15, QFont::DemiBold));
        p.drawText(box, Qt::AlignCenter, QStringLiteral("Drop to review and remove"));
    }
};

}  // namespace

// ---- the window

UninstallerView::UninstallerView(Uninstaller& uninstaller, QWidget* parent)
    : QWidget(parent), m_uninstaller(uninstaller) {
    setObjectName(QStringLiteral("uninstallerWindow"));
    setAcceptDrops(true);

    auto* sort = new QToolButton;
    sort->setObjectName(QStringLiteral("sortMenu"));
    sort->setToolTip(QStringLiteral("Sort apps"));
    Symbols::setIcon(sort, QStringLiteral("arrow.up.arrow.down"), 14, TextStyle::secondary);
    sort->setPopupMode(QToolButton::InstantPopup);
    sort->setAutoRaise(true);
    auto* menu = new QMenu(sort);
    menu->addSection(QStringLiteral("Sort by"));
    auto* group = new QActionGroup(menu);
    for (auto s : {Uninstaller::Sort::name, Uninstaller::Sort::size, Uninstaller::Sort::lastUsed}) {
        QAction* a = menu->addAction(Uninstaller::title(s), this, [s] {
            AppsPreferences::shared().uninstallerSort.set(Uninstaller::rawValue(s));
        });
        a->setCheckable(true);
        group->addAction(a);
        connect(menu, &QMenu::aboutToShow, a, [a, s] {
            a->setChecked(Uninstaller::sortFromRaw(AppsPreferences::shared().uninstallerSort.get()) == s);
        });
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Look for apps again"), this, [this] { m_uninstaller.loadApps(); });
    sort->setMenu(menu);

    auto* column = new QWidget;
    m_title =
        new ColumnTitle(QStringLiteral("Uninstaller"), UninstallerText::columnDetail(uninstaller), sort);
    m_search = new ColumnSearchField(QStringLiteral("Search apps"), uninstaller.query(),
                                     [this](const QString& text) { m_uninstaller.setQuery(text); });
    m_search->setObjectName(QStringLiteral("search"));
    m_rows = searchColumn(column, m_title, m_search, 6);

    auto* pane = new QWidget;
    m_pane = boxLayout<QVBoxLayout>(pane, {}, 0);
    column->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    pane->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_columns = new ColumnWindow(280, column, pane);
    boxLayout<QVBoxLayout>(this, {}, 0)->addWidget(m_columns);
    // The window's own smallest size (520 × 400) holds everything: below 720 the column narrows,
    // the pane's margins tighten and its button goes under the title.
    m_highlight = new DropHighlight(this);

    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] { m_search->setFocused(true); });

    m_watcher = new QFileSystemWatcher(this);
    // A change in a folder of apps: what went leaves at once; what came is looked for once the
    // folder settles (an installer writes several files), and when the window shows again.
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(400);
    connect(m_settle, &QTimer::timeout, this, [this] {
        if (isVisible())
            m_uninstaller.refreshApps();
        else
            m_stale = true;
    });
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString& folder) {
        // Only names coming or going count: reading an AppImage gives it back its last-read
        // time, a change of the folder too, which would otherwise look again for ever.
        const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        if (m_folderNames.value(folder) == names) return;
        m_folderNames.insert(folder, names);
        m_uninstaller.forgetMissing();
        m_settle->start();
    });
    connect(&uninstaller, &Uninstaller::changed, this, [this] {
        if (m_queued) return;
        m_queued = true;
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    });
    connect(&AppsPreferences::shared().uninstallerSort, &SettingSignals::changed, this,
            [this] { rebuildList(); });
    rebuild();
}

void UninstallerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The list outlives the window: what went while it was closed leaves it now.
    m_uninstaller.forgetMissing();
    if (m_uninstaller.apps().empty())
        m_uninstaller.loadApps();
    else if (m_stale)
        m_uninstaller.refreshApps();
    m_stale = false;
}

void UninstallerView::watchFolders() {
    // The folders apps are looked for in, and those the listed apps are in (an AppImage may sit
    // below its folder).
    const AppInventory::Roots& roots = m_uninstaller.places().roots;
    QStringList folders;
    for (const QStringList* list : {&roots.applications, &roots.appImages})
        for (const QString& f : *list)
            if (QFileInfo(f).isDir() && !folders.contains(f)) folders << f;
    for (const App& a : m_uninstaller.apps()) {
        const QString folder = QFileInfo(a.path).absolutePath();
        if (!folders.contains(folder)) folders << folder;
    }
    QStringList added;
    for (const QString& f : folders)
        if (!m_watcher->directories().contains(f)) added << f;
    for (const QString& f : added)
        m_folderNames.insert(f, QDir(f).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name));
    if (!added.isEmpty()) m_watcher->addPaths(added);
}

bool UninstallerView::sayIfGone(const App& app) {
    if (Uninstaller::isOnDisk(app)) return false;
    m_uninstaller.forgetMissing();
    HUD::show(app.name + QStringLiteral(" is already gone"), QStringLiteral("exclamationmark.triangle"),
              QStringLiteral("It was removed from the disk."));
    return true;
}

void UninstallerView::rebuild() {
    m_queued = false;
    watchFolders();
    m_title->setDetail(UninstallerText::columnDetail(m_uninstaller));
    rebuildList();
    rebuildPane();
}

void UninstallerView::rebuildList() {
    // A new look at the folders rebuilds the rows: the list stays where the user scrolled it.
    QScrollArea* scroll = nullptr;
    for (QWidget* w = m_rows->parentWidget(); w && !scroll; w = w->parentWidget())
        scroll = qobject_cast<QScrollArea*>(w);
    const int scrolled = scroll ? scroll->verticalScrollBar()->value() : 0;
    // The list is held by a row, not by pixels: the row under the pointer (else the one at the
    // top of the view) stays where it is when rows come or go above it.
    QString anchor;
    int anchorTop = 0;
    if (scroll) {
        QWidget* viewport = scroll->viewport();
        const QPoint pointer = viewport->mapFromGlobal(QCursor::pos());
        const bool pointed = viewport->underMouse() && viewport->rect().contains(pointer);
        for (const bool underPointer : {true, false}) {
            if (underPointer && !pointed) continue;
            for (int i = 0; i < m_rows->count() && anchor.isEmpty(); ++i) {
                QWidget* w = m_rows->itemAt(i)->widget();
                if (!w || !w->isVisible() || w->objectName() != QLatin1String("appRow")) continue;
                const int top = w->mapTo(viewport, QPoint()).y();
                const bool chosen = underPointer ? top <= pointer.y() && pointer.y() < top + w->height()
                                                 : top + w->height() > 0;
                if (!chosen) continue;
                anchor = w->toolTip();
                anchorTop = top;
            }
            if (!anchor.isEmpty()) break;
        }
    }
    const auto restore = qScopeGuard([this, scroll, scrolled, anchor, anchorTop] {
        if (!scroll) return;
        // New rows would show a turn later and count for nothing in the list's height until then.
        for (int i = 0; i < m_rows->count(); ++i)
            if (QWidget* w = m_rows->itemAt(i)->widget(); w && isVisible()) w->show();
        scroll->widget()->adjustSize();
        if (QLayout* content = scroll->widget()->layout()) content->activate();
        int value = scrolled;
        for (int i = 0; i < m_rows->count() && !anchor.isEmpty(); ++i) {
            QWidget* w = m_rows->itemAt(i)->widget();
            if (!w || w->objectName() != QLatin1String("appRow") || w->toolTip() != anchor) continue;
            value = w->mapTo(scroll->widget(), QPoint()).y() - anchorTop;
            break;
        }
        scroll->verticalScrollBar()->setValue(value);
    });
    clearLater(m_rows);
    const auto& u = m_uninstaller;
    if (u.isLoadingApps() && u.apps().empty()) {
        m_rows->addSpacing(40);
        m_rows->addWidget(new Spinner(16), 0, Qt::AlignHCenter);
        return;
    }
    if (u.apps().empty()) {
        m_rows->addWidget(
            new EmptyState(QStringLiteral("app.dashed"), QStringLiteral("No apps found"),
                           QStringLiteral("Apps in your menus, ~/Applications and Flatpak show up here.")));
        return;
    }
    const auto apps = u.filteredApps();
    if (apps.empty()) {
        m_rows->addWidget(new EmptyState(QStringLiteral("magnifyingglass"), QStringLiteral("No apps match"),
                                         QStringLiteral("Try another name.")));
        return;
    }
    const auto sort = Uninstaller::sortFromRaw(AppsPreferences::shared().uninstallerSort.get());
    for (const App& app : apps) {
        const bool selected = u.selectedApp() && u.selectedApp()->path == app.path;
        auto* row = new ColumnRow(
            app.name, QStringLiteral("app"), selected, std::nullopt, false, iconOf(app.path, 26),
            [this, app] {
                if (m_uninstaller.selectedApp() && m_uninstaller.selectedApp()->path == app.path) return;
                m_uninstaller.setSelectedApp(app);
            },
            new ColumnCount(UninstallerText::rowTrailing(app, sort)));
        row->setObjectName(QStringLiteral("appRow"));
        row->setToolTip(app.path);
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(row, &QWidget::customContextMenuRequested, row, [row, path = app.path](const QPoint& at) {
            QMenu* menu = revealMenu(path);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(row->mapToGlobal(at));
        });
        m_rows->addWidget(row);
    }
}

void UninstallerView::rebuildPane() {
    const auto& selected = m_uninstaller.selectedApp();
    QWidget* page = selected ? detail(*selected) : welcome();
    page->setObjectName(selected ? QStringLiteral("detail") : QStringLiteral("welcome"));
    int scrolled = 0;
    const std::optional<QString> shown = selected ? std::optional(selected->path) : std::nullopt;
    if (m_paneWidget && shown == m_shownPath)
        if (auto* scroll = m_paneWidget->findChild<QScrollArea*>())
            scrolled = scroll->verticalScrollBar()->value();
    if (m_paneWidget) {
        m_pane->removeWidget(m_paneWidget);
        m_paneWidget->hide();
        m_paneWidget->deleteLater();
    }
    m_pane->addWidget(page, 1);
    m_paneWidget = page;
    m_shownPath = shown;
    if (auto* scroll = page->findChild<QScrollArea*>()) {
        scroll->widget()->adjustSize();
        scroll->verticalScrollBar()->setValue(scrolled);
    }
}

QWidget* UninstallerView::welcome() {
    auto* page = new QWidget;
    auto* v = boxLayout<QVBoxLayout>(page, {}, 0);
    auto* choose = glassButton(QStringLiteral("Choose an app…"), [this] { this->choose(); });
    choose->setObjectName(QStringLiteral("choose"));
    auto* header = new PaneHeader(QStringLiteral("Remove an app"),
                                  QStringLiteral("Pick one in the list, or drop it on this window, to see "
                                                 "everything it left behind."),
                                  nullptr, choose);
    header->setStacked(m_narrow);
    v->addWidget(header);
    const int side = m_narrow ? 16 : 28;
    auto* body = new QWidget;
    auto* b = boxLayout<QVBoxLayout>(body, {side, 6, side, 24}, 20);
    const auto& u = m_uninstaller;
    b->addWidget(new HeroHeader(
        QString::number(u.apps().size()), std::nullopt, QStringLiteral("apps installed"),
        u.isMeasuringApps() ? QStringLiteral("Measuring sizes…")
                            : QStringLiteral("Using ") + UninstallerText::bytes(u.totalAppsSize()),
        std::nullopt));
    if (const auto largest = UninstallerText::largestApps(u)) {
        auto* section = new QVBoxLayout;
        section->setSpacing(0);
        section->addWidget(new SectionHeader(QStringLiteral("Largest apps")));
        for (const App& app : *largest) {
            const auto open = [this, app] { m_uninstaller.setSelectedApp(app); };
            auto* row = new ClickRow(open, revealMenu(app.path, open));
            row->setObjectName(QStringLiteral("largestApp"));
            auto* l = boxLayout<QHBoxLayout>(row, {8, 6, 8, 6}, 12);
            auto* icon = new QLabel;
            icon->setPixmap(iconOf(app.path, 32));
            icon->setFixedSize(32, 32);
            icon->setScaledContents(true);
            l->addWidget(icon);
            auto* text = new QVBoxLayout;
            text->setSpacing(1);
            // A long name gives way to the size beside it; the tooltip has it whole.
            auto* name = new TextLabel(app.name, Theme::rowTitle());
            name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            name->setProperty("elidesOnPurpose", true);
            row->setToolTip(app.name);
            text->addWidget(name);
            text->addWidget(
                new TextLabel(UninstallerText::used(app), Theme::rowSubtitle(), TextStyle::secondary));
            l->addLayout(text, 1);
            l->addSpacing(8);
            auto* size = new TextLabel(app.size ? UninstallerText::bytes(*app.size) : QStringLiteral("…"),
                                       Theme::rowTitle(), TextStyle::secondary);
            size->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            l->addWidget(size);
            l->addWidget(new SymbolView(QStringLiteral("chevron.right"), 11, TextStyle::tertiary));
            section->addWidget(row);
        }
        b->addLayout(section);
    }
    b->addStretch(1);
    v->addWidget(transparentScroll(body), 1);
    return page;
}

QWidget* UninstallerView::detail(const App& app) {
    const auto& u = m_uninstaller;
    auto* page = new QWidget;
    auto* v = boxLayout<QVBoxLayout>(page, {}, 0);
    auto* icon = new QLabel;
    icon->setPixmap(iconOf(app.path, 46));
    icon->setFixedSize(46, 46);
    icon->setScaledContents(true);
    auto* close = glassButton(QString(), [this] { m_uninstaller.setSelectedApp(std::nullopt); });
    close->setObjectName(QStringLiteral("close"));
    Symbols::setIcon(close, QStringLiteral("xmark"), 12, TextStyle::primary);
    close->setToolTip(QStringLiteral("Close"));
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    std::optional<QDateTime> lastUsed;
    for (const App& listed : u.apps())
        if (listed.path == app.path) {
            lastUsed = listed.lastUsed;
            break;
        }
    auto* header = new PaneHeader(app.name, UninstallerText::subtitle(app, lastUsed), icon, close);
    // Beside the icon and the close button a narrow pane has room for a short name only.
    if (m_narrow) header->titleLabel()->setMaxLines(2);
    v->addWidget(header);

    const auto refusal = u.refusal(app.path);
    const int side = m_narrow ? 16 : 28;
    auto* body = new QWidget;
    auto* b = boxLayout<QVBoxLayout>(body, {side, 6, side, 24}, 20);
    auto* hero = new HeroHeader(
        u.isScanning() ? QStringLiteral("…") : UninstallerText::bytes(u.appSize() + u.leftoverSize()),
        std::nullopt,
        app.kind == Uninstaller::Kind::flatpak ? QStringLiteral("will be freed")
                                               : QStringLiteral("will move to the Trash"),
        u.isScanning() ? QStringLiteral("Searching your home folder")
                       : QStringLiteral("App ") + UninstallerText::bytes(u.appSize()) +
                             QStringLiteral(" · leftovers ") + UninstallerText::bytes(u.leftoverSize()),
        std::nullopt);
    hero->setObjectName(QStringLiteral("summary"));
    b->addWidget(hero);
    if (refusal) {
        auto* notice =
            new NoticeBanner(QStringLiteral("hand.raised.fill"),
                             QStringLiteral("Quillmar won't remove this app"), *refusal, Theme::orange());
        notice->setObjectName(QStringLiteral("refusal"));
        b->addWidget(notice);
    }
    auto* appSection = new QVBoxLayout;
    appSection->setSpacing(0);
    appSection->addWidget(new SectionHeader(QStringLiteral("The app")));
    const QFileInfo file(app.path);
    const QString where = app.kind == Uninstaller::Kind::flatpak
                              ? QStringLiteral("Flatpak (") + app.installation +
                                    QStringLiteral("), removed with flatpak uninstall")
                              : file.absolutePath();
    appSection->addWidget(leftoverRow(app.kind == Uninstaller::Kind::flatpak ? app.bundleID : file.fileName(),
                                      where, app.path, UninstallerText::bytes(u.appSize()), true, true, {}));
    b->addLayout(appSection);
    if (u.isScanning()) {
        b->addWidget(new ProgressStrip(QStringLiteral("Looking for leftovers"), std::nullopt, std::nullopt,
                                       QStringLiteral("Cancel")));
    } else {
        const auto section = [&](const QString& title, const QString& footnote,
                                 const std::vector<Uninstaller::Leftover>& items, bool exact) {
            if (items.empty()) return;
            auto* s = new QVBoxLayout;
            s->setSpacing(0);
            const bool all =
                std::all_of(items.begin(), items.end(), [](const auto& l) { return l.isSelected; });
            auto* toggle = accentTextButton(
                all ? QStringLiteral("Select none") : QStringLiteral("Select all"), [this, exact, all] {
                    tap();
                    m_uninstaller.setAll(exact, !all);
                });
            toggle->setObjectName(exact ? QStringLiteral("selectExact") : QStringLiteral("selectRelated"));
            s->addWidget(new SectionHeader(title, toggle));
            auto* note = new TextLabel(footnote, Theme::rowSubtitle(), TextStyle::tertiary);
            note->setMaxLines(0);
            note->setContentsMargins(4, 0, 4, 4);
            s->addWidget(note);
            for (const auto& item : items) {
                const QFileInfo f(item.path);
                s->addWidget(leftoverRow(f.fileName(), item.kind, item.path,
                                         UninstallerText::leftoverTrailing(item), item.isSelected, false,
                                         [this, item] {
                                             tap();
                                             m_uninstaller.toggle(item);
                                         }));
            }
            b->addLayout(s);
        };
        section(QStringLiteral("Leftovers"),
                QStringLiteral("Matched by the app's identifier. Selected for you."), u.exactLeftovers(),
                true);
        section(QStringLiteral("Possibly related"),
                QStringLiteral("Matched by name or a similar identifier. Check before removing."),
                u.relatedLeftovers(), false);
        if (u.leftovers().empty()) {
            auto* none = new TextLabel(QStringLiteral("No leftovers found in your home folder."),
                                       Theme::rowSubtitle(), TextStyle::secondary);
            none->setObjectName(QStringLiteral("noLeftovers"));
            none->setContentsMargins(4, 0, 4, 0);
            b->addWidget(none);
        }
    }
    b->addStretch(1);
    v->addWidget(transparentScroll(body), 1);
    v->addWidget(new Hairline(0));

    auto* bar = new QWidget;
    auto* r = boxLayout<QHBoxLayout>(bar, {side, 12, side, 12}, 12);
    r->addStretch(1);
    if (u.isRemoving()) r->addWidget(new Spinner(14));
    const bool anySelected =
        std::any_of(u.leftovers().begin(), u.leftovers().end(), [](const auto& l) { return l.isSelected; });
    auto* reset = glassButton(QStringLiteral("Reset app"), [this, app] { confirmReset(app); });
    reset->setObjectName(QStringLiteral("reset"));
    reset->setToolTip(QStringLiteral("Remove its settings and data but keep the app, for a fresh start"));
    reset->setEnabled(!u.isScanning() && !refusal && !u.isRemoving() && anySelected);
    r->addWidget(reset);
    auto* remove = glassButton(
        QStringLiteral("Uninstall"), [this, app] { confirmUninstall(app); }, true);
    remove->setObjectName(QStringLiteral("uninstall"));
    remove->setMinimumWidth(100);
    remove->setEnabled(!u.isScanning() && !u.isRemoving() && !refusal);
    r->addWidget(remove);
    v->addWidget(bar);
    return page;
}

void UninstallerView::confirmUninstall(const App& app) {
    if (sayIfGone(app)) return;
    const auto c = UninstallerText::uninstall(m_uninstaller, app);
    if (!confirmDestructive(c.message, c.informative, c.action)) return;
    if (sayIfGone(app)) return;
    // The alert named this application: it acts on it only while it is still the one shown.
    const auto& now = m_uninstaller.selectedApp();
    if (!now || now->path != app.path || m_uninstaller.refusal(app.path)) return;
    m_uninstaller.remove(*now, true);
}

void UninstallerView::confirmReset(const App& app) {
    if (sayIfGone(app)) return;
    const auto c = UninstallerText::reset(m_uninstaller, app);
    if (!confirmDestructive(c.message, c.informative, c.action)) return;
    if (sayIfGone(app)) return;
    const auto& now = m_uninstaller.selectedApp();
    if (!now || now->path != app.path) return;
    m_uninstaller.reset();
}

void UninstallerView::open(const QString& path) {
    if (const auto why = m_uninstaller.refusal(path)) {
        HUD::show(QStringLiteral("Can't remove this"), QStringLiteral("hand.raised"), *why);
        return;
    }
    const auto app = m_uninstaller.app(path);
    if (!app) {
        HUD::show(QStringLiteral("Can't remove this"), QStringLiteral("hand.raised"),
                  QStringLiteral("That isn't an app."));
        return;
    }
    SettingsEnvironment::current().playHaptic(HapticPattern::generic);
    m_uninstaller.setSelectedApp(*app);
}

void UninstallerView::choose() {
    const QString start = QDir::homePath() + QStringLiteral("/Applications");
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Choose an app"), QFileInfo(start).isDir() ? start : QDir::homePath(),
        QStringLiteral("Applications (*.desktop *.AppImage *.appimage)"));
    if (!path.isEmpty()) open(path);
}

void UninstallerView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    setDropTarget(true);
}

void UninstallerView::dragLeaveEvent(QDragLeaveEvent*) { setDropTarget(false); }

void UninstallerView::dropEvent(QDropEvent* event) {
    setDropTarget(false);
    const auto urls = event->mimeData()->urls();
    if (urls.isEmpty()) return;
    event->acceptProposedAction();
    // Only the first item is reviewed.
    if (urls.first().isLocalFile()) {
        const QString path = urls.first().toLocalFile();
        QMetaObject::invokeMethod(
            this, [this, path] { open(path); }, Qt::QueuedConnection);
    }
}

void UninstallerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_highlight->setGeometry(rect());
    const bool narrow = width() < 720;
    m_columns->setColumnWidth(narrow ? 220 : 280);
    if (narrow == m_narrow) return;
    m_narrow = narrow;
    rebuildPane();
}

void UninstallerView::setDropTarget(bool on) {
    m_highlight->setVisible(on);
    if (on) m_highlight->raise();
}

}  // namespace quillmar
