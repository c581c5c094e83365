#include "Features/Clipboard/ClipboardPickerController.h"

#include "Core/FeatureStore.h"
#include "Core/Preferences.h"
#include "Core/WindowRouter.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Features/Clipboard/ClipboardTab.h"
#include "Features/Clipboard/Paster.h"
#include "Features/Snippets/SnippetMenu.h"
#include "Platform/Platform.h"
#include "Settings/SettingsEnvironment.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QVariantAnimation>

namespace quillmar {

ClipboardPickerController::ClipboardPickerController(ClipboardStore& store, FeatureStore& features)
    : m_store(store), m_features(features), m_model(ClipContext{store, features}) {
    openSettings = [] { openClipboardSettings(); };
    openSnippetSettings = [] { quillmar::openSnippetSettings(); };
    insertSnippet = [](const TextSnippet& s) {
        insertSnippetLater(s, SnippetMenuController::kInsertDelayMs);
    };
}

ClipboardPickerController::~ClipboardPickerController() { delete m_panel.data(); }

void ClipboardPickerController::makePanel() {
    const bool preview = m_store.filesPreferences().clipboardPreviewPane.get();
    m_panel = new FloatingPanel(QRect(0, 0, preview ? 800 : 520, preview ? 480 : 460));
    m_panel->setObjectName(QStringLiteral("clipboardPicker"));
    m_view = new ClipboardPickerView(
        m_model, [this](const ClipItem& item, bool paste) { choose(item, paste); },
        [this](const TextSnippet& snippet) { insert(snippet); }, m_panel);
    m_panel->setContent(m_view);
    QPointer<ClipboardPickerController> self = this;
    m_panel->onResignKey = [self] {
        if (self) self->close();
    };
    m_panel->routeKeysFrom(m_view->searchField());
    m_panel->routeKeysFrom(m_panel);
    m_panel->onKey = [this](QKeyEvent* event) { return m_monitoring && handle(event); };
    // Closed, the picker keeps no window: the next opening builds it again from the store.
    m_panel->onHidden = [self] {
        if (self && !self->m_monitoring) self->releasePanel();
    };
}

void ClipboardPickerController::releasePanel() {
    if (!m_panel) return;
    m_panel->onHidden = nullptr;
    m_panel->deleteLater();
    m_panel = nullptr;
    m_view = nullptr;
}

void ClipboardPickerController::show(Mode mode) {
    if (!m_features.isEnabled(FeatureID::clipboard)) return;
    m_model.setQuery(QString());
    m_model.setSelection(0);
    m_model.setMode(mode == Mode::snippets && m_features.isEnabled(FeatureID::snippets) ? Mode::snippets
                                                                                        : Mode::clipboard);
    if (!m_panel) makePanel();
    if (const Platform::InputTarget target = Paster::lastTarget(); !target.isEmpty())
        m_target = target;
    else
        m_target.reset();
    m_view->refresh();
    const bool preview = m_store.filesPreferences().clipboardPreviewPane.get();
    const QSize size = preview ? QSize(800, 480) : QSize(520, 460);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect visible = screen->availableGeometry();
        // Centred, lifted by 8 % of the visible height (y grows downwards here).
        const int x = visible.center().x() - size.width() / 2;
        const int y = visible.center().y() - size.height() / 2 - int(visible.height() * 0.08);
        m_panel->setGeometry(QRect(QPoint(x, y), size));
    } else {
        m_panel->resize(size);
    }
    m_panel->fadeIn(kFadeInMs);
    m_view->searchField()->setFocus();
    m_view->restPointer();
    m_monitoring = true;
}

void ClipboardPickerController::close() {
    m_monitoring = false;
    if (m_panel) m_panel->fadeOut(kFadeOutMs);
}

void ClipboardPickerController::closeForChoice() {
    m_monitoring = false;
    if (m_panel) m_panel->hideNow();
}

namespace {

/// For a paste chosen with a key: what the user types on right after it (the picker closing,
/// the target not yet in front) is kept and goes in after the clip, not ahead of it.
ClipboardStore::Hold holdForPaste(bool paste) {
    const auto& keyboard = Platform::services().keyboardHold;
    ClipboardStore::Hold hold = paste && keyboard ? keyboard->hold() : nullptr;
    // Typed quickly, the first of them are on their way to the picker, which is closing.
    if (hold) hold->keepKeysOnTheirWayToUs();
    return hold;
}

}  // namespace

void ClipboardPickerController::choose(const ClipItem& item, bool paste) {
    closeForChoice();
    m_store.use(item, paste, {}, m_target);
}

void ClipboardPickerController::insert(const TextSnippet& snippet) {
    // The keyboard goes back at once; the text follows after the delay.
    closeForChoice();
    if (insertSnippet) insertSnippet(snippet);
}

bool ClipboardPickerController::handle(QKeyEvent* event) {
    const bool command = event->modifiers() & Qt::ControlModifier;
    const bool option = event->modifiers() & Qt::AltModifier;
    const bool pasteOnSelect = m_store.preferences().clipboardPasteOnSelect.get();
    const bool snippetMode = m_model.mode() == Mode::snippets;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            if (snippetMode) {
                const auto snippet = m_model.selectedSnippet();
                if (!snippet) return true;
                if (command) {
                    close();
                    copySnippet(*snippet);
                } else {
                    insert(*snippet);
                }
                return true;
            }
            const auto selected = m_model.selectedItem();
            if (!selected) return true;
            const bool paste = !command && pasteOnSelect;
            ClipboardStore::Hold hold = holdForPaste(paste);
            closeForChoice();
            if (option)
                m_store.usePlainText(*selected, paste, std::move(hold), m_target);
            else
                m_store.use(*selected, paste, std::move(hold), m_target);
            return true;
        }
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (m_features.isEnabled(FeatureID::snippets)) m_model.toggleMode();
            return true;
        case Qt::Key_Backspace:
            if (!command) return false;
            if (auto selected = m_model.selectedItem()) {
                m_store.remove(*selected);
                m_model.clampSelection();
            }
            return true;
        case Qt::Key_Escape: close(); return true;
        case Qt::Key_Down: m_model.move(1); return true;
        case Qt::Key_Up: m_model.move(-1); return true;
        default: break;
    }
    if (!command) return false;
    const int key = event->key();
    if (key >= Qt::Key_1 && key <= Qt::Key_9) {
        const int n = key - Qt::Key_0;
        if (snippetMode) {
            const QList<TextSnippet> snippets = m_model.snippetResults();
            if (n <= snippets.size()) insert(snippets[n - 1]);
            return true;
        }
        const auto results = m_model.results();
        if (n <= int(results.size())) {
            const ClipItem item = results[size_t(n - 1)];
            ClipboardStore::Hold hold = holdForPaste(pasteOnSelect);
            closeForChoice();
            m_store.use(item, pasteOnSelect, std::move(hold), m_target);
        }
        return true;
    }
    switch (key) {
        case Qt::Key_P:
            if (auto selected = m_model.selectedItem()) m_store.togglePin(*selected);
            return true;
        case Qt::Key_Comma:
            close();
            if (snippetMode ? bool(openSnippetSettings) : bool(openSettings))
                snippetMode ? openSnippetSettings() : openSettings();
            return true;
        case Qt::Key_Q:
        case Qt::Key_W:
        case Qt::Key_M:
        case Qt::Key_H: return true;
        default: return false;
    }
}

}  // namespace quillmar
