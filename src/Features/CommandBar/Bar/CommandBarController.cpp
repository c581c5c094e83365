#include "Features/CommandBar/Bar/CommandBarController.h"

#include "Core/FeatureStore.h"
#include "Core/FloatingPanel.h"
#include "Core/Format.h"
#include "Core/FrontmostApp.h"
#include "Core/HUD.h"
#include "Core/Preferences.h"
#include "Core/ShortcutStore.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Features/Clipboard/URLCleaner.h"
#include "Features/CommandBar/Bar/CommandBarView.h"
#include "Features/CommandBar/CommandPreferences.h"
#include "Features/CommandBar/Engine/Calculator.h"
#include "Features/CommandBar/Engine/CommandRanker.h"
#include "Features/CommandBar/Engine/EmojiIndex.h"
#include "Features/CommandBar/Engine/FuzzyMatcher.h"
#include "Features/CommandBar/Engine/TimeZoneConversion.h"
#include "Features/CommandBar/Engine/UnitConversion.h"
#include "Features/CommandBar/Sources/TextInserter.h"
#include "Features/CommandBar/Sources/ToolCatalog.h"
#include "Features/Snippets/SnippetTyper.h"
#include "Features/Snippets/Snippets.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDBusInterface>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVariantAnimation>
#include <QtConcurrent>

namespace quillmar {

using namespace Qt::StringLiterals;

namespace {

bool emojiLoading = false;

bool accessibilityTrusted() {
    const auto& ax = Platform::services().accessibility;
    return ax && ax->isProcessTrusted();
}

CommandCandidate candidate(QString id, CommandSource source, QString title, std::optional<QString> subtitle,
                           CommandIcon icon, CommandPayload payload, QString kind) {
    CommandCandidate c;
    c.id = std::move(id);
    c.source = source;
    c.title = std::move(title);
    c.subtitle = std::move(subtitle);
    c.icon = std::move(icon);
    c.payload = std::move(payload);
    c.kind = std::move(kind);
    return c;
}

QString homeAbbreviated(const QString& folder) {
    const QString home = QDir::homePath();
    // Only the home folder itself or a path inside it ("/home/ann2" is not inside "/home/ann").
    if (folder == home) return u"~"_s;
    if (folder.startsWith(home + u'/')) return u"~"_s + folder.mid(home.size());
    return folder;
}

int graphemeCount(const QString& text) {
    int n = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0) ++n;
    return n;
}

QString firstCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next <= 0) return text;
        end = next;
    }
    return text.left(end);
}

QStringList lines(const QString& text) {
    static const QRegularExpression breaks(u"[\\n\\v\\f\\r\\x{85}\\x{2028}\\x{2029}]"_s);
    return text.split(breaks, Qt::SkipEmptyParts);
}

// Folders whose desktop entries the system installed; entries elsewhere are not run.
bool isTrustedApplicationEntry(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        const QString base = QFileInfo(dir).canonicalFilePath();
        if (!base.isEmpty() && canonical.startsWith(base + u'/')) return true;
    }
    return false;
}

void reveal(const QString& path) {
    QDBusInterface manager(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
                           u"org.freedesktop.FileManager1"_s);
    if (manager.isValid()) {
        const QDBusMessage reply =
            manager.call(u"ShowItems"_s, QStringList{QUrl::fromLocalFile(path).toString()}, QString());
        if (reply.type() == QDBusMessage::ReplyMessage) return;
    }
    if (auto workspace = Platform::services().workspace)
        workspace->openURL(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void copyAnswer(const QString& text, const QString& message, const QString& symbol,
                std::optional<QString> detail) {
    CommandTyping::copy(text);
    HUD::show(message, symbol, detail);
}

}  // namespace

std::optional<CommandSelection> CommandSelection::make(const QString& text, bool editable) {
    if (text.trimmed().isEmpty() || text.size() > kMaxCharacters) return std::nullopt;
    CommandSelection s;
    s.text = text;
    s.isEditable = editable;
    const QString oneLine = lines(text).join(u' ').simplified();
    s.preview = graphemeCount(oneLine) > 44 ? firstCharacters(oneLine, 43) + u"…"_s : oneLine;
    s.wordCount = int(text.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts).size());
    return s;
}

std::vector<CommandCandidate>& CommandBarController::emojiCandidates() {
    static std::vector<CommandCandidate> list;
    return list;
}

CommandBarController::CommandBarController(Context context) : apps(context.dataDirs), m_context(context) {
    // The field a user selects text in is known only from focus changes seen before the bar
    // opens; the menus are read over the same accessibility bus.
    if (m_context.prefs.selectionActions.get() || m_context.prefs.isOn(CommandSource::menus))
        if (const auto& accessibility = Platform::services().accessibility) accessibility->watchFocus();
    QPointer<CommandBarController> self = this;
    menus.onChange = [self] {
        if (!self || !self->m_isOpen) return;
        self->rebuildMenus();
        self->rank();
    };
    model.onQueryChange = [self] {
        if (self) self->queryChanged();
    };
    model.onScopeChange = [self] {
        if (self) self->queryChanged();
    };
    model.onRun = [self](const CommandResult& result, bool alternate) {
        if (self) self->run(result, alternate);
    };
    apps.onChange = [self] {
        if (!self) return;
        self->rebuildApps();
        self->rank();
    };
    windows.onChange = [self] {
        if (!self) return;
        self->rebuildWindows();
        self->rank();
    };
    files.onChange = [self] {
        if (!self) return;
        self->model.setSearchingFiles(self->files.isSearching);
        self->rebuildFiles();
        self->rank();
    };
    m_fade = new QVariantAnimation(this);
}

