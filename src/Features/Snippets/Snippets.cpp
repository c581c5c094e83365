#include "Features/Snippets/Snippets.h"

#include "Core/DefaultsRules.h"
#include "Core/DeliveryGate.h"
#include "Core/EventTap.h"
#include "Features/Snippets/SnippetTyper.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

namespace quillmar {
namespace {

namespace ET = Platform::EventType;

/// Keys that move the caret or leave the field: what was typed before no longer ends at the caret.
constexpr uint16_t kResetKeys[] = {36, 76, 48, 53, 123, 124, 126, 125, 115, 119, 116, 121, 117};

QList<TextSnippet> seeds() {
    TextSnippet date;
    date.trigger = QStringLiteral(";date");
    date.text = QStringLiteral("{date}");
    date.name = QStringLiteral("Today's date");
    TextSnippet shrug;
    shrug.trigger = QStringLiteral(";shrug");
    shrug.text = QStringLiteral("¯\\_(ツ)_/¯");
    shrug.name = QStringLiteral("Shrug");
    return {date, shrug};
}

}  // namespace

Snippets::Snippets(QObject* parent) : Snippets(DefaultsStore::standard(), parent) {}

Snippets::Snippets(DefaultsStore& store, QObject* parent) : QObject(parent), m_store(store) {
    load();
    secureInput = [] {
        const auto& accessibility = Platform::services().accessibility;
        return accessibility && accessibility->focusedFieldIsSecure();
    };
}

namespace {
// The library and its groups are known on a fresh home too; a restored backup's must read whole.
QString snippetsMisfit(const QVariant& value) {
    if (value.typeId() != QMetaType::QByteArray) return QStringLiteral("wrong type");
    return TextSnippet::listFromJson(value.toByteArray()) ? QString() : QStringLiteral("damaged snippets");
}
[[maybe_unused]] const bool s_snippetsDeclared =
    DefaultsStore::declare(Snippets::key, &snippetsMisfit) &&
    DefaultsStore::declare(Snippets::groupsKey, DefaultsRules::textList()) &&
    DefaultsStore::declare(Snippets::excludedAppsKey, DefaultsRules::textList());
}  // namespace

void Snippets::load() {
    const std::optional<QByteArray> data = m_store.data(key);
    if (!data && m_store.contains(key)) {
        // A value of another type is a damaged library, not a missing one: it is kept
        // aside and the user told, and never saved over.
        m_loadDamaged = true;
        m_snippets = seeds();
        m_store.setAside(key, key + QStringLiteral(".unreadable"), QStringLiteral("snippets"),
                         QStringLiteral("your snippets in it are damaged"),
                         QStringLiteral("Your snippets are back to the starter snippets."));
    } else if (!data) {
        m_snippets = seeds();
    } else if (auto list = TextSnippet::listFromJson(*data)) {
        m_snippets = std::move(*list);
    } else {
        // Keep every record that still reads, and the bytes themselves, so that the
        // next save cannot destroy what could not be read.
        m_loadDamaged = true;
        if (const auto json = parseJson(*data); json && json->is_array())
            for (const Json& element : *json)
                if (auto snippet = TextSnippet::fromJson(element)) m_snippets.append(std::move(*snippet));
        const bool none = m_snippets.isEmpty();
        if (none) m_snippets = seeds();
        m_store.setAside(key, key + QStringLiteral(".unreadable"), QStringLiteral("snippets"),
                         QStringLiteral("your snippets in it are damaged"),
                         none ? QStringLiteral("Your snippets are back to the starter snippets.")
                              : QStringLiteral("Snippets that couldn't be read are left out."));
    }
    m_groups = m_store.stringArray(groupsKey).value_or(QStringList());
    for (const TextSnippet& s : m_snippets)
        if (!s.group.isEmpty() && !m_groups.contains(s.group)) m_groups.append(s.group);
}

void Snippets::save() { m_store.set(key, TextSnippet::listToJson(m_snippets)); }

void Snippets::setSnippets(QList<TextSnippet> snippets) {
    m_snippets = std::move(snippets);
    save();
    Q_EMIT snippetsChanged();
}

void Snippets::setGroups(QStringList groups) {
    m_groups = std::move(groups);
    m_store.set(groupsKey, m_groups);
    Q_EMIT groupsChanged();
}

QList<Snippets::Section> Snippets::sections() const {
    QList<Section> out;
    Section loose;
    for (const TextSnippet& s : m_snippets)
        if (s.group.isEmpty() || !m_groups.contains(s.group)) loose.snippets.append(s);
    if (!loose.snippets.isEmpty()) out.append(loose);
    for (const QString& g : m_groups) {
        Section section{g, {}};
        for (const TextSnippet& s : m_snippets)
            if (s.group == g) section.snippets.append(s);
        out.append(section);
    }
    return out;
}

QList<TextSnippet> Snippets::search(const QString& query) const {
    const QStringList words =
        query.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QList<TextSnippet> out;
    for (const TextSnippet& s : m_snippets) {
        const QString haystack = (s.trigger + u'\n' + s.displayName() + u'\n' + s.text).toLower();
        if (std::all_of(words.begin(), words.end(), [&](const QString& w) { return haystack.contains(w); }))
            out.append(s);
    }
    return out;
}

void Snippets::add(const TextSnippet& snippet) {
    QList<TextSnippet> list = m_snippets;
    list.append(snippet);
    setSnippets(std::move(list));
    if (!snippet.group.isEmpty() && !m_groups.contains(snippet.group))
        setGroups(m_groups + QStringList{snippet.group});
}

void Snippets::update(const TextSnippet& snippet) {
    // The place is an index, not an iterator: copying the list below shares its buffer,
    // and the next non-const access of either list moves to a buffer of its own.
    const auto it = std::find_if(m_snippets.cbegin(), m_snippets.cend(),
                                 [&](const TextSnippet& s) { return s.id == snippet.id; });
    if (it == m_snippets.cend()) {
        add(snippet);
        return;
    }
    const qsizetype index = it - m_snippets.cbegin();
    QList<TextSnippet> list = m_snippets;
    list[index] = snippet;
    setSnippets(std::move(list));
    if (!snippet.group.isEmpty() && !m_groups.contains(snippet.group))
        setGroups(m_groups + QStringList{snippet.group});
}

void Snippets::remove(const QUuid& id) {
    QList<TextSnippet> list = m_snippets;
    list.removeIf([&](const TextSnippet& s) { return s.id == id; });
    setSnippets(std::move(list));
}

void Snippets::duplicate(const TextSnippet& snippet) {
    TextSnippet copy = snippet;
    copy.id = QUuid::createUuid();
    copy.trigger = uniqueTrigger(snippet.trigger);
    QList<TextSnippet> list = m_snippets;
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const TextSnippet& s) { return s.id == snippet.id; });
    if (it == list.end())
        list.append(copy);
    else
        list.insert(it - list.begin() + 1, copy);
    setSnippets(std::move(list));
}

