#include "Features/Ports/PortsWindow.h"

#include "Core/FloatingPanel.h"
#include "Core/Format.h"
#include "Core/HUD.h"
#include "Design/ColumnRow.h"
#include "Design/ColumnSearchField.h"
#include "Design/ColumnWindow.h"
#include "Design/EmptyState.h"
#include "Design/SectionHeader.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/Shared/AppsFiles.h"
#include "Features/AppUpdates/Shared/AppsUI.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <unistd.h>
#include <algorithm>
#include <map>

namespace quillmar {

// ---- PortsView

QString PortsView::rawValue(Scope scope) {
    switch (scope) {
        case Scope::all: return QStringLiteral("all");
        case Scope::network: return QStringLiteral("network");
        case Scope::local: return QStringLiteral("local");
    }
    return {};
}

std::optional<PortsView::Scope> PortsView::scopeFromRaw(const QString& raw) {
    for (auto s : {Scope::all, Scope::network, Scope::local})
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

QString PortsView::title(Scope scope) {
    switch (scope) {
        case Scope::all: return QStringLiteral("All");
        case Scope::network: return QStringLiteral("On your network");
        case Scope::local: return QStringLiteral("This computer only");
    }
    return {};
}

QString PortsView::symbol(Scope scope) {
    switch (scope) {
        case Scope::all: return QStringLiteral("network");
        case Scope::network: return QStringLiteral("wifi");
        case Scope::local: return QStringLiteral("desktopcomputer");
    }
    return {};
}

bool PortsView::inScope(const PortsStore::Listener& l, Scope scope) {
    return scope == Scope::all || (scope == Scope::network) == l.isPublic();
}

QString PortsView::displayName(const PortsStore::Listener& l) {
    if (auto workspace = Platform::services().workspace)
        if (auto app = workspace->application(l.pid); app && !app->localizedName().isEmpty())
            return visible(app->localizedName());
    return visible(l.command);
}

QString PortsView::visible(const QString& text) {
    QString out;
    for (const char32_t c : text.toUcs4()) {
        const auto category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format) {
            const QString hex = QString::number(uint(c), 16).toUpper();
            out += c < 0x100 ? QStringLiteral("\\x") + hex.rightJustified(2, u'0')
                             : QStringLiteral("\\u{") + hex.rightJustified(4, u'0') + u'}';
        } else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

std::vector<PortsStore::Listener> PortsView::filtered(const std::vector<PortsStore::Listener>& listeners,
                                                      Scope scope, const QString& query) {
    QString text = query;
    // Spaces and tabs only: a line break typed into the field is searched for.
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t')) text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t')) text.chop(1);
    std::vector<PortsStore::Listener> shown;
    for (const auto& l : listeners) {
        if (!inScope(l, scope)) continue;
        const auto contains = [&](const QString& s) { return s.contains(text, Qt::CaseInsensitive); };
        if (text.isEmpty() || QString::number(l.port).startsWith(text) || contains(displayName(l)) ||
            contains(l.command) || (l.commandLine && contains(*l.commandLine)))
            shown.push_back(l);
    }
    return shown;
}

int PortsView::count(const std::vector<PortsStore::Listener>& listeners, Scope scope) {
    return int(std::count_if(listeners.begin(), listeners.end(),
                             [scope](const auto& l) { return inScope(l, scope); }));
}

QString PortsView::visibilityNote(bool administrator) {
    // An administrator's listing reaches every process, so the usual caveat would be untrue.
    if (administrator)
        return QStringLiteral(
            "Quillmar runs as an administrator here, so the ports of every user and of the "
            "system are listed.");
    return QStringLiteral(
        "Only your own processes are listed. Ports opened by other users or the system need "
        "an administrator to see.");
}

QString PortsView::nothingListeningText(bool administrator) {
    const QString start = QStringLiteral("Servers you start, like a web app on port 3000, show up here.");
    return administrator ? start
                         : start + QStringLiteral(" Other users' processes need an administrator to list.");
}

bool PortsView::runsAsAdministrator() { return ::geteuid() == 0; }

QString PortsView::openText(int n) { return QStringLiteral("%1 port%2 open").arg(n).arg(n == 1 ? "" : "s"); }

QString PortsView::summaryDetail(const std::vector<PortsStore::Listener>& listeners) {
    QSet<int32_t> pids;
    for (const auto& l : listeners) pids.insert(l.pid);
    const int p = int(pids.size());
    return QStringLiteral("%1 %2 · %3 reachable from your network")
        .arg(p)
        .arg(p == 1 ? QStringLiteral("process") : QStringLiteral("processes"))
        .arg(count(listeners, Scope::network));
}

QString PortsView::addressesText(const QStringList& addresses) {
    QStringList shown;
    for (const QString& a : addresses) shown << (a == u"*" ? QStringLiteral("all interfaces") : a);
    return shown.join(QStringLiteral(", "));
}

namespace {

QFont portFont() { return Theme::font(17, QFont::DemiBold, Theme::Design::rounded); }

}  // namespace

int PortsView::portColumnWidth() {
    // 58 points hold five digits in narrow fonts; wider desktop fonts widen the column
    // rather than cut the highest ports.
    const QFontMetricsF metrics(portFont());
    qreal digit = 0;
    for (char c = '0'; c <= '9'; ++c) digit = std::max(digit, metrics.horizontalAdvance(QLatin1Char(c)));
    return std::max(58, int(std::ceil(digit * 5)) + 2);
}

// ---- PortWindowRow

namespace {

/// The stand-in icon of a process without an application: a faint rounded tile.
class CommandTile : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = Theme::primary();
        fill.setAlphaF(0.07);
        p.fillPath(Theme::continuousRect(QRectF(rect()), 7), fill);
    }
};