CommandBarController::~CommandBarController() { delete m_panel.data(); }

void CommandBarController::makePanel() {
    if (m_panel) return;
    m_panel = new FloatingPanel(QRect(0, 0, kWidth, kHeight));
    m_panel->setObjectName(u"commandBar"_s);
    m_panel->setWindowTitle(u"Command bar"_s);
    CommandPreview::Sources sources;
    sources.clipboard = m_context.clipboard;
    sources.snippets = m_context.snippets;
    sources.prefs = &m_context.prefs;
    sources.shortcuts = &m_context.shortcuts;
    QPointer<CommandBarController> owner = this;
    sources.window = [owner](const QString& key) {
        return owner ? owner->windows.window(key) : std::optional<CommandWindow>();
    };
    sources.menuItem = [owner](const QString& key) {
        return owner ? owner->menus.item(key) : std::optional<CommandMenuItem>();
    };
    m_view = new CommandBarView(model, m_context.prefs, std::move(sources), m_panel);
    m_panel->setContent(m_view);
    QPointer<CommandBarController> self = this;
    // Losing the keyboard means a click elsewhere or another application came forward.
    m_panel->onResignKey = [self] {
        if (self) self->close();
    };
    m_panel->installEventFilter(this);
    m_view->searchField()->installEventFilter(this);
}

QRect CommandBarController::frame() const {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return QRect(0, 0, kWidth, kHeight);
    const QRect v = screen->availableGeometry();
    const double w = kWidth, h = kHeight;
    // Measured from the bottom of the visible frame, y upwards.
    const double top = std::min(v.height() - 16.0, 0.72 * v.height() + 0.25 * h);
    double bottom = top - h;
    if (bottom <= 16) bottom = 16;
    double x = v.left() + v.width() / 2.0 - w / 2;
    x = std::min(x, v.left() + v.width() - w - 16);
    x = std::max(x, v.left() + 16.0);
    const double qtTop = v.top() + v.height() - bottom - h;
    return QRect(int(x), int(qtTop), kWidth, kHeight);
}

void CommandBarController::fade(double to, int ms, std::function<void()> done) {
    m_fade->stop();
    m_fade->disconnect(this);
    m_fade->setDuration(ms);
    m_fade->setStartValue(m_panel->windowOpacity());
    m_fade->setEndValue(to);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (m_panel) m_panel->setWindowOpacity(v.toDouble());
    });
    if (done) connect(m_fade, &QVariantAnimation::finished, this, std::move(done));
    m_fade->start();
}

void CommandBarController::show() {
    if (m_isOpen) {
        if (m_panel) {
            m_panel->activateWindow();
            m_view->searchField()->setFocus();
        }
        return;
    }
    m_isOpen = true;
    model.opening = ++m_opening;
    makePanel();
    ++m_dismissGeneration;
    model.setQuery(QString());
    model.setScope(CommandScope::all);
    model.setShowsNumbers(false);
    model.clear();
    model.lastHoverLocation = QCursor::pos();
    m_browsing = false;
    m_selection.reset();
    m_pendingReset = true;

    m_panel->setGeometry(frame());
    m_panel->setWindowOpacity(0);
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
    m_view->searchField()->setFocus();
    fade(1.0, kFadeInMs, {});

    model.setAccessibilityGranted(accessibilityTrusted());
    std::optional<QString> frontName;
    Platform::AppRef frontApp;
    m_frontPid.reset();
    if (auto workspace = Platform::services().workspace)
        if (auto front = workspace->frontmostApplication())
            if (front->processIdentifier() != workspace->currentProcessIdentifier()) {
                frontName = front->localizedName();
                m_frontPid = front->processIdentifier();
                frontApp = front;
            }
    model.setFrontAppName(frontName);
    model.setScopes(availableScopes());

    rebuildOpeningCandidates();
    rebuildApps();
    rebuildWindows();
    m_fileCandidates.clear();
    if (m_context.prefs.isOn(CommandSource::menus)) menus.load(frontApp);
    rebuildMenus();
    rank();

    QPointer<CommandBarController> self = this;
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_isOpen) return;
        self->m_view->searchField()->setFocus();
        self->startLoads();
    });
}

void CommandBarController::close() {
    if (!m_isOpen) return;
    m_isOpen = false;
    files.stop();
    ++m_generation;  // a ranking in flight is dropped
    if (!m_panel) return;
    const quint64 generation = m_dismissGeneration;
    QPointer<CommandBarController> self = this;
    fade(0.0, kFadeOutMs, [self, generation] {
        // Reopened meanwhile: the panel stays.
        if (self && self->m_panel && generation == self->m_dismissGeneration && !self->m_isOpen)
            self->m_panel->hide();
    });
}

void CommandBarController::toggle() {
    if (m_isOpen)
        close();
    else
        show();
}

void CommandBarController::tearDown() {
    close();
    apps.clear();
    windows.clear();
    menus.reset();
    for (auto* list : {&m_appCandidates, &m_paneCandidates, &m_openingCandidates, &m_windowCandidates,
                       &m_menuCandidates, &m_fileCandidates})
        list->clear();
    model.clear();
    delete m_panel.data();
    m_view = nullptr;
}

