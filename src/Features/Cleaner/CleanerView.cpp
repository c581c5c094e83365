#include "Features/Cleaner/CleanerView.h"

#include "Core/FloatingPanel.h"
#include "Core/Format.h"
#include "Design/BoxLayout.h"
#include "Design/ColumnRow.h"
#include "Design/ColumnWindow.h"
#include "Design/EmptyState.h"
#include "Design/Meter.h"
#include "Design/SectionHeader.h"
#include "Design/SegmentedBar.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/AppUpdates/Shared/AppsUI.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"
#include "Settings/SettingsEnvironment.h"

#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quillmar {

using CleanerCatalog::CategoryID;

// ---- texts

QString CleanerText::bytes(qint64 count) {
    return Format::bytes(uint64_t(std::max<qint64>(count, 0)), Format::ByteStyle::file);
}

QString CleanerText::symbol(CategoryID id) {
    switch (id) {
        case CategoryID::caches: return QStringLiteral("internaldrive");
        case CategoryID::browsers: return QStringLiteral("globe");
        case CategoryID::logs: return QStringLiteral("doc.text.magnifyingglass");
        case CategoryID::developer: return QStringLiteral("chevron.left.forwardslash.chevron.right");
        case CategoryID::packages: return QStringLiteral("shippingbox");
        case CategoryID::runtimes: return QStringLiteral("square.stack.3d.down.right");
        case CategoryID::downloads: return QStringLiteral("arrow.down.circle");
        case CategoryID::trash: return QStringLiteral("trash");
    }
    return {};
}

QString CleanerText::summary(CategoryID id) {
    switch (id) {
        case CategoryID::caches: return QStringLiteral("Temporary files apps rebuild on their own.");
        case CategoryID::browsers:
            return QStringLiteral(
                "Pages and images browsers keep, fetched again when needed. Left alone while "
                "the browser runs.");
        case CategoryID::logs: return QStringLiteral("Diagnostic logs and crash reports apps leave behind.");
        case CategoryID::developer:
            return QStringLiteral("Build caches for Gradle, Maven, Go, Cargo, ccache and friends.");
        case CategoryID::packages:
            return QStringLiteral(
                "Downloaded packages from npm, Yarn, pip and others, fetched again when needed.");
        case CategoryID::runtimes:
            return QStringLiteral("Flatpak runtimes no installed app uses any more, removed by Flatpak.");
        case CategoryID::downloads:
            return QStringLiteral("Big files you haven't opened in a while, and old installers.");
        case CategoryID::trash: return QStringLiteral("Emptying the Trash deletes these items for good.");
    }
    return {};
}

