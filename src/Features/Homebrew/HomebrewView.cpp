#include "Features/Homebrew/HomebrewView.h"

#include "Features/Homebrew/PackageIcon.h"

#include "Core/FloatingPanel.h"
#include "Core/Format.h"
#include "Design/BoxLayout.h"
#include "Design/ColumnRow.h"
#include "Design/ColumnSearchField.h"
#include "Design/ColumnWindow.h"
#include "Design/EmptyState.h"
#include "Design/SectionHeader.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/Shared/AppVersion.h"
#include "Features/AppUpdates/Shared/AppsUI.h"
#include "Features/AppUpdates/Shared/OperationBar.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"
#include "Settings/SettingsEnvironment.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>

namespace quillmar {

using Package = Homebrew::Package;
using Section = HomebrewView::Section;
using State = Homebrew::Operation::State;

namespace {

QString counted(int n, const QString& word) {
    return QString::number(n) + u' ' + word + (n == 1 ? QString() : QStringLiteral("s"));
}

void tap() { SettingsEnvironment::current().playHaptic(HapticPattern::generic); }

/// A Homebrew operation as the shared operation bar shows it.

}  // namespace

// ---- texts

QString HomebrewView::title(Section s) {
    switch (s) {
        case Section::updates: return QStringLiteral("Updates");
        case Section::apps: return QStringLiteral("Apps");
        case Section::tools: return QStringLiteral("Command-line tools");
        case Section::discover: return QStringLiteral("Discover");
    }
    return {};
}

QString HomebrewView::symbol(Section s) {
    switch (s) {
        case Section::updates: return QStringLiteral("arrow.down.circle");
        case Section::apps: return QStringLiteral("macwindow");
        case Section::tools: return QStringLiteral("terminal");
        case Section::discover: return QStringLiteral("magnifyingglass");
    }
    return {};
}

int HomebrewView::count(Section s, const Homebrew& brew) { return int(packages(s, brew, false).size()); }

QString HomebrewView::subtitle(Section s, const Homebrew& brew) {
    switch (s) {
        case Section::updates: {
            // A failed check says so: it found nothing to be up to date with.
            QString text = !brew.outdated().empty()
                               ? counted(int(brew.outdated().size()), QStringLiteral("update")) +
                                     QStringLiteral(" available")
                           : brew.updatesCheckFailed() ? QStringLiteral("Couldn't check for updates")
                           // Nothing checked yet is not "up to date" either.
                           : !brew.lastRefresh() ? (brew.isLoading() ? QStringLiteral("Checking for updates…")
                                                                     : QStringLiteral("Not checked yet"))
                                                 : QStringLiteral("Everything is up to date");
            if (brew.lastRefresh())
                text += QStringLiteral(" · checked ") + Format::relative(*brew.lastRefresh()).toLower();
            return text;
        }
        case Section::apps:
            return counted(int(brew.installedApps().size()), QStringLiteral("app")) +
                   QStringLiteral(" installed with Homebrew");
        case Section::tools:
            return counted(count(Section::tools, brew), QStringLiteral("tool")) +
                   QStringLiteral(" you installed yourself");
        case Section::discover:
            if (brew.query().isEmpty())
                return QStringLiteral("Search for an app or a tool, then press Return.");
            return counted(int(brew.searchResults().size()), QStringLiteral("result")) +
                   QStringLiteral(" for “") + brew.query() + QStringLiteral("”");
    }
    return {};
}

std::vector<Package> HomebrewView::packages(Section s, const Homebrew& brew, bool showDependencies) {
    switch (s) {
        case Section::updates: return brew.outdated();
        case Section::apps: return brew.installedApps();
        case Section::tools: {
            std::vector<Package> tools = brew.installedTools();
            if (!showDependencies)
                std::erase_if(tools, [](const Package& p) { return !p.installedOnRequest; });
            return tools;
        }
        case Section::discover: return brew.searchResults();
    }
    return {};
}

QString HomebrewView::versionLine(const Package& p, Section s) {
    if (p.installed && p.latest && s == Section::updates)
        return AppVersion::normalize(*p.installed) + QStringLiteral(" → ") + AppVersion::normalize(*p.latest);
    if (p.installed) return QStringLiteral("Installed ") + AppVersion::normalize(*p.installed);
    if (p.latest) return QStringLiteral("Version ") + AppVersion::normalize(*p.latest);
    return {};
}

QString HomebrewView::busyStatus(const Package& p, const Homebrew& brew) {
    for (const auto& op : brew.operations())
        if (op->state == State::running)
            return op->packages.contains(p.id()) ? op->phase : QStringLiteral("Waiting");
    return QStringLiteral("Waiting");
}

Homebrew::OperationRef HomebrewView::shownOperation(const Homebrew& brew) {
    for (const auto& op : brew.operations())
        if (op->state == State::running) return op;
    return brew.operations().empty() ? nullptr : brew.operations().back();
}

bool HomebrewView::confirmUninstall(const Package& p, Homebrew& brew) {
    const QString name = p.label();
    const QString info =
        p.isCask
            ? QStringLiteral("Homebrew removes ") + name +
                  QStringLiteral(" from your computer. Its settings stay; the Uninstaller can remove those.")
            : QStringLiteral("Homebrew removes ") + p.name +
                  QStringLiteral(". Other tools that depend on it may stop working.");
    if (!confirmDestructive(QStringLiteral("Uninstall ") + name + QStringLiteral("?"), info,
                            QStringLiteral("Uninstall")))
        return false;
    brew.uninstall(p);
    return true;
}

// ---- the window

HomebrewView::HomebrewView(Homebrew& brew, QWidget* parent) : QWidget(parent), m_brew(brew) {
    setObjectName(QStringLiteral("homebrewWindow"));
    m_root = boxLayout<QVBoxLayout>(this, {}, 0);
    // The window's own smallest size (520 × 400) holds everything: the column narrows, the
    // margins tighten and the inspector takes the list's place.
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        if (m_search) m_search->setFocused(true);
    });
    connect(&brew, &Homebrew::changed, this, [this] {
        if (m_queued) return;
        m_queued = true;
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    });
    rebuild();
}

void HomebrewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_brew.brewPath() && !m_brew.lastRefresh()) m_brew.refresh();
}

void HomebrewView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool narrow = width() < kNarrowWidth;
    const bool covers = width() < kInspectorBesideWidth;
    if (m_columns) m_columns->setColumnWidth(narrow ? 200 : 250);
    if (narrow == m_narrow && covers == m_inspectorCovers) return;
    m_narrow = narrow;
    m_inspectorCovers = covers;
    if (m_buttonRow) m_buttonRow->layout()->setContentsMargins(side(), 0, side(), 12);
    rebuildPane();
}

void HomebrewView::go(Section section) {
    if (section == m_section) return;
    m_section = section;
    m_showDependencies = false;
    rebuild();
}

void HomebrewView::inspect(const std::optional<Package>& package) {
    m_inspected = package;
    m_details.reset();
    m_detailsLoading = package.has_value();
    if (package) {
        const QString id = package->id();
        m_brew.details(*package, this, [this, id](std::optional<Homebrew::Details> d) {
            if (!m_inspected || m_inspected->id() != id) return;
            m_details = std::move(d);
            m_detailsLoading = false;
            rebuildPane();
        });
    }
    rebuildPane();
}

void HomebrewView::rebuild() {
    m_queued = false;
    const bool manager = m_brew.brewPath().has_value();
    if (!m_page || manager != m_showsManager) {
        if (m_page) {
            m_root->removeWidget(m_page);
            m_page->hide();
            m_page->deleteLater();
        }
        m_showsManager = manager;
        m_page = manager ? this->manager() : notInstalled();
        m_root->addWidget(m_page);
    }
    if (!manager) return;
    rebuildColumn();
    rebuildPane();
}