CommandScope CommandBarController::effectiveScope() const { return model.effectiveScope(); }

QString CommandBarController::searchText() const {
    QString text = CommandRanker::trimmedQuery(model.query());
    if (text.startsWith(u':')) text.remove(0, 1);
    return text;
}

void CommandBarController::queryChanged() {
    m_browsing = false;
    m_pendingReset = true;
    const CommandScope scope = effectiveScope();
    const bool filesOn = m_context.prefs.isOn(CommandSource::files);
    if (!filesOn || (scope != CommandScope::all && scope != CommandScope::files)) {
        files.stop();
        model.setSearchingFiles(false);
        rebuildFiles();
        if (scope == CommandScope::emoji) {
            QPointer<CommandBarController> self = this;
            prewarmEmoji([self] {
                if (self) self->rank();
            });
        }
    } else {
        files.search(searchText(), m_context.prefs.fileScopes.get());
        model.setSearchingFiles(files.isSearching);
        rebuildFiles();
    }
    rank();
}

void CommandBarController::rank() {
    if (!m_isOpen) return;
    const int generation = ++m_generation;
    const CommandScope scope = effectiveScope();
    const QString text = searchText();

    CommandRanker::Input input;
    input.query = text;
    input.scope = scope;
    for (const auto* list :
         {&m_appCandidates, &m_paneCandidates, &m_openingCandidates, &m_windowCandidates, &m_menuCandidates})
        input.candidates.insert(input.candidates.end(), list->begin(), list->end());
    if (files.query == text)
        input.candidates.insert(input.candidates.end(), m_fileCandidates.begin(), m_fileCandidates.end());
    if (scope == CommandScope::emoji)
        input.candidates.insert(input.candidates.end(), emojiCandidates().begin(), emojiCandidates().end());
    const auto& disabled = m_context.prefs.disabledSources();
    if (!disabled.isEmpty())
        std::erase_if(input.candidates,
                      [&](const CommandCandidate& c) { return disabled.contains(c.source); });
    if (!text.isEmpty() && scope == CommandScope::all) {
        input.answers = answers(text);
        if (m_context.prefs.isOn(CommandSource::web)) input.fallbacks = {webSearch(text)};
    }
    input.frecency = m_context.learning.book;
    input.now = QDateTime::currentDateTimeUtc();
    if (text.isEmpty() && scope == CommandScope::all) {
        input.suggestions = input.frecency.top(12, input.now);
        if (m_selection) input.selectionActions = selectionActions(*m_selection);
    }
    input.selectionTitle = u"Selected text"_s;
    const bool reset = m_pendingReset;

    QPointer<CommandBarController> self = this;
    QtConcurrent::run([input = std::move(input)] {
        return CommandRanker::rank(input);
    }).then(this, [self, generation, reset](std::vector<CommandSection> sections) {
        if (!self || self->m_generation != generation || !self->m_isOpen) return;
        if (reset) self->m_pendingReset = false;
        self->model.apply(std::move(sections), reset);
        ++self->m_applied;
    });
}

void CommandBarController::startLoads() {
    if (m_context.prefs.isOn(CommandSource::apps) || m_context.prefs.isOn(CommandSource::settings))
        apps.refreshIfNeeded();
    if (m_context.prefs.isOn(CommandSource::windows)) windows.refresh();
    if (m_context.prefs.isOn(CommandSource::emoji)) {
        QPointer<CommandBarController> self = this;
        prewarmEmoji([self] {
            if (self && self->m_isOpen &&
                (self->model.query().startsWith(u':') || self->model.scope() == CommandScope::emoji))
                self->rank();
        });
    }
    if (m_context.prefs.selectionActions.get() && accessibilityTrusted() && m_frontPid) readSelection();
}

void CommandBarController::readSelection() {
    // The focused field's own selection, read on the accessibility bus, says whether the
    // field takes typing; without one the X11 primary selection is still the text the
    // front application has selected, offered without the actions that replace it.
    QPointer<CommandBarController> self = this;
    const int opening = m_opening;
    auto apply = [self, opening](std::optional<Platform::SelectedText> read) {
        if (!self || !self->m_isOpen || self->m_opening != opening) return;
        if (!read)
            read = Platform::SelectedText{QGuiApplication::clipboard()->text(QClipboard::Selection), false};
        self->m_selection = CommandSelection::make(read->text, read->editable);
        if (self->m_selection && self->model.query().isEmpty()) self->rank();
    };
    if (const auto& accessibility = Platform::services().accessibility)
        accessibility->focusedSelection(*m_frontPid, apply);
    else
        apply(std::nullopt);
}