QWidget* iconFor(const PortsStore::Listener& l) {
    if (auto workspace = Platform::services().workspace) {
        if (auto app = workspace->application(l.pid)) {
            const QIcon icon = workspace->icon(app);
            if (!icon.isNull()) {
                auto* view = new QWidget;
                view->setFixedSize(32, 32);
                auto* label = new QLabel(view);
                label->setPixmap(icon.pixmap(32, 32));
                return view;
            }
        }
    }
    auto* tile = new CommandTile;
    tile->setFixedSize(32, 32);
    auto* layout = new QHBoxLayout(tile);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* symbol = new SymbolView(QStringLiteral("terminal"), 15, TextStyle::secondary);
    layout->addWidget(symbol, 0, Qt::AlignCenter);
    return tile;
}

bool askUser(const QString& title, const QString& message, const QString& action) {
    if (PortWindowRow::ask) return PortWindowRow::ask(title, message, action);
    return confirmDestructive(title, message, action);
}

}  // namespace

PortWindowRow::PortWindowRow(const PortsStore::Listener& listener, bool isSelected, PortsStore& store,
                             QWidget* parent)
    : ListRow(parent), m_listener(listener), m_store(store) {
    setObjectName(QStringLiteral("portRow.") + listener.id());
    setSelected(isSelected);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 9, 8, 9);
    row->setSpacing(12);

    auto* portColumn = new QVBoxLayout;
    portColumn->setSpacing(2);
    auto* port = new TextLabel(QString::number(listener.port), portFont());
    port->setObjectName(QStringLiteral("port"));
    portColumn->addWidget(port);
    portColumn->addWidget(new SourcePill(listener.proto), 0, Qt::AlignLeft);
    auto* portBox = new QWidget;
    portBox->setFixedWidth(PortsView::portColumnWidth());
    portBox->setLayout(portColumn);
    portColumn->setContentsMargins(0, 0, 0, 0);
    row->addWidget(portBox);
    row->addWidget(iconFor(listener));

    // The texts take one line each where they fit beside each other, and lines of their own where
    // the row is narrow: an owner is cut in its middle only then, a PID, a user's name, the reach
    // and the addresses never (a cut number or address would read as another one).
    m_textBox = new QWidget;
    m_textBox->installEventFilter(this);
    auto* text = new QVBoxLayout(m_textBox);
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    m_first = new QHBoxLayout;
    m_first->setSpacing(6);
    m_name = new MiddleElidedLabel(PortsView::displayName(listener), Theme::font(13.5, QFont::DemiBold),
                                   TextStyle::primary);
    m_name->setObjectName(QStringLiteral("name"));
    m_first->addWidget(m_name);
    m_pid = new TextLabel(QStringLiteral("PID %1").arg(listener.pid), Theme::caption(), TextStyle::tertiary);
    m_pid->setObjectName(QStringLiteral("pid"));
    m_pid->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_first->addWidget(m_pid);
    if (!listener.user.isEmpty()) {
        m_user = new MiddleElidedLabel(listener.user, Theme::caption(), TextStyle::tertiary);
        m_user->setObjectName(QStringLiteral("user"));
        m_first->addWidget(m_user);
    }
    m_first->addStretch(1);
    text->addLayout(m_first);
    m_meta = new QHBoxLayout;
    m_meta->setSpacing(6);
    m_meta->addStretch(1);
    text->addLayout(m_meta);
    m_commandLabel = new PortCommandText(PortsView::visible(
        listener.commandLine.value_or(listener.executablePath.value_or(listener.command))));
    m_commandLabel->setMaxLines(isSelected ? 4 : 1);
    m_commandLabel->setToolTip(listener.commandLine.value_or(listener.command));
    m_commandLabel->setObjectName(QStringLiteral("command"));
    // The command's text takes the press to select from it; the row is chosen all the same.
    m_commandLabel->installEventFilter(this);
    m_commandLabel->setContextMenuPolicy(Qt::NoContextMenu);
    text->addWidget(m_commandLabel);
    auto* reach = new QHBoxLayout;
    reach->setSpacing(4);
    const bool pub = listener.isPublic();
    auto* reachSymbol = new SymbolView(pub ? QStringLiteral("wifi") : QStringLiteral("lock"), 9,
                                       pub ? TextStyle::custom : TextStyle::secondary);
    if (pub) reachSymbol->setColor(Theme::orange());
    reach->addWidget(reachSymbol);
    m_reachText = new TextLabel(
        pub ? QStringLiteral("Reachable from your network") : QStringLiteral("This computer only"),
        Theme::rowSubtitle(), pub ? TextStyle::custom : TextStyle::secondary);
    if (pub) m_reachText->setColor(Theme::orange());
    m_reachText->setObjectName(QStringLiteral("reach"));
    m_reachText->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    reach->addWidget(m_reachText);
    m_addresses = new TextLabel(QStringLiteral("· ") + PortsView::addressesText(listener.addresses),
                                Theme::rowSubtitle(), TextStyle::tertiary);
    m_addresses->setObjectName(QStringLiteral("addresses"));
    // Shown beside the reach only where they fit whole, they never hold the row wider.
    m_addresses->setMinimumWidth(1);
    reach->addWidget(m_addresses);
    reach->addStretch(1);
    text->addLayout(reach);
    m_addressLines = new QVBoxLayout;
    m_addressLines->setContentsMargins(13, 0, 0, 0);  // under the reach's text, past its symbol
    m_addressLines->setSpacing(2);
    text->addLayout(m_addressLines);
    m_stillRunning = new TextLabel(QStringLiteral("Still running · Force stop ends it at once"),
                                   Theme::rowSubtitle(), TextStyle::custom);
    m_stillRunning->setObjectName(QStringLiteral("stillRunning"));
    m_stillRunning->setColor(Theme::orange());
    m_stillRunning->setVisible(false);
    text->addWidget(m_stillRunning);
    row->addWidget(m_textBox, 1);
    row->addSpacing(8);

    if (const auto url = listener.localURL()) {
        m_open = new QToolButton;
        setSymbolIcon(m_open, QStringLiteral("safari"), 13);
        m_open->setAutoRaise(true);
        m_open->setToolTip(QStringLiteral("Open ") + url->toString());
        m_open->setObjectName(QStringLiteral("openURL"));
        connect(m_open, &QToolButton::clicked, this, [url = *url] { Launcher::open(url); });
        row->addWidget(m_open);
    }
    // A process that ignored Stop is offered the next step on its own row.
    m_stop = glassButton(QStringLiteral("Stop"), [this] { confirm(m_store.ignoredStop(m_listener)); });
    row->addWidget(m_stop);
    showStopState();
    connect(&store, &PortsStore::stopStateChanged, this, &PortWindowRow::showStopState);

    m_menu = new QMenu(this);
    // Closing the menu can end the row's busy time; the view catches up then.
    connect(m_menu, &QMenu::aboutToHide, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!isBusy()) Q_EMIT idle();
            },
            Qt::QueuedConnection);
    });
    connect(m_menu, &QMenu::aboutToShow, this, [this] { m_menuAnchor = mapToGlobal(QPoint()); });
    QAction* stop = m_menu->addAction(QStringLiteral("Stop…"), this, [this] { confirm(false); });
    QAction* force = m_menu->addAction(QStringLiteral("Force stop…"), this, [this] { confirm(true); });
    stop->setEnabled(listener.started.has_value());
    force->setEnabled(listener.started.has_value());
    m_menu->addSeparator();
    if (const auto url = listener.localURL())
        m_menu->addAction(QStringLiteral("Copy address"), this, [url = *url] {
            QApplication::clipboard()->setText(url.toString());
            HUD::show(QStringLiteral("Copied"), QStringLiteral("doc.on.doc"), url.toString());
        });
    if (const auto line = PortsView::copiedCommandLine(listener))
        m_menu->addAction(QStringLiteral("Copy command line"), this, [line = *line] {
            QApplication::clipboard()->setText(line);
            HUD::show(QStringLiteral("Copied"), QStringLiteral("doc.on.doc"));
        });
    if (const auto path = listener.executablePath)
        m_menu->addAction(QStringLiteral("Show in Files"), this, [path = *path] {
            if (auto workspace = Platform::services().workspace) workspace->revealFile(path);
        });
    row->addWidget(moreButton(m_menu));
}