QWidget* HomebrewView::notInstalled() {
    m_columns = nullptr;
    m_main = nullptr;
    m_title = nullptr;
    m_search = nullptr;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("notInstalled"));
    auto* outer = boxLayout<QVBoxLayout>(page, {28, 28, 28, 28}, 0);
    outer->addStretch(1);
    auto* v = new QVBoxLayout;
    v->setSpacing(16);
    auto* mug = new SymbolView(QStringLiteral("mug"), 54, TextStyle::accent);
    v->addWidget(mug, 0, Qt::AlignHCenter);
    v->addSpacing(4);
    v->addWidget(new TextLabel(QStringLiteral("Homebrew isn't installed"), Theme::font(20, QFont::DemiBold)),
                 0, Qt::AlignHCenter);
    auto* text = new TextLabel(
        QStringLiteral("Homebrew installs the developer tools and apps that aren't in your system's "
                       "packages, and keeps them up to date. Once it's set up, you can search, "
                       "install and update everything right here."),
        Theme::font(13), TextStyle::secondary);
    text->setMaxLines(4);
    text->setAlignment(Qt::AlignHCenter);
    text->setMaximumWidth(420);
    text->setMinimumWidth(420);
    v->addWidget(text, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* learn = glassButton(QStringLiteral("Learn more at ") + Homebrew::website().host(), [] {
        if (const auto& workspace = Platform::services().workspace) workspace->openURL(Homebrew::website());
    });
    learn->setObjectName(QStringLiteral("learnMore"));
    auto* install = glassButton(
        QStringLiteral("Install in a terminal"), [this] { m_brew.installHomebrewInTerminal(); }, true);
    install->setObjectName(QStringLiteral("installInTerminal"));
    install->setToolTip(
        QStringLiteral("Opens Homebrew's official installer in a terminal, where it asks for your password"));
    buttons->addWidget(learn);
    buttons->addWidget(install);
    v->addLayout(buttons);
    v->setAlignment(buttons, Qt::AlignHCenter);
    auto* check = accentTextButton(QStringLiteral("I installed it, check again"), [this] {
        if (m_brew.locate()) m_brew.refresh();
    });
    check->setObjectName(QStringLiteral("checkAgain"));
    check->setFont(Theme::caption());
    v->addWidget(check, 0, Qt::AlignHCenter);
    outer->addLayout(v);
    outer->addStretch(1);
    return page;
}

QWidget* HomebrewView::manager() {
    auto* column = new QWidget;
    m_title = new ColumnTitle(QStringLiteral("Homebrew"));
    m_search = new ColumnSearchField(QStringLiteral("Search formulae and casks"), m_brew.query(),
                                     [this](const QString& text) {
                                         if (text.isEmpty())
                                             m_brew.clearSearch();
                                         else
                                             m_brew.setQuery(text);
                                     });
    m_search->setObjectName(QStringLiteral("search"));
    connect(m_search->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        go(Section::discover);
        m_brew.search();
    });
    m_rows = searchColumn(column, m_title, m_search, 0);

    auto* pane = new QWidget;
    m_paneRow = boxLayout<QHBoxLayout>(pane, {}, 0);
    auto* main = m_main = new QWidget;
    m_listBox = boxLayout<QVBoxLayout>(main, {}, 0);
    auto* buttons = new QWidget;
    auto* b = boxLayout<QHBoxLayout>(buttons, {}, 8);
    auto* update = glassButton(QStringLiteral("Update Homebrew"), [this] { m_brew.updateHomebrew(); });
    update->setObjectName(QStringLiteral("updateHomebrew"));
    update->setToolTip(QStringLiteral("Fetch the newest package lists (brew update)"));
    update->setAccessibleName(QStringLiteral("Update Homebrew"));
    b->addWidget(update);
    m_updateBrew = update;
    m_refresh = glassButton(QString(), [this] { m_brew.refresh(); });
    m_refresh->setObjectName(QStringLiteral("refresh"));
    followTint(m_refresh, Theme::label(), [refresh = m_refresh](const QColor& colour) {
        refresh->setIcon(Symbols::icon(QStringLiteral("arrow.clockwise"), 13, colour));
    });
    m_refresh->setToolTip(QStringLiteral("Read the installed list again"));
    b->addWidget(m_refresh);
    m_updateAll = glassButton(
        QStringLiteral("Update all"),
        [this] {
            tap();
            m_brew.upgradeAll();
        },
        true);
    m_updateAll->setObjectName(QStringLiteral("updateAll"));
    m_updateAll->setToolTip(QStringLiteral("Upgrade everything that's outdated"));
    b->addWidget(m_updateAll);
    m_header = new PaneHeader(QString(), std::nullopt, nullptr, buttons);
    m_headerButtons = buttons;
    m_listBox->addWidget(m_header);
    // Beside the inspector the pane is too narrow for the title and the buttons in one line.
    m_buttonRow = new QWidget;
    boxLayout<QHBoxLayout>(m_buttonRow, {side(), 0, side(), 12}, 0);
    m_buttonRow->hide();
    m_listBox->addWidget(m_buttonRow);
    m_paneRow->addWidget(main, 1);
    m_listWidget = nullptr;
    m_barWidget = nullptr;
    m_bar = nullptr;
    m_inspectorWidget = nullptr;
    column->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    pane->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_columns = new ColumnWindow(m_narrow ? 200 : 250, column, pane);
    return m_columns;
}