QString Snippets::uniqueTrigger(const QString& base) const {
    QSet<QString> taken;
    for (const TextSnippet& s : m_snippets) taken.insert(s.trigger);
    if (!taken.contains(base)) return base;
    for (int n = 2;; ++n)
        if (const QString candidate = base + QString::number(n); !taken.contains(candidate)) return candidate;
}

void Snippets::addGroup(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || m_groups.contains(trimmed)) return;
    setGroups(m_groups + QStringList{trimmed});
}

void Snippets::renameGroup(const QString& from, const QString& to) {
    const QString name = to.trimmed();
    if (name.isEmpty() || name == from) return;
    QList<TextSnippet> list = m_snippets;
    for (TextSnippet& s : list)
        if (s.group == from) s.group = name;
    setSnippets(std::move(list));
    const qsizetype at = m_groups.indexOf(from);
    if (at < 0) return;
    QStringList groups = m_groups;
    if (groups.contains(name))
        groups.removeAt(at);
    else
        groups[at] = name;
    setGroups(std::move(groups));
}

void Snippets::deleteGroup(const QString& name) {
    QList<TextSnippet> list = m_snippets;
    for (TextSnippet& s : list)
        if (s.group == name) s.group.clear();
    setSnippets(std::move(list));
    QStringList groups = m_groups;
    groups.removeAll(name);
    setGroups(std::move(groups));
}

void Snippets::moveGroup(const QString& name, int offset) {
    const qsizetype i = m_groups.indexOf(name);
    if (i < 0) return;
    const qsizetype target = std::clamp<qsizetype>(i + offset, 0, m_groups.size() - 1);
    if (target == i) return;
    QStringList groups = m_groups;
    groups.move(i, target);
    setGroups(std::move(groups));
}

