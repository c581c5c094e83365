#include "Features/CommandBar/Sources/MenuIndex.h"

#include "Base/Shortcut.h"
#include "Base/WaitingWork.h"
#include "Features/CommandBar/Engine/FuzzyMatcher.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Events/KeyCodes.h"
#include "Platform/Platform.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace quillmar {

using namespace Qt::StringLiterals;
using Platform::UIElementRef;
using Platform::UIValue;

namespace {

constexpr double kCallSeconds = 0.35;

/// Bounds the next calls on `element` by what is left of the budget; false when too little is.
bool budget(const UIElementRef& element, const QDeadlineTimer& deadline) {
    const qint64 left = deadline.remainingTime();
    if (left <= 10) return false;
    element->setMessagingTimeout(std::min(kCallSeconds, double(left) / 1000));
    return true;
}

std::vector<UIElementRef> childrenOf(const UIElementRef& element, const QDeadlineTimer& deadline) {
    if (!budget(element, deadline)) return {};
    const auto value = element->attribute(u"AXChildren"_s);
    if (!value || !std::holds_alternative<std::vector<UIElementRef>>(*value)) return {};
    return std::get<std::vector<UIElementRef>>(*value);
}

struct Info {
    QString title;
    bool enabled = true;
    std::optional<QString> shortcut;
    bool checked = false;
};

std::optional<Info> info(const UIElementRef& element, const QDeadlineTimer& deadline) {
    if (!budget(element, deadline)) return std::nullopt;
    Info out;
    const auto title = element->attribute(u"AXTitle"_s);
    if (title && std::holds_alternative<QString>(*title))
        out.title = CommandMatcher::clean(std::get<QString>(*title));
    if (out.title.isEmpty()) return out;  // a separator: nothing more to ask
    if (const auto enabled = element->attribute(u"AXEnabled"_s);
        enabled && std::holds_alternative<bool>(*enabled))
        out.enabled = std::get<bool>(*enabled);
    const auto mark = element->attribute(u"AXMenuItemMarkChar"_s);
    out.checked = mark && std::holds_alternative<QString>(*mark) && !std::get<QString>(*mark).isEmpty();
    std::optional<QString> key;
    if (const auto c = element->attribute(u"AXMenuItemCmdChar"_s); c && std::holds_alternative<QString>(*c))
        if (!std::get<QString>(*c).isEmpty()) key = std::get<QString>(*c);
    int modifiers = 0;
    if (key)
        if (const auto m = element->attribute(u"AXMenuItemCmdModifiers"_s);
            m && std::holds_alternative<double>(*m))
            modifiers = int(std::get<double>(*m));
    out.shortcut = CommandMenuIndex::shortcutText(key, modifiers);
    return out;
}

bool full(const std::vector<CommandMenuItem>& items, const QDeadlineTimer& deadline) {
    return deadline.hasExpired() || int(items.size()) >= CommandMenuIndex::kMaxItems;
}

void walk(const UIElementRef& menu, const QStringList& path, int depth, std::vector<CommandMenuItem>& items,
          const QDeadlineTimer& deadline, int64_t pid, int hops = 0) {
    if (depth > CommandMenuIndex::kMaxDepth || hops > 2 * CommandMenuIndex::kMaxDepth + 2) return;
    for (const UIElementRef& element : childrenOf(menu, deadline)) {
        if (full(items, deadline)) return;
        const auto about = info(element, deadline);
        if (!about) continue;
        const bool opens = !childrenOf(element, deadline).empty();
        if (about->title.isEmpty()) {
            // Some toolkits hold a menu's items in a nameless menu inside the item that opens
            // it: those items belong to this menu. Separators hold nothing.
            if (opens) walk(element, path, depth, items, deadline, pid, hops + 1);
            continue;
        }
        if (opens) {
            // A submenu: its items are listed, not the item that opens it.
            walk(element, path + QStringList{about->title}, depth + 1, items, deadline, pid, hops + 1);
            continue;
        }
        if (!about->enabled) continue;
        CommandMenuItem item;
        item.key = QString::number(pid) + u'|' + (path + QStringList{about->title}).join(u"\u203A"_s) + u'|' +
                   QString::number(items.size());
        item.element = element;
        item.path = path;
        item.title = about->title;
        item.shortcut = about->shortcut;
        item.isChecked = about->checked;
        items.push_back(std::move(item));
    }
}

}  // namespace

