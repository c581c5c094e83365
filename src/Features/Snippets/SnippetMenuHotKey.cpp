#include "Features/Snippets/SnippetMenuHotKey.h"

#include "Core/FeatureStore.h"
#include "Core/HotKeyCenter.h"
#include "Core/ShortcutStore.h"
#include "Design/ShortcutRecorder.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Files/FilesPreferences.h"

#include <QPointer>
#include <QVBoxLayout>

namespace quillmar {

SnippetMenuHotKey::~SnippetMenuHotKey() { attach({}); }

SnippetMenuHotKey& SnippetMenuHotKey::shared() {
    static SnippetMenuHotKey* hotKey = new SnippetMenuHotKey;
    return *hotKey;
}

void SnippetMenuHotKey::attach(Setup setup) {
    unregister();
    if (m_setup.hotKeys && m_handlerToken) m_setup.hotKeys->removePressHandler(m_handlerToken);
    m_handlerToken = 0;
    m_setup = std::move(setup);
}

void SnippetMenuHotKey::unregister() {
    if (m_ref && m_setup.hotKeys) m_setup.hotKeys->unregisterHotKey(*m_ref);
    m_ref.reset();
}

std::optional<ShortcutAction> SnippetMenuHotKey::conflict(const Shortcut& shortcut) const {
    if (!m_setup.shortcuts) return std::nullopt;
    return m_setup.shortcuts->conflict(shortcut);
}

QString SnippetMenuHotKey::unavailableReason() const {
    if (!m_setup.hotKeys || m_setup.hotKeys->isAvailable()) return {};
    const QString reason = m_setup.hotKeys->unavailableReason();
    return reason.isEmpty() ? QStringLiteral("This desktop gives apps no global shortcuts.") : reason;
}

void SnippetMenuHotKey::applyForFeature() {
    apply(m_setup.features && m_setup.features->isEnabled(FeatureID::snippets));
}

void SnippetMenuHotKey::apply(bool enabled) {
    unregister();
    if (!enabled || !m_setup.hotKeys || !m_setup.preferences) return;
    const std::optional<Shortcut> shortcut = m_setup.preferences->snippetMenuShortcut();
    if (!shortcut) return;
    // A global action with the same combination keeps it; the recorder shows the conflict.
    if (conflict(*shortcut)) return;
    if (!m_handlerToken)
        m_handlerToken =
            m_setup.hotKeys->installPressHandler([this](Platform::HotKeyID id) { return pressed(id); });
    // Refused (another program holds it, or no hot keys here): nothing is said, as for any hot key.
    m_ref = m_setup.hotKeys->registerHotKey(shortcut->keyCode, shortcut->modifiers, {kSignature, kID});
}

bool SnippetMenuHotKey::pressed(Platform::HotKeyID id) {
    if (id.signature != kSignature) return false;
    const bool recording = m_suspended || (m_setup.center && m_setup.center->isSuspended());
    if (recording || !m_setup.toggle) return true;
    // The menu takes the keyboard: a paste or a trigger's text still on its way lands first.
    QPointer<SnippetMenuHotKey> self(this);
    HotKeyCenter::whenDelivered([self] {
        if (self && self->m_setup.toggle) self->m_setup.toggle();
    });
    return true;
}

SnippetShortcutRecorder::SnippetShortcutRecorder(SnippetMenuHotKey& hotKey, QWidget* parent)
    : QWidget(parent), m_hotKey(hotKey) {
    setObjectName(QStringLiteral("snippetShortcutRecorder"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    QPointer<SnippetShortcutRecorder> self = this;
    ShortcutBindingAccess access;
    access.get = [self](ShortcutAction) -> std::optional<Shortcut> {
        if (!self || !self->m_hotKey.preferences()) return std::nullopt;
        return self->m_hotKey.preferences()->snippetMenuShortcut();
    };
    access.set = [self](ShortcutAction, const std::optional<Shortcut>& shortcut) {
        if (!self || !self->m_hotKey.preferences()) return;
        self->m_hotKey.preferences()->setSnippetMenuShortcut(shortcut);
        self->updateConflict();
        self->m_hotKey.applyForFeature();
    };
    access.resetValue = [] {
        return std::optional<Shortcut>(FilesPreferences::defaultSnippetMenuShortcut());
    };
    // The action is only the recorder's label for the access above; the picker has none of its own.
    m_recorder = new ShortcutRecorder(ShortcutAction::clipboardPicker, std::move(access), this);
    m_recorder->setObjectName(QStringLiteral("snippetShortcutField"));
    v->addWidget(m_recorder, 0, Qt::AlignRight);
    m_conflict = new TextLabel(QString(), Theme::rowSubtitle(), TextStyle::custom);
    m_conflict->setObjectName(QStringLiteral("snippetShortcutConflict"));
    m_conflict->setColor(Theme::orange());
    v->addWidget(m_conflict, 0, Qt::AlignRight);
    // A stored combination that no key can press is not shown as set; it stays stored.
    m_unavailable = new TextLabel(QStringLiteral("Not available"), Theme::rowTitle(), TextStyle::secondary);
    m_unavailable->setObjectName(QStringLiteral("snippetShortcutUnavailable"));
    m_unavailable->setToolTip(m_hotKey.unavailableReason());
    v->addWidget(m_unavailable, 0, Qt::AlignRight);
    const bool unavailable = !m_hotKey.unavailableReason().isEmpty();
    m_recorder->setVisible(!unavailable);
    m_unavailable->setVisible(unavailable);
    connect(m_recorder, &ShortcutRecorder::recordingChanged, this, [this](bool recording) {
        m_hotKey.setSuspended(recording);
        if (recording)
            m_hotKey.unregister();
        else
            m_hotKey.applyForFeature();
    });
    updateConflict();
}

QString SnippetShortcutRecorder::unavailableText() const {
    return m_unavailable->isVisibleTo(this) ? m_unavailable->text() : QString();
}

QString SnippetShortcutRecorder::conflictText() const {
    return m_conflict->isVisibleTo(this) ? m_conflict->text() : QString();
}

void SnippetShortcutRecorder::updateConflict() {
    const std::optional<Shortcut> stored =
        m_hotKey.preferences() ? m_hotKey.preferences()->snippetMenuShortcut() : std::nullopt;
    const std::optional<ShortcutAction> action = stored ? m_hotKey.conflict(*stored) : std::nullopt;
    m_conflict->setText(action ? QStringLiteral("Used by “") + title(*action) + QStringLiteral("”")
                               : QString());
    m_conflict->setVisible(action.has_value() && m_hotKey.unavailableReason().isEmpty());
}

}  // namespace quillmar
