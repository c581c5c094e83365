#include "Features/CommandBar/Bar/CommandBarController.h"
#include "Platform/WindowOpacity.h"

#include "Core/FloatingPanel.h"
#include "Features/Clipboard/Paster.h"
#include "Features/CommandBar/Bar/CommandBarView.h"
#include "Features/CommandBar/CommandPreferences.h"
#include "Features/CommandBar/Engine/CommandRanker.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>
#include <QtConcurrent>
#include <utility>

namespace quillmar {

using namespace Qt::StringLiterals;

bool CommandBarController::accessibilityTrusted() {
    const auto& ax = Platform::services().accessibility;
    return ax && ax->isProcessTrusted();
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
    sources.selectedText = [owner]() -> std::optional<QString> {
        if (!owner || !owner->m_selection) return std::nullopt;
        return owner->m_selection->text;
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
    m_fade->setStartValue(Platform::WindowOpacity::of(m_panel));
    m_fade->setEndValue(to);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (m_panel) Platform::WindowOpacity::set(m_panel, v.toDouble());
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
    // The window first (it is released while the bar is closed), so that it starts transparent.
    m_panel->winId();
    Platform::WindowOpacity::set(m_panel, 0);
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
    m_view->searchField()->setFocus();
    fade(1.0, kFadeInMs, {});

    model.setAccessibilityGranted(accessibilityTrusted());
    std::optional<QString> frontName;
    Platform::AppRef frontApp;
    m_frontPid.reset();
    m_target = Paster::lastTarget();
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
    m_runWhenRanked.reset();
    m_runPass.reset();
    files.stop();
    ++m_generation;  // a ranking in flight is dropped
    if (!m_panel) return;
    const quint64 generation = m_dismissGeneration;
    QPointer<CommandBarController> self = this;
    fade(0.0, kFadeOutMs, [self, generation] {
        // Reopened meanwhile: the panel stays.
        if (!self || !self->m_panel || generation != self->m_dismissGeneration || self->m_isOpen) return;
        self->m_panel->hide();
        // Closed, the bar keeps its widgets for the next opening but not its window and
        // picture buffer (the display server's memory and ours), nor the rows it showed:
        // opening starts from an empty list and makes a new window at once.
        self->m_panel->releaseWindow();
        self->model.clear();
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
    ++m_steadyVersion;
    m_steady = {};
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
    const auto& disabled = m_context.prefs.disabledSources();
    auto enabledOnly = [&disabled](std::vector<CommandCandidate>& list) {
        if (!disabled.isEmpty())
            std::erase_if(list, [&](const CommandCandidate& c) { return disabled.contains(c.source); });
    };
    // The lists that stay while the user types are prepared once, not on every keystroke.
    if (!m_steady.index || m_steady.version != m_steadyVersion || m_steady.disabled != disabled) {
        std::vector<CommandCandidate> steady;
        for (const auto* list : {&m_appCandidates, &m_paneCandidates, &m_openingCandidates,
                                 &m_windowCandidates, &m_menuCandidates})
            steady.insert(steady.end(), list->begin(), list->end());
        enabledOnly(steady);
        m_steady = {std::make_shared<const CandidateIndex>(std::move(steady)), m_steadyVersion, disabled};
    }
    input.index = m_steady.index;
    if (files.query == text)
        input.candidates.insert(input.candidates.end(), m_fileCandidates.begin(), m_fileCandidates.end());
    if (scope == CommandScope::emoji)
        input.candidates.insert(input.candidates.end(), emojiCandidates().begin(), emojiCandidates().end());
    enabledOnly(input.candidates);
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
        self->m_rankedGeneration = generation;
        if (const auto alternate = std::exchange(self->m_runWhenRanked, std::nullopt)) {
            // Let go after the run has taken a pass of its own.
            const DeliveryGate::Pass pass = std::exchange(self->m_runPass, nullptr);
            if (auto selected = self->model.selected()) self->run(*selected, *alternate);
        }
    });
}

void CommandBarController::startLoads() {
    if (m_context.prefs.isOn(CommandSource::apps) || m_context.prefs.isOn(CommandSource::settings))
        apps.refreshIfNeeded();
    if (m_context.prefs.isOn(CommandSource::windows)) windows.refresh();
    // The emoji list waits for the emoji scope's first use (a query that starts with ":"
    // or the scope picked): building it asks the system's Unicode tables for thousands of
    // names, whose pages and the list itself would then stay with a bar that never shows emoji.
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

}  // namespace quillmar