std::optional<QString> CommandMenuIndex::shortcutText(const std::optional<QString>& key, int modifiers) {
    if (!key || key->isEmpty()) return std::nullopt;
    // The key comes as the toolkit's key name ("Return", "Page_Up", "plus", "s").
    QString text = *key;
    if (const auto sym = Platform::KeyCodes::keysymFromName(*key)) {
        const auto code = Platform::KeyCodes::fromKeysym(*sym);
        if (QString word = code ? KeyNames::forCode(*code) : QString(); !word.isEmpty())
            text = word;
        else if (const auto typed = Platform::KeyCodes::keysymCharacter(*sym))
            text = *typed;
    }
    if (text == u" ") text = KeyNames::forCode(Platform::KeyCodes::Keys::space);
    if (text.size() == 1) text = text.toUpper();
    // Written as every other shortcut is: Ctrl, Alt, Shift, Super, then the key.
    Shortcut shortcut{0, 0, text};
    if (!(modifiers & 8)) shortcut.modifiers |= ShortcutModifier::command;
    if (modifiers & 4) shortcut.modifiers |= ShortcutModifier::control;
    if (modifiers & 2) shortcut.modifiers |= ShortcutModifier::option;
    if (modifiers & 1) shortcut.modifiers |= ShortcutModifier::shift;
    return shortcut.display();
}

std::vector<CommandMenuItem> CommandMenuIndex::walkMenuBar(const UIElementRef& bar, int64_t pid,
                                                           const QDeadlineTimer& deadline) {
    std::vector<CommandMenuItem> items;
    // Desktop menu bars have no system menu at their start: every menu counts.
    for (const UIElementRef& menu : childrenOf(bar, deadline)) {
        if (full(items, deadline)) break;
        const auto about = info(menu, deadline);
        if (!about || about->title.isEmpty()) continue;
        walk(menu, {about->title}, 0, items, deadline, pid);
    }
    return items;
}

std::optional<std::vector<CommandMenuItem>> CommandMenuIndex::read(int64_t pid) {
    const auto& accessibility = Platform::services().accessibility;
    const UIElementRef bar = accessibility ? accessibility->menuBar(pid) : nullptr;
    if (!bar) return std::nullopt;
    return walkMenuBar(bar, pid, QDeadlineTimer(kBudgetMs));
}

void CommandMenuIndex::reset() {
    ++m_generation;
    items.clear();
    state = State::idle;
    app.reset();
    cachedAt.reset();
}

void CommandMenuIndex::load(const Platform::AppRef& target) {
    const auto& workspace = Platform::services().workspace;
    if (!target || target->isTerminated() ||
        (workspace && target->processIdentifier() == workspace->currentProcessIdentifier())) {
        reset();
        state = State::unavailable;
        return;
    }
    const auto& accessibility = Platform::services().accessibility;
    if (!accessibility || !accessibility->isProcessTrusted()) {
        reset();
        app = target;
        state = State::noPermission;
        return;
    }
    const int64_t pid = target->processIdentifier();
    const bool same = app && app->processIdentifier() == pid;
    if (same && state == State::ready && cachedAt &&
        cachedAt->secsTo(QDateTime::currentDateTimeUtc()) < kCacheSeconds)
        return;
    if (!same) items.clear();
    app = target;
    state = State::loading;
    const quint64 generation = ++m_generation;
    auto* watcher = new QFutureWatcher<std::optional<std::vector<CommandMenuItem>>>(this);
    QPointer<CommandMenuIndex> self = this;
    connect(watcher, &QFutureWatcherBase::finished, this, [self, watcher, generation] {
        watcher->deleteLater();
        if (!self || self->m_generation != generation) return;
        auto result = watcher->result();
        self->state = result ? State::ready : State::unavailable;
        self->items = result ? std::move(*result) : std::vector<CommandMenuItem>{};
        self->cachedAt = QDateTime::currentDateTimeUtc();
        if (self->onChange) self->onChange();
    });
    watcher->setFuture(QtConcurrent::run(&waitingWork(), [pid] { return read(pid); }));
}

std::optional<CommandMenuItem> CommandMenuIndex::item(const QString& key) const {
    for (const CommandMenuItem& i : items)
        if (i.key == key) return i;
    return std::nullopt;
}

void CommandMenuIndex::press(const CommandMenuItem& item) {
    const UIElementRef element = item.element;
    if (!element) return;
    waitingWork().start([element] {
        element->setMessagingTimeout(1.0);
        element->performAction(u"AXPress"_s);
    });
}

}  // namespace quillmar