bool PortWindowRow::confirm(bool force) {
    if (!m_listener.started) return false;
    const QString name = PortsView::displayName(m_listener);
    const QString title = (force ? QStringLiteral("Force stop ") : QStringLiteral("Stop ")) + name + u'?';
    const QString message =
        force ? QStringLiteral(
                    "It quits immediately on port %1, without a chance to save. Use this when Stop doesn't "
                    "work.")
                    .arg(m_listener.port)
              : QStringLiteral("It's asked to quit, which frees port %1. Unsaved work in it may be lost.")
                    .arg(m_listener.port);
    const PortsStore::Listener listener = m_listener;  // the value the row held when asked
    // The question runs an event loop of its own: refreshes go on meanwhile, and the window may
    // even close. The row stays while it asks; the store is reached without it afterwards.
    PortsStore* store = &m_store;
    QPointer<PortWindowRow> self(this);
    m_asking = true;
    const bool confirmed =
        askUser(title, message, force ? QStringLiteral("Force Stop") : QStringLiteral("Stop"));
    if (self) m_asking = false;
    if (confirmed) store->stop(listener, force);
    if (self && !isBusy()) Q_EMIT self->idle();
    return confirmed;
}

void PortWindowRow::showStopState() {
    const bool stopping = m_store.isStopping(m_listener);
    const bool ignored = !stopping && m_store.ignoredStop(m_listener);
    m_stop->setText(stopping  ? QStringLiteral("Stopping…")
                    : ignored ? QStringLiteral("Force stop")
                              : QStringLiteral("Stop"));
    m_stop->setEnabled(m_listener.started.has_value() && !stopping);
    m_stop->setToolTip(!m_listener.started ? QStringLiteral("Refresh to confirm which process this is")
                       : ignored           ? QStringLiteral("It didn't quit when asked: end it at once")
                                           : QStringLiteral("Ask it to quit"));
    m_stillRunning->setVisible(ignored);
}