void HomebrewView::rebuildColumn() {
    m_title->setDetail(m_brew.version() ? std::optional(QStringLiteral("Version ") + *m_brew.version())
                                        : std::nullopt);
    if (m_search->text() != m_brew.query()) m_search->setText(m_brew.query());
    clearLater(m_rows);
    const auto add = [this](Section s) {
        const int n = count(s, m_brew);
        auto* row = new ColumnRow(
            title(s), symbol(s), s == m_section, std::nullopt, false, std::nullopt, [this, s] { go(s); },
            n > 0 ? new ColumnCount(QString::number(n)) : nullptr);
        row->setObjectName(QStringLiteral("section.") + QString::number(int(s)));
        m_rows->addWidget(row);
    };
    add(Section::updates);
    m_rows->addWidget(new ColumnGroupTitle(QStringLiteral("Installed")));
    add(Section::apps);
    add(Section::tools);
    m_rows->addWidget(new ColumnGroupTitle(QStringLiteral("Find")));
    add(Section::discover);
}

void HomebrewView::rebuildPane() {
    if (!m_showsManager || !m_header) return;
    m_header->setTitle(title(m_section));
    m_header->setSubtitle(subtitle(m_section, m_brew));
    m_refresh->setEnabled(!m_brew.isLoading());
    m_updateAll->setVisible(m_section == Section::updates && !m_brew.outdated().empty());
    m_updateAll->setEnabled(!m_brew.busy().contains(QStringLiteral("all")));

    int scrolled = 0;
    if (m_listWidget) {
        if (auto* scroll = m_listWidget->findChild<QScrollArea*>())
            scrolled = scroll->verticalScrollBar()->value();
        m_listBox->removeWidget(m_listWidget);
        m_listWidget->hide();
        m_listWidget->deleteLater();
    }
    m_listWidget = list();
    m_listBox->insertWidget(2, m_listWidget, 1);
    if (auto* scroll = m_listWidget->findChild<QScrollArea*>()) {
        scroll->widget()->adjustSize();
        scroll->verticalScrollBar()->setValue(scrolled);
    }
    // The bar of the same operation stays, with the output folded or unfolded as the user left it.
    const auto shown = shownOperation(m_brew);
    if (m_bar && shown && m_bar->operationID() == Homebrew::barOperation(*shown).id) {
        m_bar->refresh();
    } else {
        if (m_barWidget) {
            m_listBox->removeWidget(m_barWidget);
            m_barWidget->hide();
            m_barWidget->deleteLater();
            m_barWidget = nullptr;
            m_bar = nullptr;
        }
        if (QWidget* bar = operationBar()) {
            m_barWidget = bar;
            m_listBox->addWidget(bar);
        }
    }
    if (m_inspectorWidget) {
        m_paneRow->removeWidget(m_inspectorWidget);
        m_inspectorWidget->hide();
        m_inspectorWidget->deleteLater();
        m_inspectorWidget = nullptr;
    }
    if (m_inspected) {
        m_inspectorWidget = inspector(*m_inspected);
        m_paneRow->addWidget(m_inspectorWidget, m_inspectorCovers ? 1 : 0);
    }
    // Too narrow for both, the inspector stands in the list's place until it is closed.
    m_main->setVisible(!(m_inspectorWidget && m_inspectorCovers));
    placeHeaderButtons(m_inspectorWidget != nullptr || m_narrow);
}