QString CleanerText::items(int count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

int CleanerText::itemCount(const Cleaner::Category& c) {
    // The Trash is one row for everything it holds: its count is what the Trash holds.
    if (c.id != CategoryID::trash) return int(c.items.size());
    int n = 0;
    for (const auto& i : c.items) n += int(i.trashEntries.size());
    return n;
}

QString CleanerText::unavailable(const Cleaner::Category& c) {
    // A Trash that can't be read is locked; a missing tool is just not there.
    return c.id == CategoryID::trash ? QStringLiteral("Locked") : QStringLiteral("Unavailable");
}

QString CleanerText::rowSize(const Cleaner::Category& c) {
    if (c.note && c.items.empty()) return unavailable(c);
    return c.isMeasured ? bytes(c.size()) : QStringLiteral("Measuring…");
}

QString CleanerText::columnSize(const Cleaner::Category& c) {
    if (c.note && c.items.empty()) return unavailable(c);
    return c.isMeasured ? bytes(c.size()) : QStringLiteral("…");
}

qint64 CleanerText::columnTotal(const Cleaner& cleaner) {
    qint64 sum = 0;
    for (const auto& c : cleaner.categories())
        if (c.isMeasured && !(c.note && c.items.empty())) sum += c.size();
    return sum;
}

double CleanerText::share(const Cleaner::Category& category, const Cleaner& cleaner) {
    qint64 largest = 0;
    for (const auto& c : cleaner.categories()) largest = std::max(largest, c.size());
    return largest < 1 ? 0.0 : double(category.size()) / double(largest);
}

std::vector<const Cleaner::Category*> CleanerText::breakdown(const Cleaner& cleaner) {
    std::vector<const Cleaner::Category*> kept;
    for (const auto& c : cleaner.categories())
        if (c.cleanableSize() > 0 && cleaner.canClean(c)) kept.push_back(&c);
    std::stable_sort(kept.begin(), kept.end(),
                     [](auto* a, auto* b) { return a->cleanableSize() > b->cleanableSize(); });
    return kept;
}

double CleanerText::shade(size_t position) {
    static const double shades[] = {1.0, 0.72, 0.52, 0.38, 0.27, 0.19, 0.13, 0.09};
    return shades[std::min<size_t>(position, 7)];
}

QString CleanerText::heroDetail(const Cleaner& cleaner) {
    const int n =
        int(std::ranges::count_if(cleaner.categories(), [&](const auto& c) { return cleaner.canClean(c); }));
    const qint64 administrator = cleaner.administratorSize();
    // What only an administrator can clear is never part of what this clean could free.
    return QStringLiteral("of ") + bytes(cleaner.totalSize()) + QStringLiteral(" found in ") +
           QString::number(n) + (n == 1 ? QStringLiteral(" category") : QStringLiteral(" categories")) +
           (administrator > 0 ? QStringLiteral(", plus ") + bytes(administrator) +
                                    QStringLiteral(" only an administrator can clear")
                              : QString());
}

bool CleanerText::removesRuntimes(const Cleaner& cleaner) {
    const Cleaner::Category* runtimes = cleaner.category(CategoryID::runtimes);
    return runtimes && !cleaner.selectedItems(*runtimes).empty();
}

std::optional<QString> CleanerText::trashRefusal(const Cleaner& cleaner) {
    const Cleaner::Category* trash = cleaner.category(CategoryID::trash);
    if (!trash || !trash->takesNothing) return std::nullopt;
    // Short enough for the bar's line; the Trash's row and page give the folder and the reason.
    return QStringLiteral("Your Trash folder isn't one you can use, so nothing can be moved to it.");
}

bool CleanerText::canClean(const Cleaner& cleaner) {
    // Items that could only go to a Trash that takes nothing are not counted: no move is offered.
    return cleaner.selectedCount() > 0;
}

QString CleanerText::footnote(const Cleaner& cleaner) {
    // A Trash that takes nothing is said before anything is asked.
    if (const auto refusal = trashRefusal(cleaner)) return *refusal;
    // What is deleted for good or by another program is never said to go to the Trash.
    const Cleaner::Category* trash = cleaner.category(CategoryID::trash);
    const bool emptiesTrash = trash && !cleaner.selectedItems(*trash).empty();
    const bool runtimes = removesRuntimes(cleaner);
    if (emptiesTrash && cleaner.selectedCount() == int(cleaner.selectedItems(*trash).size()))
        return QStringLiteral("Emptying the Trash deletes its items for good.");
    if (emptiesTrash && runtimes)
        return QStringLiteral(
            "Emptying the Trash deletes its items for good and Flatpak removes the runtimes; everything else "
            "goes to the Trash.");
    if (emptiesTrash)
        return QStringLiteral(
            "Emptying the Trash deletes its items for good; everything else goes to the Trash.");
    if (runtimes) return QStringLiteral("Flatpak removes the runtimes; everything else goes to the Trash.");
    return QStringLiteral("Everything goes to the Trash, so you can still get it back.");
}

CleanerText::Confirmation CleanerText::confirmation(const Cleaner& cleaner) {
    const Cleaner::Category* trash = cleaner.category(CategoryID::trash);
    const qint64 trashBytes = trash ? cleaner.selectedSize(*trash) : 0;
    const Cleaner::Category* runtimes = cleaner.category(CategoryID::runtimes);
    const qint64 runtimeBytes = runtimes ? cleaner.selectedSize(*runtimes) : 0;
    const qint64 rest = cleaner.selectedSize() - trashBytes - runtimeBytes;
    // Flatpak uninstalls what it removes: it never passes through the Trash.
    const QString flatpak = runtimeBytes < 1 ? QString()
                                             : QStringLiteral("Flatpak removes ") + bytes(runtimeBytes) +
                                                   QStringLiteral(
                                                       " of unused runtimes and downloads them "
                                                       "again if an app needs them.");
    Confirmation c;
    if (cleaner.isTrashSelected() && rest < 1 && runtimeBytes < 1) {
        // Nothing else follows: no "first".
        int count = 0;
        for (const auto& i : cleaner.selectedItems(*trash)) count += int(i.trashEntries.size());
        c.informative = QStringLiteral("Emptying the Trash deletes ") +
                        (count > 0 ? QStringLiteral("its ") + CleanerText::items(count) +
                                         QStringLiteral(" (") + bytes(trashBytes) + QStringLiteral(")")
                                   : bytes(trashBytes)) +
                        QStringLiteral(" for good and can't be undone.");
        c.action = QStringLiteral("Clean and Empty Trash");
    } else if (cleaner.isTrashSelected()) {
        c.informative = QStringLiteral("The Trash is emptied first, which deletes ") + bytes(trashBytes) +
                        QStringLiteral(" for good and can't be undone. ");
        if (rest >= 1)
            c.informative += QStringLiteral("Then ") + bytes(rest) +
                             QStringLiteral(" moves to the Trash, where you can still get it back. ");
        c.informative += flatpak;
        c.action = QStringLiteral("Clean and Empty Trash");
    } else if (rest >= 1) {
        c.informative = QStringLiteral(
                            "Apps rebuild caches when they need them. Quit busy apps first for the best "
                            "result. ") +
                        flatpak;
        c.action = runtimeBytes < 1 ? QStringLiteral("Move to Trash") : QStringLiteral("Clean");
    } else {
        c.informative = flatpak;
        c.action = QStringLiteral("Remove");
    }
    c.informative = c.informative.trimmed();
    if (rest >= 1)
        c.message = QStringLiteral("Move ") + bytes(rest) +
                    (runtimeBytes < 1 ? QStringLiteral(" to the Trash?")
                                      : QStringLiteral(" to the Trash and remove unused runtimes?"));
    else if (cleaner.isTrashSelected())
        c.message = QStringLiteral("Empty the Trash?");
    else
        c.message = QStringLiteral("Remove unused Flatpak runtimes?");
    return c;
}

QString CleanerText::cleanTitle(qint64 selected) {
    return selected < 1 ? QStringLiteral("Clean") : QStringLiteral("Clean ") + bytes(selected);
}

QString CleanerText::finishedText(qint64 freed, qint64 moved, int failures) {
    // What went to the Trash is still on the disk: it is named apart from what was freed.
    QString text;
    if (freed > 0 || moved <= 0) text = bytes(freed) + QStringLiteral(" freed");
    if (moved > 0)
        text += (text.isEmpty() ? QString() : QStringLiteral(" · ")) + bytes(moved) +
                QStringLiteral(" moved to the Trash");
    if (failures >= 1) text += QStringLiteral(" · %1 items were in use").arg(failures);
    return text;
}

QString CleanerText::footerTitle(bool on, const std::optional<QDateTime>& next) {
    if (!on) return QStringLiteral("Clean on a schedule");
    if (!next) return QStringLiteral("Scheduled clean is on");
    // The relative text of a coming moment: "in 3 hr.", "in 2 days".
    const qint64 secs = QDateTime::currentDateTime().secsTo(*next);
    QString in;
    if (secs < 60)
        in = QStringLiteral("in a moment");
    else if (secs < 3600)
        in = QStringLiteral("in %1 min.").arg(secs / 60);
    else if (secs < 86400)
        in = QStringLiteral("in %1 hr.").arg(secs / 3600);
    else
        in = QStringLiteral("in %1 %2")
                 .arg(secs / 86400)
                 .arg(secs / 86400 == 1 ? QStringLiteral("day") : QStringLiteral("days"));
    return QStringLiteral("Next clean ") + in;
}

QString CleanerText::footerDetail(bool on) {
    auto& prefs = AppsPreferences::shared();
    if (!on) return QStringLiteral("Off. Recommended items only.");
    if (const auto last = prefs.cleanerLastRun.get())
        return QStringLiteral("Last ran ") + Format::relative(*last).toLower();
    return prefs.cleanerFrequency() == ScheduleFrequency::weekly ? QStringLiteral("Every week")
                                                                 : QStringLiteral("Every day");
}

namespace {

void tap() { SettingsEnvironment::current().playHaptic(HapticPattern::levelChange); }

SelectionState stateOf(const Cleaner::Category& c, const Cleaner& cleaner) {
    const size_t selected = cleaner.selectedItems(c).size();
    if (selected == 0) return SelectionState::off;
    size_t choosable = 0;
    for (const auto& i : c.items) choosable += i.canClean() ? 1 : 0;
    return selected >= choosable ? SelectionState::on : SelectionState::mixed;
}

QWidget* categoryRow(const Cleaner::Category& c, double share, Cleaner& cleaner, bool narrow,
                     std::function<void()> open) {
    auto* row = new ClickRow(std::move(open));
    row->setObjectName(QStringLiteral("categoryRow.") + CleanerCatalog::rawValue(c.id));
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(8, 10, 8, 10);
    l->setSpacing(12);
    auto* markButton = new QPushButton;
    markButton->setObjectName(QStringLiteral("mark"));
    markButton->setFixedSize(22, 22);
    markButton->setFlat(true);
    markButton->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent}"));
    auto* mh = new QHBoxLayout(markButton);
    mh->setContentsMargins(0, 0, 0, 0);
    auto* mark = new SelectionMark(stateOf(c, cleaner), 17, cleaner.canClean(c));
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mh->addWidget(mark, 0, Qt::AlignCenter);
    markButton->setEnabled(cleaner.canClean(c));
    QObject::connect(markButton, &QPushButton::clicked, markButton, [&cleaner, id = c.id] {
        tap();
        cleaner.toggle(id);
    });
    l->addWidget(markButton);
    // A narrow pane gives the tile's room to the title; the column beside shows the same symbols.
    if (!narrow) l->addWidget(new IconTile(CleanerText::symbol(c.id), false, 30));
    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    // In a narrow window the title wraps at words rather than lose its end.
    auto* title = new TextLabel(Cleaner::title(c.id), Theme::font(13.5, QFont::DemiBold));
    title->setObjectName(QStringLiteral("title"));
    title->setMaxLines(0);
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    titleLine->addWidget(title);
    titleLine->addStretch(1);
    text->addLayout(titleLine);
    if (c.id == CategoryID::trash) {
        // Beside the title where there is room; in a narrow pane under it, so the row fits.
        auto* pill = new SourcePill(QStringLiteral("Deletes for good"), std::nullopt, Theme::red());
        if (narrow)
            text->addWidget(pill, 0, Qt::AlignLeft);
        else
            titleLine->insertWidget(1, pill, 0, Qt::AlignTop);
    }
    auto* description = new TextLabel(c.note.value_or(CleanerText::summary(c.id)), Theme::rowSubtitle(),
                                      TextStyle::secondary);
    description->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A note (why a category is unavailable) is read whole: it wraps rather than being cut. A
    // summary keeps the row to one line in a narrow pane; its tooltip shows it whole.
    if (c.note) {
        description->setMaxLines(0);
    } else {
        description->setProperty("elidesOnPurpose", true);
        description->setToolTip(description->text());
    }
    text->addWidget(description);
    auto* meter = new Meter(share, 2, 2, 3);
    meter->setMaximumWidth(220);
    text->addWidget(meter);
    l->addLayout(text, 1);
    l->addSpacing(8);
    auto* sizes = new QVBoxLayout;
    sizes->setSpacing(1);
    auto* size =
        new TextLabel(CleanerText::rowSize(c), Theme::font(13, QFont::DemiBold, Theme::Design::rounded));
    size->setObjectName(QStringLiteral("size"));
    size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizes->addWidget(size, 0, Qt::AlignRight);
    if (const qint64 chosen = cleaner.selectedSize(c); chosen >= 1 && chosen != c.size())
        sizes->addWidget(new TextLabel(CleanerText::bytes(chosen) + QStringLiteral(" selected"),
                                       Theme::rowSubtitle(), TextStyle::secondary),
                         0, Qt::AlignRight);
    l->addLayout(sizes);
    l->addWidget(new SymbolView(QStringLiteral("chevron.right"), 11, TextStyle::tertiary));
    return row;
}

QWidget* itemRow(const Cleaner::Item& item, CategoryID id, Cleaner& cleaner) {
    auto* menu = new QMenu;
    menu->addAction(QStringLiteral("Show in Files"), [path = item.path] {
        if (auto workspace = Platform::services().workspace) workspace->revealFile(path);
    });
    if (id != CategoryID::trash && item.action != Cleaner::Item::Action::readOnly)
        menu->addAction(QStringLiteral("Never clean this"), [&cleaner, item] { cleaner.exclude(item); });
    auto* row = new ClickRow(
        [&cleaner, item, id] {
            tap();
            cleaner.toggle(item, id);
        },
        menu);
    row->setObjectName(QStringLiteral("itemRow"));
    row->setToolTip(item.path);
    // In a category a clean can't act on, a kept choice shows as none: nothing of it is cleaned.
    const Cleaner::Category* category = cleaner.category(id);
    const bool canChoose = item.canClean() && category && cleaner.canClean(*category);
    const bool shown = item.isSelected && canChoose;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(8, 7, 8, 7);
    l->setSpacing(12);
    auto* mark = new SelectionMark(shown ? SelectionState::on : SelectionState::off, 17, canChoose);
    l->addWidget(mark);
    l->addWidget(new FileIcon(item.iconPath.value_or(item.path), 30));
    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    auto* title = new TextLabel(item.title, Theme::rowTitle());
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->addWidget(title);
    QString subtitle = item.subtitle;
    if (item.date && !item.subtitleHasDate)
        subtitle += QStringLiteral(" · ") + Format::relative(*item.date).toLower();
    auto* sub = new TextLabel(subtitle, Theme::rowSubtitle(), TextStyle::secondary);
    sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->addWidget(sub);
    l->addLayout(text, 1);
    l->addSpacing(8);
    if (shown && !item.isDefault && id != CategoryID::trash) {
        auto* pill = new SourcePill(QStringLiteral("Check first"), std::nullopt, Theme::orange());
        pill->setToolTip(QStringLiteral("Not selected by default. Make sure you don't need it."));
        l->addWidget(pill);
    }
    if (item.keptByOtherName) {
        auto* pill = new SourcePill(QStringLiteral("Frees nothing"), std::nullopt, Theme::orange());
        pill->setObjectName(QStringLiteral("freesNothing"));
        pill->setToolTip(
            QStringLiteral("The file has another name that stays, so removing this one gives "
                           "no space back."));
        l->addWidget(pill);
    }
    auto* size = new TextLabel(CleanerText::bytes(item.size), Theme::rowTitle(), TextStyle::secondary);
    size->setObjectName(QStringLiteral("size"));
    l->addWidget(size);
    return row;
}

}  // namespace