SnippetLibrary::MergeResult Snippets::merge(const SnippetLibraryFile& file, bool replaceConflicts) {
    SnippetLibrary::MergeResult result = SnippetLibrary::merge(m_snippets, m_groups, file, replaceConflicts);
    setSnippets(result.snippets);
    setGroups(result.groups);
    return result;
}

QStringList Snippets::excludedApps() const {
    return m_store.stringArray(excludedAppsKey).value_or(QStringList());
}

void Snippets::setExcludedApps(const QStringList& bundleIDs) { m_store.set(excludedAppsKey, bundleIDs); }

bool Snippets::typedTriggersExpand() {
    // The same trust the key tap listens with.
    const auto& accessibility = Platform::services().accessibility;
    return accessibility && accessibility->isProcessTrusted();
}

SnippetVariables::Expansion Snippets::expansion(const QString& text) {
    return SnippetVariables::expand(text, QDateTime::currentDateTime(), QLocale(),
                                    QTimeZone::systemTimeZone(), []() -> std::optional<QString> {
                                        const auto& pasteboard = Platform::services().pasteboard;
                                        return pasteboard ? pasteboard->string() : std::nullopt;
                                    });
}

// ---- The expansion service ----------------------------------------------------

void Snippets::setEnabled(bool on) {
    if (on == m_enabled) return;
    m_enabled = on;
    const auto& workspace = Platform::services().workspace;
    if (on) {
        // Password fields are known from the focus changes seen from now on.
        if (const auto& accessibility = Platform::services().accessibility) accessibility->watchFocus();
        installTap();
        if (workspace)
            connect(workspace.get(), &Platform::Workspace::didActivateApplication, this,
                    &Snippets::clearBuffer, Qt::UniqueConnection);
    } else {
        EventTap::shared().unregister(QStringLiteral("snippets"));
        EventTap::shared().recomputeTaps();
        if (workspace) disconnect(workspace.get(), nullptr, this, nullptr);
        m_buffer.clear();
    }
}

void Snippets::setSessionActive(bool active) {
    if (active == m_sessionActive) return;
    m_sessionActive = active;
    if (active) {
        installTap();
    } else {
        EventTap::shared().unregister(QStringLiteral("snippets"));
        EventTap::shared().recomputeTaps();
    }
}

void Snippets::installTap() {
    if (!m_enabled || !m_sessionActive) return;
    QPointer<Snippets> self(this);
    EventTap::shared().observe(QStringLiteral("snippets"),
                               {ET::keyDown, ET::leftMouseDown, ET::rightMouseDown, ET::otherMouseDown},
                               [self](uint32_t type, const Platform::EventRef& event) {
                                   if (self) self->handle(type, event);
                               });
    EventTap::shared().recomputeTaps();
}

std::optional<QString> Snippets::characters(const Platform::EventRef& event) {
    const QString text = event->characters.left(8);
    if (text.isEmpty()) return std::nullopt;
    for (QChar c : text)
        if (c.category() == QChar::Other_Control) return std::nullopt;
    return text;
}

void Snippets::handle(uint32_t type, const Platform::EventRef& event) {
    if (!event) return;
    // Keys are read apart from the desktop's notices: a window that came forward before this
    // key is taken in first, so that its late notice cannot drop what was typed in it since.
    if (const auto& workspace = Platform::services().workspace) workspace->catchUp();
    if (type == ET::leftMouseDown || type == ET::rightMouseDown || type == ET::otherMouseDown) {
        m_buffer.clear();  // this desktop has no on-screen keyboard that types through clicks here
        if (m_typeAhead && m_typeAhead->open) m_typeAhead->clicked = true;
        return;
    }
    if (type != ET::keyDown) return;
    if (m_typeAhead && m_typeAhead->open) m_typeAhead->keys.push_back(event);
    if (event->flags & (Platform::EventFlags::control | Platform::EventFlags::command)) {
        m_buffer.clear();
        return;
    }
    if (std::find(std::begin(kResetKeys), std::end(kResetKeys), event->keyCode) != std::end(kResetKeys)) {
        m_buffer.clear();
        return;
    }
    if (event->keyCode == SnippetTyper::kDelete) {
        if (!m_buffer.isEmpty()) {
            // One character: a surrogate pair goes whole.
            const qsizetype cut = m_buffer.size() >= 2 && m_buffer.back().isLowSurrogate() ? 2 : 1;
            m_buffer.chop(cut);
        }
        return;
    }
    const auto typed = characters(event);
    if (!typed) return;
    m_buffer += *typed;
    if (m_buffer.size() > kBufferLimit) m_buffer = m_buffer.right(kBufferLimit);
    const auto matched = SnippetMatcher::match(m_buffer, m_snippets);
    if (!matched) return;
    m_buffer.clear();
    if (m_typeAhead) m_typeAhead->open = false;
    m_typeAhead = std::make_shared<TypeAhead>();
    // What is typed from now on waits until the expansion is in, then follows it.
    if (const auto& keyboard = Platform::services().keyboardHold) m_typeAhead->hold = keyboard->hold();
    QPointer<Snippets> self(this);
    const TextSnippet snippet = *matched;
    // From the trigger's last key on, the expansion is on its way: a hot key pressed now
    // waits for it rather than taking the keyboard from the window the user typed in.
    QMetaObject::invokeMethod(
        this,
        [self, snippet, pass = DeliveryGate::enter()]() mutable {
            if (self) self->expand(snippet);
            pass.reset();
        },
        Qt::QueuedConnection);
}