void HomebrewView::placeHeaderButtons(bool narrow) {
    auto* headerRow = qobject_cast<QHBoxLayout*>(m_header->layout());
    auto* belowRow = qobject_cast<QHBoxLayout*>(m_buttonRow->layout());
    if (!headerRow || !belowRow) return;
    const bool below = belowRow->indexOf(m_headerButtons) >= 0;
    if (narrow != below) {
        (below ? belowRow : headerRow)->removeWidget(m_headerButtons);
        if (narrow) {
            // The gap that kept the title off the buttons goes with them.
            if (QLayoutItem* last = headerRow->itemAt(headerRow->count() - 1); last && last->spacerItem())
                delete headerRow->takeAt(headerRow->count() - 1);
            belowRow->addWidget(m_headerButtons);
            belowRow->addStretch(1);
        } else {
            while (QLayoutItem* item = belowRow->takeAt(0)) delete item;
            headerRow->addSpacing(14 + 12);
            headerRow->addWidget(m_headerButtons, 0, Qt::AlignVCenter);
        }
        m_buttonRow->setVisible(narrow);
    }
    // Even on a line of its own, the longest label leaves no room beside the inspector.
    m_updateBrew->setText(narrow ? QString() : QStringLiteral("Update Homebrew"));
    m_updateBrew->setIcon(narrow ? Symbols::icon(QStringLiteral("arrow.down.circle"), 13, Theme::label())
                                 : QIcon());
}

QWidget* HomebrewView::operationBar() {
    const auto shown = shownOperation(m_brew);
    if (!shown) return nullptr;
    auto* box = new QWidget;
    auto* v = boxLayout<QVBoxLayout>(box, {}, 0);
    v->addWidget(new Hairline(0));
    OperationBar::Source source{[this] {
                                    std::vector<ToolOperations::Operation> all;
                                    for (const auto& op : m_brew.operations())
                                        all.push_back(Homebrew::barOperation(*op));
                                    return all;
                                },
                                [this](quint64 id) { m_brew.cancel(m_brew.operationFor(id)); },
                                [this](quint64 id) { m_brew.continueInTerminal(m_brew.operationFor(id)); },
                                [this] { m_brew.clearFinished(); }};
    auto* bar = new OperationBar(std::move(source), Homebrew::barOperation(*shown).id);
    m_bar = bar;
    auto* padded = new QWidget;
    boxLayout<QVBoxLayout>(padded, {side(), 12, side(), 12}, 0)->addWidget(bar);
    v->addWidget(padded);
    return box;
}