// ---- the window

CleanerView::CleanerView(Cleaner& cleaner, QWidget* parent)
    : ToolWindow(280, QStringLiteral("Cleaner"), QString(), 12, parent), m_cleaner(cleaner) {
    setObjectName(QStringLiteral("cleanerWindow"));
    auto* footer =
        new ClickRow([] { SettingsEnvironment::current().openModulePage(QStringLiteral("apps.cleaner")); });
    footer->setObjectName(QStringLiteral("scheduleFooter"));
    footer->setToolTip(QStringLiteral("Clean automatically on a schedule"));
    auto* f = new QHBoxLayout(footer);
    f->setContentsMargins(8, 8, 8, 8);
    f->setSpacing(10);
    m_footerTile = new IconTile(QStringLiteral("calendar.badge.clock"), false, 26);
    f->addWidget(m_footerTile);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    m_footerTitle = new TextLabel({}, Theme::font(12.5, QFont::Medium));
    m_footerDetail = new TextLabel({}, Theme::font(11), TextStyle::secondary);
    m_footerDetail->setMaxLines(2);
    lines->addWidget(m_footerTitle);
    lines->addWidget(m_footerDetail);
    f->addLayout(lines, 1);
    f->addWidget(new SymbolView(QStringLiteral("chevron.right"), 10, TextStyle::tertiary));
    setFooter(footer);

    m_select = glassButton(QStringLiteral("Select"), {});
    m_select->setObjectName(QStringLiteral("select"));
    m_select->setToolTip(QStringLiteral("Choose what to clean"));
    auto* selectMenu = new QMenu(m_select);
    selectMenu->addAction(QStringLiteral("Select recommended"), this, [this] { m_cleaner.selectDefaults(); });
    selectMenu->addAction(QStringLiteral("Select nothing"), this, [this] { m_cleaner.selectNone(); });
    m_select->setMenu(selectMenu);
    headerButtons()->addWidget(m_select);
    m_scan = glassButton(QStringLiteral("Scan again"), [this] {
        if (m_cleaner.isScanning())
            m_cleaner.cancelScan();
        else
            m_cleaner.scan();
    });
    m_scan->setObjectName(QStringLiteral("scan"));
    headerButtons()->addWidget(m_scan);
    // A shelf that cannot clear the whole window leaves at least its buttons in reach.
    setProperty(FloatingPanel::kKeepClearProperty,
                QStringList{QStringLiteral("select"), QStringLiteral("scan"), QStringLiteral("clean")});
    pane()->addWidget(new QWidget, 1);  // the page's place
    pane()->addWidget(new Hairline(0));
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("cleanBar"));
    auto* b = m_bar = boxLayout<QHBoxLayout>(bar, {28, 12, 28, 12}, 12);
    m_status = new QWidget;
    // The status gives way to the button: its texts elide rather than push the bar wider.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->setMinimumWidth(80);
    boxLayout<QHBoxLayout>(m_status, {}, 12);
    b->addWidget(m_status, 1);
    m_clean = glassButton(
        QStringLiteral("Clean"), [this] { confirmClean(); }, true);
    m_clean->setObjectName(QStringLiteral("clean"));
    m_clean->setMinimumWidth(120);
    m_clean->setDefault(true);
    b->addWidget(m_clean);
    pane()->addWidget(bar);
    // The window's own smallest size (520 × 400) holds everything: the column narrows, the
    // bar's margins tighten and the page scrolls.

    const auto queue = [this] {
        if (m_queued) return;
        m_queued = true;
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    };
    connect(&cleaner, &Cleaner::changed, this, queue);
    auto& prefs = AppsPreferences::shared();
    connect(&prefs.cleanerFrequencyRaw, &SettingSignals::changed, this, queue);
    connect(&prefs.cleanerLastRun, &SettingSignals::changed, this, queue);
    // The rows and buttons take their colours when they are built: a new appearance builds them anew.
    connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, queue);
    rebuild();
    refreshTimesWhileShown([this] {
        m_footerDetail->setText(CleanerText::footerDetail(AppsPreferences::shared().cleanerFrequency() !=
                                                          ScheduleFrequency::off));
    });
}

void CleanerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_cleaner.categories().empty() && !m_cleaner.isScanning()) m_cleaner.scan();
}

void CleanerView::go(std::optional<CategoryID> page) {
    if (page == m_page) return;
    m_page = page;
    rebuild();
}

void CleanerView::rebuild() {
    m_queued = false;
    std::vector<CategoryID> ids;
    for (const auto& c : m_cleaner.categories()) ids.push_back(c.id);
    // The shown category left the list: back to the overview.
    if (ids != m_ids && m_page && std::find(ids.begin(), ids.end(), *m_page) == ids.end()) m_page.reset();
    m_ids = ids;
    rebuildColumn();
    rebuildPage();
    refreshBar();
}

void CleanerView::rebuildColumn() {
    columnTitle()->setDetail(m_cleaner.isScanning()
                                 ? QStringLiteral("Measuring…")
                                 : CleanerText::bytes(CleanerText::columnTotal(m_cleaner)) +
                                       QStringLiteral(" found"));
    clearLater(columnRows());
    const qint64 selected = m_cleaner.cleanableSelectedSize();
    auto* overview = new ColumnRow(
        QStringLiteral("Overview"), QStringLiteral("sparkles"), !m_page, std::nullopt, false, std::nullopt,
        [this] { go(std::nullopt); },
        selected >= 1 ? new ColumnCount(CleanerText::bytes(selected)) : nullptr);
    overview->setObjectName(QStringLiteral("entry.overview"));
    columnRows()->addWidget(overview);
    if (!m_cleaner.categories().empty())
        columnRows()->addWidget(new ColumnGroupTitle(QStringLiteral("Categories")));
    for (const auto& c : m_cleaner.categories()) {
        auto* row = new ColumnRow(
            Cleaner::title(c.id), CleanerText::symbol(c.id), m_page == c.id, std::nullopt, false,
            std::nullopt, [this, id = c.id] { go(id); }, new ColumnCount(CleanerText::columnSize(c)));
        row->setObjectName(QStringLiteral("entry.") + CleanerCatalog::rawValue(c.id));
        columnRows()->addWidget(row);
    }
    const bool on = AppsPreferences::shared().cleanerFrequency() != ScheduleFrequency::off;
    m_footerTile->setOn(on);
    m_footerTile->setSymbol(on ? QStringLiteral("calendar.badge.checkmark")
                               : QStringLiteral("calendar.badge.clock"));
    m_footerTitle->setText(CleanerText::footerTitle(on, m_cleaner.job().nextDate()));
    m_footerDetail->setText(CleanerText::footerDetail(on));
}