void CommandBarController::prewarmEmoji(std::function<void()> then) {
    if (!emojiCandidates().empty() || emojiLoading) return;
    emojiLoading = true;
    QtConcurrent::run([] {
        std::vector<CommandCandidate> list;
        const auto& all = CommandEmojiIndex::all();
        auto strip = [](QString s) { return s.remove(QChar(0xFE0F)); };
        QSet<QString> taken;
        std::vector<const CommandEmojiEntry*> ordered;
        for (const QString& popular : CommandEmojiIndex::popular()) {
            const QString key = strip(popular);
            for (const CommandEmojiEntry& e : all)
                if (strip(e.emoji) == key) {
                    if (!taken.contains(e.emoji)) ordered.push_back(&e);
                    taken.insert(e.emoji);
                    break;
                }
        }
        for (const CommandEmojiEntry& e : all)
            if (!taken.contains(e.emoji)) ordered.push_back(&e);
        for (const CommandEmojiEntry* e : ordered) {
            QString title = e->name;
            if (!title.isEmpty()) title[0] = title[0].toUpper();
            auto c = candidate(
                u"emoji:"_s + e->emoji, CommandSource::emoji, title,
                e->keywords.isEmpty() ? std::nullopt : std::optional(e->keywords.mid(0, 4).join(u", "_s)),
                CommandIcon::emoji(e->emoji), CommandPayload::make(CommandPayload::Kind::emoji, e->emoji),
                u"Emoji"_s);
            c.keywords = e->keywords;
            c.learns = true;
            list.push_back(std::move(c));
        }
        return list;
    }).then(qApp, [then = std::move(then)](std::vector<CommandCandidate> list) {
        emojiCandidates() = std::move(list);
        emojiLoading = false;
        if (then) then();
    });
}

std::vector<CommandScope> CommandBarController::availableScopes() const {
    const CommandPreferences& p = m_context.prefs;
    std::vector<CommandScope> out;
    for (CommandScope s : CommandScopes::allCases()) {
        bool offered = false;
        switch (s) {
            case CommandScope::all: offered = true; break;
            case CommandScope::apps:
                offered = p.isOn(CommandSource::apps) || p.isOn(CommandSource::settings);
                break;
            case CommandScope::files: offered = p.isOn(CommandSource::files); break;
            case CommandScope::windows: offered = p.isOn(CommandSource::windows); break;
            case CommandScope::menus: offered = p.isOn(CommandSource::menus); break;
            case CommandScope::clipboard:
                offered =
                    p.isOn(CommandSource::clipboard) && m_context.features.isEnabled(FeatureID::clipboard);
                break;
            case CommandScope::snippets:
                offered = p.isOn(CommandSource::snippets) &&
                          m_context.features.isEnabled(FeatureID::snippets) && m_context.snippets &&
                          !m_context.snippets->snippets().isEmpty();
                break;
            case CommandScope::actions: offered = p.isOn(CommandSource::actions); break;
            case CommandScope::emoji: offered = p.isOn(CommandSource::emoji); break;
            case CommandScope::scripts:
                offered = p.isOn(CommandSource::scripts) && !p.scripts().empty();
                break;
        }
        if (offered) out.push_back(s);
    }
    return out;
}

void CommandBarController::rebuildMenus() {
    m_menuCandidates.clear();
    using State = CommandMenuIndex::State;
    const bool on = m_context.prefs.isOn(CommandSource::menus);
    QString message;
    switch (menus.state) {
        case State::idle: message = model.frontAppName() ? QString() : u"No app in front"_s; break;
        case State::loading: message = u"Reading menus…"_s; break;
        case State::noPermission: message = u"Allow Accessibility to search menus"_s; break;
        case State::unavailable: message = u"No menus to search"_s; break;
        case State::ready: message = menus.items.empty() ? u"No menus to search"_s : QString(); break;
    }
    model.setMenuMessage(on ? message : QString());
    model.setReadingMenus(on && menus.state == State::loading);
    if (!on || !menus.app) return;
    const QString appKey = menus.app->bundleIdentifier().isEmpty()
                               ? QString::number(menus.app->processIdentifier())
                               : menus.app->bundleIdentifier();
    for (const CommandMenuItem& item : menus.items) {
        const QString path = item.path.join(u" › "_s);
        auto c = candidate(u"menu:"_s + appKey + u'|' + path + u'|' + item.title, CommandSource::menus,
                           item.title, path, CommandIcon::process(menus.app->processIdentifier()),
                           CommandPayload::make(CommandPayload::Kind::menu, item.key), u"Menu"_s);
        c.keywords = {(QStringList{item.title} + item.path).join(u' ')};
        c.shortcut = item.shortcut;
        c.isActive = item.isChecked;
        c.learns = true;
        m_menuCandidates.push_back(std::move(c));
    }
}

void CommandBarController::rebuildApps() {
    QSet<QString> running;
    if (auto workspace = Platform::services().workspace)
        for (const Platform::AppRef& app : workspace->runningApplications())
            if (app && !app->isTerminated() && app->activationPolicy() == Platform::ActivationPolicy::regular)
                running.insert(app->bundleIdentifier());
    m_appCandidates.clear();
    for (const CommandInstalledApp& app : apps.apps) {
        const QString key = app.bundleID.value_or(app.path);
        auto c = candidate(u"app:"_s + key, CommandSource::apps, CommandMatcher::clean(app.name),
                           std::nullopt, CommandIcon::path(app.icon.isEmpty() ? app.path : app.icon),
                           CommandPayload::make(CommandPayload::Kind::app, app.path), u"Application"_s);
        c.keywords = app.altNames;
        c.isActive = running.contains(key);
        c.boost = c.isActive ? 0.03 : 0;
        c.learns = true;
        m_appCandidates.push_back(std::move(c));
    }
    rebuildPanes();
}

void CommandBarController::rebuildPanes() {
    m_paneCandidates.clear();
    for (const CommandSettingsPane& pane : apps.panes) {
        auto c = candidate(u"pane:"_s + pane.id, CommandSource::settings, pane.name, u"Settings"_s,
                           CommandIcon::path(pane.icon),
                           CommandPayload::make(CommandPayload::Kind::settingsPane, pane.id), u"Settings"_s);
        c.keywords = pane.keywords;
        c.learns = true;
        m_paneCandidates.push_back(std::move(c));
    }
}