QWidget* HomebrewView::list() {
    const std::vector<Package> shown = packages(m_section, m_brew, m_showDependencies);
    if (m_brew.isLoading() && m_brew.installed().empty())
        return new LoadingState(QStringLiteral("Reading what Homebrew installed"));
    if (m_section == Section::discover && m_brew.isSearching() && m_brew.searchResults().empty())
        return new LoadingState(QStringLiteral("Searching Homebrew"),
                                QStringLiteral("“") + m_brew.query() + QStringLiteral("”"));
    if (m_section == Section::discover && m_brew.searchResults().empty()) {
        const bool empty = m_brew.query().isEmpty();
        return new BigEmptyState(
            QStringLiteral("magnifyingglass"),
            empty ? QStringLiteral("Find something to install") : QStringLiteral("Nothing found"),
            empty
                ? QStringLiteral("Search for an app like Firefox or a tool like ripgrep, then press Return.")
                : QStringLiteral("No formula or cask matches “") + m_brew.query() + QStringLiteral("”."),
            Theme::secondaryLabel());
    }
    auto* body = new QWidget;
    auto* col = boxLayout<QVBoxLayout>(body, {side(), 4, side(), 24}, 20);
    if (const auto& error = m_brew.lastError()) {
        auto* banner = new NoticeBanner(QStringLiteral("exclamationmark.triangle.fill"),
                                        QStringLiteral("Homebrew didn't answer"), *error, Theme::orange(),
                                        QStringLiteral("Try again"), [this] { m_brew.refresh(); });
        banner->setObjectName(QStringLiteral("errorBanner"));
        col->addWidget(banner);
    }
    if (m_section == Section::tools) {
        auto* deps = new QCheckBox(QStringLiteral("Show dependencies too"));
        deps->setObjectName(QStringLiteral("showDependencies"));
        deps->setFont(Theme::rowSubtitle());
        deps->setChecked(m_showDependencies);
        connect(deps, &QCheckBox::toggled, this, [this](bool on) {
            m_showDependencies = on;
            QMetaObject::invokeMethod(
                this, [this] { rebuildPane(); }, Qt::QueuedConnection);
        });
        col->addWidget(deps);
    }
    if (shown.empty() && m_section == Section::updates && m_brew.updatesCheckFailed()) {
        col->addWidget(new EmptyState(QStringLiteral("exclamationmark.triangle"),
                                      QStringLiteral("Couldn't check for updates"),
                                      QStringLiteral("Try again once Homebrew answers.")));
    } else if (shown.empty()) {
        const bool updates = m_section == Section::updates;
        const bool apps = m_section == Section::apps;
        col->addWidget(
            new EmptyState(updates ? QStringLiteral("checkmark.seal")
                           : apps  ? QStringLiteral("macwindow")
                                   : QStringLiteral("terminal"),
                           updates ? QStringLiteral("Everything is up to date")
                           : apps  ? QStringLiteral("No apps from Homebrew")
                                   : QStringLiteral("No command-line tools"),
                           updates ? QStringLiteral("Run Update Homebrew to fetch the newest versions first.")
                           : apps  ? QStringLiteral("Search Discover for apps like Firefox or VLC.")
                                   : QStringLiteral("Search Discover for tools like ripgrep or wget.")));
    } else {
        auto* rows = new QVBoxLayout;
        rows->setSpacing(0);
        for (size_t i = 0; i < shown.size(); ++i) {
            if (i > 0) rows->addWidget(new Hairline(58));
            rows->addWidget(row(shown[i]));
        }
        col->addLayout(rows);
    }
    col->addStretch(1);
    return transparentScroll(body);
}