void CleanerView::rebuildPage() {
    const Cleaner::Category* shown = m_page ? m_cleaner.category(*m_page) : nullptr;
    header()->setTitle(shown ? Cleaner::title(*m_page) : QStringLiteral("Overview"));
    header()->setSubtitle(m_page ? CleanerText::summary(*m_page)
                                 : QStringLiteral("Caches, logs and leftovers that are safe to clear."));
    m_select->setEnabled(!m_cleaner.categories().empty() && !m_cleaner.isCleaning());
    m_scan->setText(m_cleaner.isScanning() ? QStringLiteral("Stop") : QStringLiteral("Scan again"));
    m_scan->setToolTip(m_cleaner.isScanning() ? QStringLiteral("Stop measuring")
                                              : QStringLiteral("Measure everything again"));
    m_scan->setEnabled(!m_cleaner.isCleaning());

    int scrolled = 0;
    if (auto* scroll = m_pageWidget ? m_pageWidget->findChild<QScrollArea*>() : nullptr)
        scrolled = scroll->verticalScrollBar()->value();
    else if (auto* own = qobject_cast<QScrollArea*>(m_pageWidget))
        scrolled = own->verticalScrollBar()->value();
    QWidget* page = m_page ? categoryPage(*m_page) : overview();
    page->setObjectName(m_page ? QStringLiteral("page.") + CleanerCatalog::rawValue(*m_page)
                               : QStringLiteral("page.overview"));
    QLayoutItem* old = pane()->itemAt(1);
    QWidget* previous = old ? old->widget() : nullptr;
    pane()->insertWidget(1, page, 1);
    if (previous) {
        pane()->removeWidget(previous);
        previous->hide();
        previous->deleteLater();
    }
    m_pageWidget = page;
    if (auto* scroll = qobject_cast<QScrollArea*>(page)) {
        // The place is kept once the layout has sized the new page: sized before that, at its
        // first narrow width, its wrapped lines made it taller than it is and left a scroll bar
        // with nothing to scroll.
        QPointer<QScrollArea> settling(scroll);
        QMetaObject::invokeMethod(
            this,
            [settling, scrolled] {
                if (settling) settling->verticalScrollBar()->setValue(scrolled);
            },
            Qt::QueuedConnection);
    }
}