void Snippets::expand(const TextSnippet& snippet) {
    const bool secure = secureInput && secureInput();
    QString bundle;
    if (frontmostBundleID) {
        bundle = frontmostBundleID();
    } else if (const auto& workspace = Platform::services().workspace) {
        if (const Platform::AppRef app = workspace->frontmostApplication()) bundle = app->bundleIdentifier();
    }
    const std::shared_ptr<TypeAhead> ahead = m_typeAhead;
    if (secure || SnippetTyper::quillmarHasKeyFocus() ||
        (!bundle.isEmpty() && excludedApps().contains(bundle))) {
        if (ahead) {
            ahead->open = false;
            if (ahead->hold) ahead->hold->release();
        }
        Q_EMIT expanded(snippet.trigger, false);
        return;
    }
    const SnippetVariables::Expansion text = expansion(snippet.text);
    const int erasures =
        SnippetMatcher::characterCount(snippet.trigger) + (snippet.expandsImmediately ? 0 : 1);
    const auto& workspace = Platform::services().workspace;
    // The trigger goes only once the text is sure to follow.
    QPointer<Snippets> self(this);
    SnippetTyper::deliver(
        workspace ? workspace->frontmostApplication() : nullptr, text, erasures,
        snippet.expandsImmediately ? QString() : QStringLiteral(" "),
        [self, trigger = snippet.trigger](bool delivered) {
            if (self) Q_EMIT self->expanded(trigger, delivered);
        },
        [ahead]() -> std::optional<Paster::TypeAhead> {
            if (!ahead) return Paster::TypeAhead{};
            ahead->open = false;
            return typedAhead(*ahead, ahead->hold ? ahead->hold->heldPresses()
                                                  : std::vector<Platform::KeyboardHold::HeldPress>{});
        },
        ahead ? ahead->hold : nullptr);
}

std::optional<Paster::TypeAhead> Snippets::typedAhead(const TypeAhead& ahead,
                                                      std::vector<Platform::KeyboardHold::HeldPress> held) {
    if (ahead.clicked) return std::nullopt;
    QString text;
    for (const Platform::EventRef& event : ahead.keys) {
        // Kept by the hold: typed again after the expansion, not erased before it. Keys typed
        // quickly share a millisecond: the time alone would take one key for another.
        const auto kept = [&event](const Platform::KeyboardHold::HeldPress& press) {
            return press.time == event->timestamp &&
                   (press.nativeCode == event->nativeCode || !press.nativeCode || !event->nativeCode);
        };
        if (auto it = std::find_if(held.begin(), held.end(), kept); it != held.end()) {
            held.erase(it);
            continue;
        }
        // Typed on while the expansion waits for its window: it goes after the expansion. Keys
        // that move the caret or a shortcut in the middle leave nothing sure to erase.
        if (std::find(std::begin(kResetKeys), std::end(kResetKeys), event->keyCode) != std::end(kResetKeys))
            return std::nullopt;
        // A chord is a shortcut (a hot key of ours among them), not text.
        if (event->flags &
            (Platform::EventFlags::control | Platform::EventFlags::command | Platform::EventFlags::option))
            continue;
        if (event->keyCode == SnippetTyper::kDelete) {
            if (text.isEmpty()) return std::nullopt;  // into the trigger itself
            text.chop(text.size() >= 2 && text.back().isLowSurrogate() ? 2 : 1);
            continue;
        }
        if (const auto typed = characters(event)) text += *typed;
    }
    return Paster::TypeAhead{text, SnippetMatcher::characterCount(text)};
}

}  // namespace quillmar