bool PortWindowRow::isBusy() const { return m_asking || m_contextOpen || m_menu->isVisible(); }

void PortWindowRow::setRowSelected(bool on) {
    if (on == isSelected()) return;
    setSelected(on);
    m_commandLabel->setMaxLines(on ? 4 : 1);
}

void PortWindowRow::mousePressEvent(QMouseEvent* event) {
    if (onSelect) onSelect();
    QWidget::mousePressEvent(event);
}

void PortWindowRow::followWithMenus() {
    const QPoint now = mapToGlobal(QPoint());
    const QPoint moved = now - m_menuAnchor;
    if (moved.isNull()) return;
    bool any = false;
    for (QMenu* menu : {m_menu, m_contextMenu.data()})
        if (menu && menu->isVisible()) {
            menu->move(menu->pos() + moved);
            any = true;
        }
    if (any) m_menuAnchor = now;
}

void PortWindowRow::moveEvent(QMoveEvent* event) {
    ListRow::moveEvent(event);
    followWithMenus();
}

bool PortWindowRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_commandLabel && event->type() == QEvent::MouseButtonPress && onSelect) onSelect();
    if (watched == m_textBox && event->type() == QEvent::Resize) fitTexts(m_textBox->width());
    return ListRow::eventFilter(watched, event);
}

void PortWindowRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu;
    QAction* stop = menu.addAction(QStringLiteral("Stop…"), this, [this] { confirm(false); });
    QAction* force = menu.addAction(QStringLiteral("Force stop…"), this, [this] { confirm(true); });
    stop->setEnabled(m_listener.started.has_value());
    force->setEnabled(m_listener.started.has_value());
    QPointer<PortWindowRow> self(this);
    m_contextOpen = true;
    m_contextMenu = &menu;
    m_menuAnchor = mapToGlobal(QPoint());
    menu.exec(event->globalPos());
    if (!self) return;
    m_contextOpen = false;
    if (!isBusy()) Q_EMIT idle();
}

// ---- PortsWindowView

void PortsWindowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Near the smallest size the column and the pane's margins give their room to the rows.
    const bool narrow = width() < 800;
    m_columns->setColumnWidth(narrow ? 200 : 248);
    const int side = narrow ? 16 : 28;
    // The title keeps to the rows' edge.
    m_header->layout()->setContentsMargins(side, 36, side, 14);
    if (auto* scroll = qobject_cast<PaneScroll*>(m_content))
        scroll->column()->setContentsMargins(side, 4, side, 24);
}

PortsWindowView::PortsWindowView(PortsStore& store, QWidget* parent) : QWidget(parent), m_store(store) {
    setObjectName(QStringLiteral("portsWindow"));
    auto* column = new QWidget;
    auto* c = new QVBoxLayout(column);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(0);
    m_title = new ColumnTitle(QStringLiteral("Port manager"), PortsView::openText(0));
    c->addWidget(m_title);
    m_search = new ColumnSearchField(QStringLiteral("Port, app or command"), {},
                                     [this](const QString& t) { setQuery(t); });
    auto* searchBox = new QWidget;
    auto* s = new QVBoxLayout(searchBox);
    s->setContentsMargins(12, 12, 12, 6);
    s->addWidget(m_search);
    c->addWidget(searchBox);
    auto* scopes = new QWidget;
    auto* sl = new QVBoxLayout(scopes);
    sl->setContentsMargins(8, 8, 8, 0);
    sl->setSpacing(2);
    for (auto scope : {PortsView::Scope::all, PortsView::Scope::network, PortsView::Scope::local}) {
        auto* row = new ColumnRow(
            PortsView::title(scope), PortsView::symbol(scope), scope == m_scope, std::nullopt, false,
            std::nullopt, [this, scope] { setScope(scope); }, new ColumnCount(QStringLiteral("0")));
        row->setObjectName(QStringLiteral("scope.") + PortsView::rawValue(scope));
        m_scopeRows.push_back(row);
        sl->addWidget(row);
    }
    c->addWidget(scopes);
    c->addStretch(1);
    auto* note = new TextLabel(PortsView::visibilityNote(PortsView::runsAsAdministrator()), Theme::font(11),
                               TextStyle::tertiary);
    note->setMaxLines(0);
    // Laid out a word to a line, the note would ask for a window taller than the smallest one:
    // it asks for the height it takes in the narrower column.
    note->setMinimumHeight(note->heightForWidth(200 - 36));
    auto* noteBox = new QWidget;
    auto* nb = new QVBoxLayout(noteBox);
    nb->setContentsMargins(18, 18, 18, 18);
    nb->addWidget(note);
    c->addWidget(noteBox);

    auto* pane = new QWidget;
    // Both take the window's height: the note sits at the column's foot, the list fills the pane.
    column->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    pane->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_paneLayout = new QVBoxLayout(pane);
    m_paneLayout->setContentsMargins(0, 0, 0, 0);
    m_paneLayout->setSpacing(0);
    m_refresh = new QToolButton;
    m_refresh->setObjectName(QStringLiteral("refresh"));
    setSymbolIcon(m_refresh, QStringLiteral("arrow.clockwise"), 14);
    m_refresh->setToolTip(QStringLiteral("Refresh now"));
    connect(m_refresh, &QToolButton::clicked, &m_store, &PortsStore::refresh);
    m_header = new PaneHeader(QStringLiteral("Listening ports"), std::nullopt, nullptr, m_refresh);
    m_paneLayout->addWidget(m_header);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_columns = new ColumnWindow(248, column, pane);
    layout->addWidget(m_columns);

    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] { m_search->setFocused(true); });

    for (auto signal :
         {&PortsStore::listenersChanged, &PortsStore::loadingChanged, &PortsStore::lastErrorChanged,
          &PortsStore::lastRefreshChanged, &PortsStore::hiddenCountChanged})
        connect(&m_store, signal, this, [this] {
            rebuildColumn();
            rebuildPane();
        });
    rebuildColumn();
    rebuildPane();
}