QWidget* CleanerView::overview() {
    if (m_cleaner.categories().empty()) {
        if (m_cleaner.isScanning())
            return new LoadingState(QStringLiteral("Looking for things to clean"), m_cleaner.scanDetail(),
                                    m_cleaner.scanFraction(), [this] { m_cleaner.cancelScan(); });
        return new BigEmptyState(QStringLiteral("sparkles"), QStringLiteral("Already tidy"),
                                 QStringLiteral("There's nothing worth cleaning right now."), Theme::accent(),
                                 QStringLiteral("Scan again"), [this] { m_cleaner.scan(); });
    }
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    // A narrow pane tightens its sides as the bar does.
    col->setContentsMargins(m_narrow ? 16 : 28, 6, m_narrow ? 16 : 28, 24);
    col->setSpacing(20);
    auto* hero =
        new HeroHeader(CleanerText::bytes(m_cleaner.cleanableSelectedSize()), std::nullopt,
                       QStringLiteral("selected to clean"), CleanerText::heroDetail(m_cleaner), std::nullopt);
    hero->setObjectName(QStringLiteral("summary"));
    col->addWidget(hero);
    if (m_cleaner.isScanning())
        col->addWidget(new ProgressStrip(
            QStringLiteral("Measuring ") + m_cleaner.scanDetail().value_or(QString()), std::nullopt,
            m_cleaner.scanFraction(), QStringLiteral("Cancel"), [this] { m_cleaner.cancelScan(); }));
    const auto parts = CleanerText::breakdown(m_cleaner);
    if (!parts.empty()) {
        const double denominator = double(std::max<qint64>(m_cleaner.totalSize(), 1));
        std::vector<SegmentedBar::Segment> segments;
        // A narrow pane lists the legend in one column: three side by side made it scroll sideways.
        const size_t columns = m_narrow ? 1 : 3;
        auto* legend = new QGridLayout;
        legend->setHorizontalSpacing(12);
        legend->setVerticalSpacing(8);
        for (size_t i = 0; i < parts.size(); ++i) {
            QColor color = Theme::accent();
            color.setAlphaF(float(CleanerText::shade(i)));
            segments.push_back({CleanerCatalog::rawValue(parts[i]->id),
                                double(parts[i]->cleanableSize()) / denominator, color});
            legend->addWidget(new LegendItem(color, Cleaner::title(parts[i]->id),
                                             CleanerText::bytes(parts[i]->cleanableSize())),
                              int(i / columns), int(i % columns), Qt::AlignLeft);
        }
        auto* breakdown = new QVBoxLayout;
        breakdown->setSpacing(12);
        breakdown->addWidget(new SegmentedBar(segments, 14));
        breakdown->addLayout(legend);
        col->addLayout(breakdown);
    }
    auto* list = new QVBoxLayout;
    list->setSpacing(0);
    bool first = true;
    for (const auto& c : m_cleaner.categories()) {
        if (!first) list->addWidget(new Hairline(74));
        first = false;
        list->addWidget(categoryRow(c, CleanerText::share(c, m_cleaner), m_cleaner, m_narrow,
                                    [this, id = c.id] { go(id); }));
    }
    col->addLayout(list);
    col->addStretch(1);
    return transparentScroll(body);
}