QWidget* HomebrewView::row(const Package& p) {
    const bool isInspected = m_inspected && m_inspected->id() == p.id();
    const auto toggleInspect = [this, p, isInspected] {
        inspect(isInspected ? std::nullopt : std::optional(p));
    };
    auto* menu = new QMenu;
    menu->addAction(QStringLiteral("Details"), this, toggleInspect);
    if (p.homepage) menu->addAction(QStringLiteral("Open website"), this, [p] { openWebsite(p); });
    if (p.installed && m_section != Section::discover) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Uninstall ") + p.label() + QStringLiteral("…"), this,
                        [this, p] { confirmUninstall(p, m_brew); });
    }
    auto* r = new ClickRow({}, menu);
    r->setObjectName(QStringLiteral("packageRow"));
    auto* l = boxLayout<QHBoxLayout>(r, {8, 9, 8, 9}, 12);
    l->addWidget(new PackageIcon(p, 34));
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    // On a narrow row the names give way to the pills and buttons; the tooltip and the inspector
    // have them whole.
    auto* label = new TextLabel(p.label(), Theme::font(13.5, QFont::DemiBold));
    label->setProperty("elidesOnPurpose", true);
    label->setMinimumWidth(std::min(label->sizeHint().width(), 40));
    nameLine->addWidget(label);
    r->setToolTip(p.label() + (p.summary ? QStringLiteral("\n") + *p.summary : QString()));
    if (p.displayName && *p.displayName != p.name) {
        auto* name = new TextLabel(p.name, Theme::caption(), TextStyle::tertiary);
        name->setProperty("elidesOnPurpose", true);
        name->setMinimumWidth(std::min(name->sizeHint().width(), 30));
        nameLine->addWidget(name);
    }
    nameLine->addWidget(new SourcePill(!p.isCask              ? QStringLiteral("Tool")
                                       : p.appPaths.isEmpty() ? QStringLiteral("Cask")
                                                              : QStringLiteral("App")));
    if (p.autoUpdates) nameLine->addWidget(new SourcePill(QStringLiteral("Updates itself")));
    // Held at its version by the user: the reason no update is offered.
    if (p.isPinned && p.installed) nameLine->addWidget(new SourcePill(QStringLiteral("Pinned")));
    nameLine->addStretch(1);
    text->addLayout(nameLine);
    if (p.summary) {
        auto* summary = new TextLabel(*p.summary, Theme::rowSubtitle(), TextStyle::secondary);
        summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        summary->setMaxLines(2);
        summary->setProperty("elidesOnPurpose", true);  // whole in the inspector
        text->addWidget(summary);
    }
    if (const QString version = versionLine(p, m_section); !version.isEmpty()) {
        auto* v = new TextLabel(version, Theme::font(11, QFont::Normal, Theme::Design::rounded),
                                TextStyle::tertiary);
        v->setObjectName(QStringLiteral("version"));
        text->addWidget(v);
    }
    l->addLayout(text, 1);
    l->addSpacing(8);
    // On a narrow row the action goes under the texts, which keep the row's width.
    const auto place = [this, l, text](QWidget* action) {
        if (m_narrow)
            text->addWidget(action, 0, Qt::AlignLeft);
        else
            l->addWidget(action);
    };
    if (m_brew.isBusy(p)) {
        auto* busy = new QWidget;
        busy->setMinimumWidth(90);
        auto* bl = boxLayout<QHBoxLayout>(busy, {}, 6);
        bl->addStretch(1);
        bl->addWidget(new Spinner(12));
        auto* status = new TextLabel(busyStatus(p, m_brew), Theme::caption(), TextStyle::secondary);
        status->setObjectName(QStringLiteral("busyStatus"));
        bl->addWidget(status);
        bl->addStretch(1);
        place(busy);
    } else if (m_section == Section::discover) {
        if (p.installed) {
            place(new TextLabel(QStringLiteral("Installed"), Theme::caption(), TextStyle::secondary));
        } else {
            auto* install = glassButton(
                QStringLiteral("Install"),
                [this, p] {
                    tap();
                    m_brew.install(p);
                },
                true);
            install->setObjectName(QStringLiteral("install"));
            place(install);
        }
    } else if (m_section == Section::updates || m_brew.offersUpdate(p)) {
        const bool updates = m_section == Section::updates;
        auto* update = glassButton(QStringLiteral("Update"), [this, p, updates] {
            if (updates) tap();
            m_brew.upgrade(p);
        });
        update->setObjectName(QStringLiteral("update"));
        place(update);
    }
    auto* details = new QToolButton;
    details->setObjectName(QStringLiteral("details"));
    details->setAutoRaise(true);
    details->setToolTip(QStringLiteral("Details"));
    details->setIcon(
        Symbols::icon(isInspected ? QStringLiteral("info.circle.fill") : QStringLiteral("info.circle"), 15,
                      isInspected ? Theme::accent() : Theme::secondaryLabel()));
    connect(details, &QToolButton::clicked, this, toggleInspect);
    l->addWidget(details);
    return r;
}

}  // namespace quillmar