void PortsWindowView::setScope(PortsView::Scope scope) {
    if (scope == m_scope) return;
    m_scope = scope;
    rebuildColumn();
    rebuildPane();
}

void PortsWindowView::setQuery(const QString& query) {
    if (query == m_query) return;
    m_query = query;
    if (m_search->text() != query) m_search->setText(query);
    rebuildPane();
    // A new search shows its first matches; only refreshes keep the place in the list.
    if (auto* scroll = qobject_cast<QScrollArea*>(m_content)) scroll->verticalScrollBar()->setValue(0);
}

ColumnRow* PortsWindowView::scopeRow(PortsView::Scope scope) const { return m_scopeRows[size_t(scope)]; }

QList<PortWindowRow*> PortsWindowView::rows() const {
    return QList<PortWindowRow*>(m_rowOrder.begin(), m_rowOrder.end());
}

void PortsWindowView::rebuildColumn() {
    const auto& all = m_store.listeners();
    m_title->setDetail(PortsView::openText(int(all.size())));
    for (auto scope : {PortsView::Scope::all, PortsView::Scope::network, PortsView::Scope::local}) {
        ColumnRow* row = scopeRow(scope);
        row->setSelected(scope == m_scope);
        if (auto* count = row->findChild<ColumnCount*>())
            count->setText(QString::number(PortsView::count(all, scope)));
    }
}

void PortsWindowView::refreshHeader() {
    m_header->setTitle(m_scope == PortsView::Scope::all ? QStringLiteral("Listening ports")
                                                        : PortsView::title(m_scope));
    m_header->setSubtitle(m_store.lastRefresh()
                              ? std::optional<QString>(QStringLiteral("Updated ") +
                                                       Format::relative(*m_store.lastRefresh()).toLower())
                              : std::nullopt);
    m_refresh->setEnabled(!m_store.isLoading());
}

bool PortsWindowView::anyRowBusy() const {
    return std::any_of(m_rowOrder.begin(), m_rowOrder.end(), [](PortWindowRow* r) { return r->isBusy(); });
}