QWidget* CleanerView::categoryPage(CategoryID id) {
    const Cleaner::Category* c = m_cleaner.category(id);
    if (!c)
        return new BigEmptyState(QStringLiteral("checkmark.circle"), QStringLiteral("Nothing to clean here"),
                                 m_cleaner.isScanning() ? QStringLiteral("Still measuring…")
                                                        : QStringLiteral("This category is already clean."),
                                 Theme::secondaryLabel());
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    // A narrow pane tightens its sides as the bar does.
    col->setContentsMargins(m_narrow ? 16 : 28, 6, m_narrow ? 16 : 28, 24);
    col->setSpacing(20);
    if (c->note)
        col->addWidget(
            new NoticeBanner(id == CategoryID::trash ? QStringLiteral("lock") : QStringLiteral("info.circle"),
                             *c->note, std::nullopt, Theme::orange()));
    if (id == CategoryID::trash && !c->items.empty()) {
        const QString why = QStringLiteral(
            "Everything else the cleaner removes goes to the Trash first. This is the one step that "
            "deletes for good.");
        // The narrow pane keeps the warning's title and leaves its explanation to the tooltip (the
        // page's description says the same), so that the Trash's row shows without scrolling.
        auto* banner = new NoticeBanner(QStringLiteral("exclamationmark.triangle.fill"),
                                        QStringLiteral("Emptying the Trash can't be undone"),
                                        m_narrow ? std::nullopt : std::optional<QString>(why), Theme::red());
        if (m_narrow) banner->setToolTip(why);
        col->addWidget(banner);
    }
    if (!c->items.empty()) {
        auto* header = new QHBoxLayout;
        auto* counts =
            new TextLabel(CleanerText::items(CleanerText::itemCount(*c)) + QStringLiteral(" · ") +
                              CleanerText::bytes(c->size()) + QStringLiteral(" · ") +
                              CleanerText::bytes(m_cleaner.selectedSize(*c)) + QStringLiteral(" selected"),
                          Theme::sectionTitle(), TextStyle::secondary);
        counts->setObjectName(QStringLiteral("counts"));
        // Beside "Select all" in the narrow pane the counts take two lines rather than lose the size.
        if (m_narrow) counts->setMaxLines(2);
        header->addWidget(counts);
        header->addStretch(1);
        const bool all = stateOf(*c, m_cleaner) == SelectionState::on;
        auto* toggle =
            accentTextButton(all ? QStringLiteral("Select none") : QStringLiteral("Select all"), [this, id] {
                tap();
                m_cleaner.toggle(id);
            });
        toggle->setObjectName(QStringLiteral("selectAll"));
        toggle->setEnabled(m_cleaner.canClean(*c));
        header->addWidget(toggle);
        col->addLayout(header);
        auto* list = new QVBoxLayout;
        list->setSpacing(0);
        for (size_t i = 0; i < c->items.size(); ++i) {
            if (i > 0) list->addWidget(new Hairline(72));
            list->addWidget(itemRow(c->items[i], id, m_cleaner));
        }
        col->addLayout(list);
    } else if (!c->note) {
        col->addWidget(new EmptyState(QStringLiteral("checkmark.circle"), QStringLiteral("Nothing here"),
                                      QStringLiteral("This category is already clean.")));
    }
    col->addStretch(1);
    return transparentScroll(body);
}