void CommandBarController::rebuildWindows() {
    m_windowCandidates.clear();
    for (const CommandWindow& w : windows.windows) {
        auto c =
            candidate(u"window:"_s + w.key, CommandSource::windows, w.title,
                      w.isMinimized ? w.appName + u" · Minimized"_s : w.appName, CommandIcon::process(w.pid),
                      CommandPayload::make(CommandPayload::Kind::window, w.key), u"Window"_s);
        c.keywords = {w.appName};
        m_windowCandidates.push_back(std::move(c));
    }
}

void CommandBarController::rebuildFiles() {
    m_fileCandidates.clear();
    for (const CommandFileHit& hit : files.hits) {
        auto c = candidate(u"file:"_s + hit.path, CommandSource::files, hit.name,
                           homeAbbreviated(QFileInfo(hit.path).absolutePath()), CommandIcon::path(hit.path),
                           CommandPayload::make(CommandPayload::Kind::file, hit.path),
                           hit.isFolder ? u"Folder"_s : u"File"_s);
        c.date = hit.lastUsed;
        m_fileCandidates.push_back(std::move(c));
    }
}

void CommandBarController::rebuildOpeningCandidates() {
    m_openingCandidates.clear();
    for (const CommandTool& tool : CommandToolCatalog::available({u"shortcut.commandBar"_s})) {
        const std::optional<bool> on = tool.isOn ? std::optional(tool.isOn()) : std::nullopt;
        auto c = candidate(u"tool:"_s + tool.id, CommandSource::actions, tool.title,
                           tool.subtitle.value_or(tool.group), CommandIcon::symbol(tool.symbol),
                           CommandPayload::make(CommandPayload::Kind::tool, tool.id),
                           on ? (*on ? u"On"_s : u"Off"_s) : u"Quillmar"_s);
        if (tool.shortTitle) c.keywords.append(*tool.shortTitle);
        c.keywords.append(tool.group);
        c.keywords.append(tool.keywords);
        if (tool.shortcut)
            if (auto bound = m_context.shortcuts.shortcut(*tool.shortcut)) c.shortcut = bound->display();
        c.isActive = on.value_or(false);
        c.learns = true;
        m_openingCandidates.push_back(std::move(c));
    }
    if (m_context.clipboard && m_context.features.isEnabled(FeatureID::clipboard)) {
        const auto& items = m_context.clipboard->items();
        for (size_t i = 0; i < items.size() && i < 150; ++i) {
            const ClipItem& item = items[i];
            QString title = firstCharacters(item.title(), 160);
            if (title.isEmpty()) title = u"Empty"_s;
            const QString when = Format::relative(item.date.toLocalTime());
            const QString subtitle = item.sourceName ? *item.sourceName + u" · "_s + when : when;
            static const char* kinds[] = {"Text", "Link", "Image", "Files"};
            auto c = candidate(u"clip:"_s + item.id.toString(QUuid::WithoutBraces).toUpper(),
                               CommandSource::clipboard, title, subtitle, CommandIcon::clipItem(item.id),
                               CommandPayload::withID(CommandPayload::Kind::clip, item.id),
                               item.isPinned ? u"Pinned"_s : QString::fromLatin1(kinds[int(item.kind)]));
            QStringList words;
            if (item.sourceName) words.append(*item.sourceName);
            if (item.filePaths) words.append(*item.filePaths);
            if (!words.isEmpty()) c.keywords = {words.join(u' ')};
            c.date = item.date;
            m_openingCandidates.push_back(std::move(c));
        }
    }
    if (m_context.features.isEnabled(FeatureID::snippets) && m_context.snippets)
        for (const TextSnippet& snippet : m_context.snippets->snippets()) {
            const QStringList parts = lines(snippet.text);
            QString title;
            for (const QString& line : parts)
                if (!line.trimmed().isEmpty()) {
                    title = firstCharacters(line, 120);
                    break;
                }
            if (title.isEmpty()) title = snippet.trigger;
            auto c = candidate(
                u"snippet:"_s + snippet.id.toString(QUuid::WithoutBraces).toUpper(), CommandSource::snippets,
                title, u"Type "_s + snippet.trigger, CommandIcon::symbol(u"text.cursor"_s),
                CommandPayload::withID(CommandPayload::Kind::snippet, snippet.id), u"Snippet"_s);
            c.keywords = {snippet.trigger};
            c.learns = true;
            m_openingCandidates.push_back(std::move(c));
        }
    for (const CommandScript& script : m_context.prefs.scripts()) {
        auto c = candidate(u"script:"_s + script.id.toString(QUuid::WithoutBraces).toUpper(),
                           CommandSource::scripts, script.title, CommandScript::label(script.language),
                           CommandIcon::symbol(script.symbol),
                           CommandPayload::withID(CommandPayload::Kind::script, script.id), u"Script"_s);
        c.learns = true;
        m_openingCandidates.push_back(std::move(c));
    }
    if (!accessibilityTrusted() && m_context.prefs.isOn(CommandSource::windows)) {
        m_openingCandidates.push_back(candidate(
            u"permission:windows"_s, CommandSource::windows, u"Allow Accessibility to search windows"_s,
            u"Opens Settings"_s, CommandIcon::symbol(u"accessibility"_s),
            CommandPayload{CommandPayload::Kind::requestAccessibility, {}, {}}, u"Permission"_s));
    }
    if (!accessibilityTrusted() && m_context.prefs.isOn(CommandSource::menus)) {
        m_openingCandidates.push_back(candidate(
            u"permission:menus"_s, CommandSource::menus, u"Allow Accessibility to search menu commands"_s,
            u"Opens Settings"_s, CommandIcon::symbol(u"accessibility"_s),
            CommandPayload{CommandPayload::Kind::requestAccessibility, {}, {}}, u"Permission"_s));
    }
}