void PortsWindowView::rebuildPane() {
    refreshHeader();
    const auto& all = m_store.listeners();
    QString kind;
    if (all.empty() && m_store.isLoading() && !m_store.lastRefresh())
        kind = QStringLiteral("loading");
    else if (m_store.lastError() && all.empty())
        kind = QStringLiteral("error");
    else if (!all.empty() || m_store.hiddenCount() > 0 || m_store.unownedCount() > 0)
        kind = QStringLiteral("list");  // ports that cannot be listed are still counted, never "nothing"
    else
        kind = QStringLiteral("empty");
    // A row with its question or menu open stays on screen until it is answered.
    if (m_contentKind == u"list" && kind != u"list" && anyRowBusy()) kind = m_contentKind;
    if (kind == m_contentKind && m_content) {
        if (kind == u"list") updateList();
        return;
    }
    m_contentKind = kind;
    m_hero = nullptr;
    m_bannerBox = nullptr;
    m_bannerCounts = {-1, -1};
    m_rowList = nullptr;
    m_noMatches = nullptr;
    m_nothingListed = nullptr;
    m_rowOrder.clear();
    m_hairlines.clear();
    QWidget* content = nullptr;
    if (kind == u"loading") {
        content = new LoadingState(QStringLiteral("Looking for listening ports"));
    } else if (kind == u"error") {
        content =
            new BigEmptyState(QStringLiteral("exclamationmark.triangle"),
                              QStringLiteral("Couldn't list ports"), *m_store.lastError(), Theme::orange(),
                              QStringLiteral("Try again"), [this] { m_store.refresh(); });
    } else if (kind == u"list") {
        auto* scroll = new PaneScroll;
        QVBoxLayout* column = scroll->column();
        if (width() < 800) column->setContentsMargins(16, 4, 16, 24);
        m_hero = new HeroHeader(QString(), std::nullopt, QString(), QString(), std::nullopt);
        column->addWidget(m_hero);
        m_bannerBox = new QVBoxLayout;
        m_bannerBox->setContentsMargins(0, 0, 0, 0);
        m_bannerBox->setSpacing(8);
        column->addLayout(m_bannerBox);
        m_noMatches = new EmptyState(QStringLiteral("magnifyingglass"), QStringLiteral("No matches"),
                                     QStringLiteral("Try a port number, an app or a command."));
        m_noMatches->hide();
        column->addWidget(m_noMatches);
        // Only ports that cannot be listed, counted in the banners: there is no search to blame,
        // and "Nothing is listening" would deny the port the banner counts.
        m_nothingListed = new EmptyState(QStringLiteral("network"), QStringLiteral("No ports to list"),
                                         PortsView::nothingListeningText(PortsView::runsAsAdministrator()));
        m_nothingListed->hide();
        column->addWidget(m_nothingListed);
        m_rowList = new QVBoxLayout;
        m_rowList->setSpacing(0);
        column->addLayout(m_rowList);
        column->addStretch(1);
        content = scroll;
    } else {
        content = new BigEmptyState(QStringLiteral("network"), QStringLiteral("Nothing is listening"),
                                    PortsView::nothingListeningText(PortsView::runsAsAdministrator()),
                                    Theme::secondaryLabel(), QStringLiteral("Refresh"),
                                    [this] { m_store.refresh(); });
    }
    content->setObjectName(QStringLiteral("portsContent"));
    if (m_content) {
        m_paneLayout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    m_paneLayout->addWidget(content, 1);
    if (kind == u"list") updateList();
}

void PortsWindowView::updateBanners() {
    const std::pair<int, int> counts{m_store.hiddenCount(), m_store.unownedCount()};
    if (counts == m_bannerCounts) return;
    m_bannerCounts = counts;
    clearLater(m_bannerBox);
    if (const int hidden = counts.first; hidden > 0)
        m_bannerBox->addWidget(new NoticeBanner(
            QStringLiteral("eye.slash"),
            QStringLiteral("%1 more %2 other users")
                .arg(hidden)
                .arg(hidden == 1 ? QStringLiteral("port belongs to") : QStringLiteral("ports belong to")),
            QStringLiteral(
                "Their processes can't be seen without an administrator, so they can't be listed or "
                "stopped here."),
            Theme::secondaryLabel()));
    if (const int unowned = counts.second; unowned > 0) {
        auto* banner = new NoticeBanner(
            QStringLiteral("eye.slash"),
            unowned == 1 ? QStringLiteral("1 more port of yours has no visible process")
                         : QStringLiteral("%1 more ports of yours have no visible process").arg(unowned),
            QStringLiteral("The system doesn't show which process holds them (a process can hide its open "
                           "files), so they can't be stopped here."),
            Theme::secondaryLabel());
        banner->setObjectName(QStringLiteral("unownedBanner"));
        m_bannerBox->addWidget(banner);
    }
}

void PortsWindowView::updateList() {
    const auto& all = m_store.listeners();
    m_hero->setValue(QString::number(all.size()));
    m_hero->setCaption(all.size() == 1 ? QStringLiteral("port open") : QStringLiteral("ports open"));
    m_hero->setDetail(PortsView::summaryDetail(all));
    const int pub = PortsView::count(all, PortsView::Scope::network);
    auto* pill = qobject_cast<SourcePill*>(m_hero->trailing());
    const QString pillTitle = QStringLiteral("%1 on the network").arg(pub);
    if (pub == 0 && pill)
        m_hero->setTrailing(nullptr);
    else if (pub > 0 && pill)
        pill->setTitle(pillTitle);
    else if (pub > 0)
        m_hero->setTrailing(new SourcePill(pillTitle, QStringLiteral("wifi"), Theme::orange()));
    updateBanners();

    const auto shown = PortsView::filtered(all, m_scope, m_query);
    std::map<QString, PortWindowRow*> existing;
    for (PortWindowRow* row : m_rowOrder) existing[row->listener().id()] = row;
    std::vector<PortWindowRow*> order;
    for (const auto& l : shown) {
        const QString id = l.id();
        PortWindowRow* row = nullptr;
        if (auto it = existing.find(id); it != existing.end()) {
            // Unchanged, or busy (its question holds the listener it was asked about): kept.
            if (it->second->listener() == l || it->second->isBusy()) row = it->second;
            if (row) existing.erase(it);
        }
        if (!row) {
            row = new PortWindowRow(l, m_selection == id, m_store);
            row->onSelect = [this, id] {
                m_selection = id;
                for (PortWindowRow* r : m_rowOrder) r->setRowSelected(r->listener().id() == id);
            };
            // Catches up on what changed while the row was busy.
            connect(
                row, &PortWindowRow::idle, this, [this] { rebuildPane(); }, Qt::QueuedConnection);
        }
        row->setRowSelected(m_selection == id);
        order.push_back(row);
    }
    // Rows no longer listed go, except a busy one, which keeps its place until it is answered.
    for (size_t i = 0; i < m_rowOrder.size(); ++i) {
        PortWindowRow* old = m_rowOrder[i];
        auto it = existing.find(old->listener().id());
        if (it == existing.end() || it->second != old) continue;
        if (old->isBusy()) {
            order.insert(order.begin() + std::ptrdiff_t(std::min(i, order.size())), old);
        } else {
            old->hide();
            old->deleteLater();
        }
    }
    m_noMatches->setVisible(order.empty() && !all.empty());
    m_nothingListed->setVisible(order.empty() && all.empty());
    if (order == m_rowOrder) return;
    m_rowOrder = order;
    while (m_rowList->count() > 0) delete m_rowList->takeAt(0);
    for (QWidget* line : m_hairlines) {
        line->hide();
        line->deleteLater();
    }
    m_hairlines.clear();
    bool firstRow = true;
    for (PortWindowRow* row : m_rowOrder) {
        if (!firstRow) {
            auto* line = new Hairline(PortsView::portColumnWidth() + 50);
            m_hairlines.push_back(line);
            m_rowList->addWidget(line);
        }
        firstRow = false;
        m_rowList->addWidget(row);
        row->show();
    }
    // The scroll area follows a column that grows by itself, but not one that shrinks: size
    // the column to its rows now, so that a shorter list is not left scrolled out of sight.
    if (auto* scroll = qobject_cast<QScrollArea*>(m_content); scroll && scroll->widget()) {
        const auto fit = [scroll = QPointer<QScrollArea>(scroll)] {
            if (!scroll || !scroll->widget()) return;
            QWidget* body = scroll->widget();
            body->layout()->invalidate();
            body->layout()->activate();
            const int height = std::max(scroll->viewport()->height(), body->layout()->sizeHint().height());
            body->resize(scroll->viewport()->width(), height);
            // A shorter column can pull the whole list up without any row moving in it.
            for (auto* row : body->findChildren<PortWindowRow*>()) row->followWithMenus();
        };
        fit();
        // Once more after the rows that left are gone and the layouts have settled.
        QMetaObject::invokeMethod(this, fit, Qt::QueuedConnection);
    }
}

}  // namespace quillmar