void CleanerView::resizeEvent(QResizeEvent* event) {
    const bool narrow = width() < 720;
    if (narrow != m_narrow) {
        m_narrow = narrow;
        if (!m_queued) {
            m_queued = true;
            QMetaObject::invokeMethod(
                this, [this] { rebuild(); }, Qt::QueuedConnection);
        }
    }
    setColumnWidth(narrow ? 240 : 280);
    header()->setStacked(narrow);
    const int side = narrow ? 16 : 28;
    m_bar->setContentsMargins(side, 12, side, 12);
    ToolWindow::resizeEvent(event);
}

void CleanerView::refreshBar() {
    clearLater(m_status->layout());
    auto* s = static_cast<QHBoxLayout*>(m_status->layout());
    if (m_cleaner.isCleaning()) {
        auto* progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("cleanProgress"));
        progress->setRange(0, 1000);
        progress->setTextVisible(false);
        progress->setFixedWidth(160);
        progress->setValue(int(m_cleaner.cleanFraction().value_or(0) * 1000));
        s->addWidget(progress);
        s->addWidget(new TextLabel(CleanerText::removesRuntimes(m_cleaner)
                                       ? QStringLiteral("Cleaning…")
                                       : QStringLiteral("Moving to the Trash…"),
                                   Theme::rowTitle(), TextStyle::secondary));
        auto* stop = glassButton(QStringLiteral("Stop"), [this] { m_cleaner.cleanCancelled = true; });
        stop->setObjectName(QStringLiteral("stopClean"));
        s->addWidget(stop);
    } else if (const auto freed = m_cleaner.lastFreed()) {
        s->addWidget(new SymbolView(QStringLiteral("checkmark.circle.fill"), 13, TextStyle::secondary));
        auto* done =
            new TextLabel(CleanerText::finishedText(*freed, m_cleaner.lastMoved(), m_cleaner.lastFailures()),
                          Theme::rowTitle(), TextStyle::secondary);
        done->setObjectName(QStringLiteral("finished"));
        s->addWidget(done);
    } else {
        auto* lines = new QVBoxLayout;
        lines->setSpacing(1);
        auto* count = new TextLabel(
            CleanerText::items(m_cleaner.selectedCount()) + QStringLiteral(" selected"), Theme::rowTitle());
        count->setObjectName(QStringLiteral("selectedCount"));
        count->setNumericTransition(true);
        lines->addWidget(count);
        lines->addWidget(
            new TextLabel(CleanerText::footnote(m_cleaner), Theme::rowSubtitle(), TextStyle::secondary));
        s->addLayout(lines);
    }
    m_clean->setText(CleanerText::cleanTitle(m_cleaner.cleanableSelectedSize()));
    m_clean->setEnabled(!m_cleaner.isScanning() && !m_cleaner.isCleaning() &&
                        CleanerText::canClean(m_cleaner));
}

void CleanerView::confirmClean() {
    if (m_cleaner.isScanning() || m_cleaner.isCleaning() || !CleanerText::canClean(m_cleaner)) return;
    const auto c = CleanerText::confirmation(m_cleaner);
    // What the question showed is what is deleted: the Trash may take more while it is open.
    const Cleaner::TrashEntries shown = m_cleaner.trashEntries();
    if (confirmDestructive(c.message, c.informative, c.action)) m_cleaner.clean(false, {}, shown);
}

}  // namespace quillmar