std::vector<CommandCandidate> CommandBarController::answers(const QString& query) const {
    std::vector<CommandCandidate> out;
    if (m_context.prefs.isOn(CommandSource::answer)) {
        if (auto calc = CommandCalculator::evaluate(query)) {
            QString expression = query;
            while (!expression.isEmpty() && (expression.front() == u'=' || expression.front() == u' '))
                expression.remove(0, 1);
            while (!expression.isEmpty() && (expression.back() == u'=' || expression.back() == u' '))
                expression.chop(1);
            out.push_back(candidate(u"answer:calc"_s, CommandSource::answer, calc->output,
                                    u"= "_s + expression, CommandIcon::symbol(u"equal"_s),
                                    CommandPayload::make(CommandPayload::Kind::answer, calc->copyText),
                                    u"Calculator"_s));
        } else if (auto unit = CommandUnits::convert(query)) {
            out.push_back(candidate(u"answer:unit"_s, CommandSource::answer, unit->output,
                                    unit->input + u" · "_s + CommandUnits::title(unit->category),
                                    CommandIcon::symbol(CommandUnits::symbol(unit->category)),
                                    CommandPayload::make(CommandPayload::Kind::answer, unit->copyText),
                                    u"Conversion"_s));
        } else if (auto time = CommandTimeZones::convert(query, QDateTime::currentDateTime(),
                                                         QTimeZone::systemTimeZone())) {
            const QString title =
                time->dayNote ? time->output + u" · "_s + time->dayNote->toLower() : time->output;
            out.push_back(candidate(
                u"answer:time"_s, CommandSource::answer, title, time->input, CommandIcon::symbol(u"globe"_s),
                CommandPayload::make(CommandPayload::Kind::answer, time->copyText), u"Time zone"_s));
        }
    }
    if (auto url = webAddress(query))
        out.push_back(
            candidate(u"answer:url"_s, CommandSource::answer, u"Open "_s + url->host(QUrl::FullyEncoded),
                      url->toString(QUrl::FullyEncoded), CommandIcon::symbol(u"safari"_s),
                      CommandPayload::make(CommandPayload::Kind::url, url->toString(QUrl::FullyEncoded)),
                      u"Website"_s));
    return out;
}

CommandCandidate CommandBarController::webSearch(const QString& query) const {
    const QString engine = CommandSearchEngines::title(m_context.prefs.searchEngine());
    return candidate(u"web:search"_s, CommandSource::web,
                     u"Search "_s + engine + u" for \u201c"_s + query + u"\u201d"_s, u"Opens your browser"_s,
                     CommandIcon::symbol(u"magnifyingglass"_s),
                     CommandPayload::make(CommandPayload::Kind::web, query), u"Web"_s);
}

std::optional<QUrl> CommandBarController::webAddress(const QString& raw) {
    const QString text = CommandRanker::trimmedQuery(raw);
    if (text.isEmpty() || text.contains(u' ') || !text.contains(u'.')) return std::nullopt;
    // Our recogniser of what a link detector would take: an http(s) link, or a bare host
    // name with an optional port and path, covering the whole text.
    static const QRegularExpression link(
        u"^(?:(https?)://[^\\s/"
        u"?#]+(?::\\d+)?|(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?\\.)+[A-Za-z]{2,63}(?::\\d{1,5})?)"
        u"(?:[/?#][^\\s]*)?$"_s,
        QRegularExpression::CaseInsensitiveOption);
    if (!link.match(text).hasMatch()) return std::nullopt;
    const QString lower = text.toLower();
    const bool explicitScheme = lower.startsWith(u"http://"_s) || lower.startsWith(u"https://"_s);
    const QUrl url(explicitScheme ? text : u"https://"_s + text, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") return std::nullopt;
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty()) return std::nullopt;
    if (explicitScheme || host.startsWith(u"www."_s)) return url;
    static const QSet<QString> endings = {
        u"com"_s, u"org"_s,  u"net"_s, u"io"_s,  u"dev"_s,  u"app"_s,  u"co"_s, u"ai"_s, u"edu"_s, u"gov"_s,
        u"me"_s,  u"info"_s, u"biz"_s, u"xyz"_s, u"tech"_s, u"site"_s, u"uk"_s, u"de"_s, u"fr"_s,  u"in"_s,
        u"us"_s,  u"ca"_s,   u"au"_s,  u"jp"_s,  u"cn"_s,   u"nl"_s,   u"es"_s, u"it"_s, u"se"_s,  u"ch"_s,
        u"no"_s,  u"fi"_s,   u"dk"_s,  u"be"_s,  u"at"_s,   u"pl"_s,   u"br"_s, u"mx"_s, u"nz"_s,  u"ie"_s,
        u"sg"_s,  u"kr"_s,   u"tv"_s,  u"fm"_s,  u"gg"_s,   u"so"_s,   u"to"_s, u"ly"_s, u"is"_s};
    const QStringList labels = host.split(u'.', Qt::SkipEmptyParts);
    if (!labels.isEmpty() && endings.contains(labels.last())) return url;
    return std::nullopt;
}

std::vector<CommandCandidate> CommandBarController::selectionActions(
    const CommandSelection& selection) const {
    std::vector<CommandCandidate> out;
    auto action = [&](QString id, QString title, std::optional<QString> subtitle, QString symbol,
                      CommandPayload payload) {
        out.push_back(candidate(std::move(id), CommandSource::answer, std::move(title), std::move(subtitle),
                                CommandIcon::symbol(std::move(symbol)), std::move(payload), u"Selection"_s));
    };
    const QString oneLine = CommandRanker::trimmedQuery(lines(selection.text).join(u' '));
    const QString query = firstCharacters(oneLine, 200);
    action(u"selection:search"_s, u"Search for \u201c"_s + selection.preview + u"\u201d"_s, std::nullopt,
           u"magnifyingglass"_s, CommandPayload::make(CommandPayload::Kind::setQuery, query));
    action(u"selection:copy"_s, u"Copy"_s, std::nullopt, u"doc.on.doc"_s,
           CommandPayload::make(CommandPayload::Kind::answer, selection.text));
    const std::optional<QString> cleaned = URLCleaner::clean(oneLine);
    if (cleaned && !cleaned->isEmpty() && *cleaned != oneLine)
        action(u"selection:clean"_s, u"Copy clean link"_s, u"Tracking removed"_s, u"link"_s,
               CommandPayload::make(CommandPayload::Kind::answer, *cleaned));
    if (selection.isEditable && graphemeCount(selection.text) <= 5000) {
        const QLocale locale;
        const QString upper = locale.toUpper(selection.text), lower = locale.toLower(selection.text);
        QString titled = lower;
        bool start = true;
        for (qsizetype i = 0; i < titled.size(); ++i) {
            if (titled[i].isLetter() && start) titled[i] = titled[i].toUpper();
            start = !titled[i].isLetterOrNumber();
        }
        if (upper != selection.text)
            action(u"selection:upper"_s, u"Make UPPERCASE"_s, std::nullopt, u"textformat.size.larger"_s,
                   CommandPayload::make(CommandPayload::Kind::typeText, upper));
        if (lower != selection.text)
            action(u"selection:lower"_s, u"Make lowercase"_s, std::nullopt, u"textformat.size.smaller"_s,
                   CommandPayload::make(CommandPayload::Kind::typeText, lower));
        if (titled != selection.text)
            action(u"selection:title"_s, u"Make Title Case"_s, std::nullopt, u"textformat"_s,
                   CommandPayload::make(CommandPayload::Kind::typeText, titled));
    }
    if (m_context.prefs.isOn(CommandSource::web))
        action(u"selection:web"_s, u"Search "_s + CommandSearchEngines::title(m_context.prefs.searchEngine()),
               std::nullopt, u"globe"_s, CommandPayload::make(CommandPayload::Kind::web, query));
    const int words = selection.wordCount, characters = graphemeCount(selection.text);
    action(u"selection:count"_s,
           QString::number(words) + (words == 1 ? u" word"_s : u" words"_s) + u" · "_s +
               QString::number(characters) + (characters == 1 ? u" character"_s : u" characters"_s),
           u"Return copies the word count"_s, u"number"_s,
           CommandPayload::make(CommandPayload::Kind::answer, QString::number(words)));
    return out;
}

void CommandBarController::run(const CommandResult& result, bool alternate) {
    const CommandPayload& payload = result.candidate.payload;
    if (payload.kind == CommandPayload::Kind::setQuery) {
        model.setScope(CommandScope::all);
        model.setQuery(payload.text);
        if (m_view) m_view->searchField()->setFocus();
        return;
    }
    if (result.candidate.learns) {
        // The learning key is the text the ranker looks habits up with (no leading ":").
        m_context.learning.book.record(result.candidate.id, searchText(), QDateTime::currentDateTimeUtc());
        m_context.learning.scheduleSave();
    }
    std::optional<CommandWindow> window;
    if (payload.kind == CommandPayload::Kind::window) window = windows.window(payload.text);
    close();
    const int delay = payload.kind == CommandPayload::Kind::tool ? 180 : 60;
    QPointer<CommandBarController> self = this;
    QTimer::singleShot(delay, this, [self, payload, alternate, window] {
        if (!self) return;
        if (self->performHook)
            self->performHook(payload, alternate);
        else
            self->perform(payload, alternate, window);
    });
}

std::optional<QString> CommandBarController::paneEntry(const QString& id) const {
    for (const CommandSettingsPane& pane : apps.panes)
        if (pane.id == id) return pane.path;
    return std::nullopt;
}

void CommandBarController::perform(const CommandPayload& payload, bool alternate,
                                   const std::optional<CommandWindow>& window) {
    using K = CommandPayload::Kind;
    const auto workspace = Platform::services().workspace;
    switch (payload.kind) {
        case K::app:
            if (alternate)
                reveal(payload.text);
            else
                CommandActivation::open(payload.text);
            return;
        case K::settingsPane:
            if (auto path = paneEntry(payload.text)) CommandActivation::open(*path);
            return;
        case K::window:
            if (window)
                CommandWindowIndex::raise(*window);
            else
                HUD::show(u"Window closed"_s, u"macwindow"_s);
            return;
        case K::file: {
            const QFileInfo info(payload.text);
            if (!info.exists()) {
                HUD::show(u"File not found"_s, u"questionmark.folder"_s,
                          u"It may have been moved or deleted"_s);
                return;
            }
            const bool entry = info.suffix() == u"desktop";
            if (entry && isTrustedApplicationEntry(payload.text) && !alternate) {
                CommandActivation::open(payload.text);
                return;
            }
            // Programs and launcher entries found by name are shown, never started.
            if (alternate || entry || (info.isFile() && info.isExecutable())) {
                reveal(payload.text);
                return;
            }
            if (workspace) workspace->openURL(QUrl::fromLocalFile(payload.text));
            return;
        }
        case K::clip:
            if (m_context.clipboard)
                if (auto item = m_context.clipboard->item(payload.uuid))
                    m_context.clipboard->use(*item, !alternate);
            return;
        case K::snippet:
            if (!m_context.snippets) return;
            for (const TextSnippet& s : m_context.snippets->snippets())
                if (s.id == payload.uuid) {
                    const SnippetVariables::Expansion expansion = Snippets::expansion(s.text);
                    if (alternate)
                        copyAnswer(expansion.text, u"Copied"_s, u"doc.on.doc"_s, std::nullopt);
                    else
                        SnippetTyper::deliver(Paster::lastTarget(), expansion);
                    return;
                }
            return;
        case K::menu:
            // The menus may have changed since the bar read them.
            if (const auto item = menus.item(payload.text))
                CommandMenuIndex::press(*item);
            else
                HUD::show(u"Menu changed"_s, u"filemenu.and.selection"_s);
            return;
        case K::tool: CommandToolCatalog::run(payload.text); return;
        case K::answer:
            if (alternate)
                CommandTyping::insert(payload.text);
            else
                copyAnswer(payload.text, u"Copied"_s, u"doc.on.doc"_s, firstCharacters(payload.text, 60));
            return;
        case K::emoji:
            if (alternate)
                copyAnswer(payload.text, u"Copied "_s + payload.text, u"face.smiling"_s, std::nullopt);
            else
                CommandTyping::insert(payload.text);
            return;
        case K::script:
            for (const CommandScript& s : m_context.prefs.scripts())
                if (s.id == payload.uuid) {
                    CommandScriptRunner::run(s);
                    return;
                }
            return;
        case K::web:
            if (auto url = CommandSearchEngines::url(m_context.prefs.searchEngine(), payload.text))
                if (workspace) workspace->openOutsideURL(*url);
            return;
        case K::url:
            if (workspace) workspace->openOutsideURL(QUrl(payload.text, QUrl::StrictMode));
            return;
        case K::typeText: CommandTyping::insert(payload.text); return;
        case K::setQuery: return;
        case K::requestAccessibility:
            if (const auto& ax = Platform::services().accessibility) ax->isProcessTrustedWithPrompt(true);
            return;
    }
}

bool CommandBarController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::InputMethod) {
        m_composing = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
        return false;
    }
    if (event->type() == QEvent::ShortcutOverride && m_isOpen) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & Qt::ControlModifier) event->accept();
        return false;
    }
    if (event->type() == QEvent::KeyRelease || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Control) model.setShowsNumbers(event->type() == QEvent::KeyPress);
    }
    if (event->type() != QEvent::KeyPress) return false;
    return handleKey(static_cast<QKeyEvent*>(event));
}

bool CommandBarController::handleKey(QKeyEvent* event) {
    if (!m_panel || !m_isOpen || m_composing) return false;
    // The Command key of the keyboard launcher is Control here.
    const bool command = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    QLineEdit* field = m_view->searchField();
    auto toField = [&] {
        m_browsing = false;
        if (!field->hasFocus()) field->setFocus();
        return false;
    };
    switch (event->key()) {
        case Qt::Key_Backtab: model.cycleScope(-1); return true;
        case Qt::Key_Tab: model.cycleScope(shift ? -1 : +1); return true;
        case Qt::Key_Escape: close(); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (auto s = model.selected()) run(*s, command);
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right:
            if (!command && model.query().isEmpty()) {
                model.cycleScope(event->key() == Qt::Key_Left ? -1 : +1);
                return true;
            }
            break;
        case Qt::Key_Down:
            model.move(+1);
            m_browsing = true;
            return true;
        case Qt::Key_Up:
            model.move(-1);
            m_browsing = true;
            return true;
        default: break;
    }
    if (command) {
        const int k = event->key();
        if (k >= Qt::Key_1 && k <= Qt::Key_9) {
            const int n = k - Qt::Key_0;
            if (n <= int(model.rows().size())) run(model.rows()[size_t(n - 1)], false);
            return true;
        }
        switch (k) {
            case Qt::Key_Comma:
                close();
                if (openSettings) openSettings();
                return true;
            case Qt::Key_N:
                model.move(+1);
                m_browsing = true;
                return true;
            case Qt::Key_P:
                model.move(-1);
                m_browsing = true;
                return true;
            case Qt::Key_Q:
            case Qt::Key_W:
            case Qt::Key_M:
            case Qt::Key_H: return true;
            default: return toField();
        }
    }
    return toField();
}

}  // namespace quillmar
