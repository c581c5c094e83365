#include "Features/Clipboard/ClipboardTab.h"

#include "Core/FeatureStore.h"
#include "Core/FloatingPanel.h"
#include "Core/HUD.h"
#include "Core/HotKeyCenter.h"
#include "Core/Preferences.h"
#include "Core/ShortcutStore.h"
#include "Core/WindowRouter.h"
#include "Design/EmptyState.h"
#include "Design/ModuleButtons.h"
#include "Design/ModuleSurface.h"
#include "Design/PressableButton.h"
#include "Design/SectionHeader.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Clipboard/ClipboardPickerController.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Features/Snippets/SnippetMenu.h"
#include "Features/Snippets/Snippets.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsSelection.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillmar {

void openClipboardSettings() {
    const SettingsEnvironment& env = SettingsEnvironment::current();
    if (env.openSettings)
        env.openSettings(SettingsSelection::module(QStringLiteral("files.clipboard")));
    else
        WindowRouter::shared().openSettings();
}

namespace {

/// The faint capsule behind the search field.
class SearchCapsule : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(Theme::capsule(rect()), Theme::primary(0.07));
    }
};

}  // namespace

ClipboardTab::ClipboardTab(Parts parts, QWidget* parent) : QWidget(parent), m_parts(std::move(parts)) {
    setObjectName(QStringLiteral("clipboardTab"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    auto* capsule = new SearchCapsule;
    capsule->setFixedHeight(30);
    auto* capsuleRow = new QHBoxLayout(capsule);
    capsuleRow->setContentsMargins(10, 0, 10, 0);
    capsuleRow->setSpacing(6);
    capsuleRow->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 12, TextStyle::secondary));
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("clipboardTabSearch"));
    m_search->setFrame(false);
    m_search->setFont(Theme::rowTitle());
    m_search->setPlaceholderText(QStringLiteral("Search clipboard"));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }")
                                .arg(Theme::label().name(QColor::HexArgb)));
    capsuleRow->addWidget(m_search, 1);
    auto* clear = new CircleIconButton(QStringLiteral("xmark.circle.fill"), QStringLiteral("Clear search"),
                                       false, 18, [this] { m_search->clear(); });
    clear->setObjectName(QStringLiteral("clipboardTabClearSearch"));
    clear->hide();
    capsuleRow->addWidget(clear);
    bar->addWidget(capsule, 1);

    m_more = new QMenu(this);
    m_more->setObjectName(QStringLiteral("clipboardTabMore"));
    auto* more = new CircleIconButton(QStringLiteral("ellipsis"), QStringLiteral("More"), false, 30);
    more->setObjectName(QStringLiteral("clipboardTabMoreButton"));
    more->setAction([this, more] { m_more->popup(more->mapToGlobal(QPoint(0, more->height()))); });
    bar->addWidget(more);
    v->addLayout(bar);
    connect(m_more, &QMenu::aboutToShow, this, [this] {
        m_more->clear();
        m_more->addAction(QStringLiteral("Open Clipboard History"), this, [this] { showPicker(); });
        if (m_parts.features.isEnabled(FeatureID::snippets))
            m_more->addAction(QStringLiteral("Insert a Snippet"), this, [this] { showSnippetMenu(); });
        m_more->addSeparator();
        m_more->addAction(QStringLiteral("Empty the System Clipboard"), this, [this] {
            m_parts.store.clearSystemClipboard();
            HUD::show(QStringLiteral("Clipboard emptied"), QStringLiteral("clipboard"));
        });
        m_more->addAction(QStringLiteral("Clear History, Keep Pinned"), this,
                          [this] { m_parts.store.clear(true); });
        m_more->addAction(QStringLiteral("Clear Everything…"), this, [this] {
            if (m_parts.closePanel) m_parts.closePanel();
            if (confirmDestructive(QStringLiteral("Clear all clipboard history?"),
                                   QStringLiteral("Pinned items are removed too. This can't be undone."),
                                   QStringLiteral("Clear All")))
                m_parts.store.clear(false);
        });
        m_more->addSeparator();
        m_more->addAction(QStringLiteral("Clipboard Settings…"), this, [this] {
            if (m_parts.closePanel) m_parts.closePanel();
            openClipboardSettings();
        });
    });

    m_chips = new QWidget;
    m_chips->setObjectName(QStringLiteral("clipboardTabChips"));
    auto* chips = new QHBoxLayout(m_chips);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    v->addWidget(m_chips);

    auto* contentHost = new QWidget;
    m_content = new QVBoxLayout(contentHost);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(10);
    v->addWidget(contentHost);

    auto* hint = new TextLabel(QString(), Theme::rowSubtitle(), TextStyle::tertiary);
    hint->setObjectName(QStringLiteral("clipboardTabHint"));
    hint->setAlignment(Qt::AlignCenter);
    m_hint = hint;
    v->addWidget(hint);
    v->addStretch(1);

    connect(m_search, &QLineEdit::textChanged, this, [this, clear](const QString& text) {
        m_query = text;
        clear->setVisible(!text.isEmpty());
        rebuild();
    });
    connect(&m_parts.store, &ClipboardStore::itemsChanged, this, &ClipboardTab::storeChanged);
    connect(&m_parts.store, &ClipboardStore::loaded, this, &ClipboardTab::rebuild);
    rebuild();
}

void ClipboardTab::setCategory(ClipCategory category) {
    m_category = category;
    rebuild();
}

void ClipboardTab::showPicker() {
    if (m_parts.closePanel) m_parts.closePanel();
    QPointer<ClipboardPickerController> picker(&m_parts.picker);
    QTimer::singleShot(150, &m_parts.picker, [picker] {
        if (picker) picker->show(ClipboardPickerController::Mode::clipboard);
    });
}

void ClipboardTab::showSnippetMenu() {
    if (m_parts.closePanel) m_parts.closePanel();
    // The panel hides first, so the picker opens over the program being typed in.
    QPointer<SnippetMenuController> menu(&SnippetMenuController::shared());
    QTimer::singleShot(150, menu, [menu] {
        if (menu) menu->show();
    });
}

void ClipboardTab::useClip(const ClipItem& item) {
    if (m_parts.closePanel) m_parts.closePanel();
    m_parts.store.use(item, m_parts.store.preferences().clipboardPasteOnSelect.get());
}

void ClipboardTab::useLatestClip(const ClipItem& shown) {
    // The card stands for the last copy: one that came while it was held under the pointer is
    // what gets pasted, never the older clip put back over it.
    const std::vector<ClipItem>& history = m_parts.store.items();
    useClip(history.empty() ? shown : history.front());
}

QStringList ClipboardTab::chipTitles() const {
    QStringList out;
    for (auto* chip : m_chips->findChildren<ChipButton*>()) out.append(chip->text());
    return out;
}

QStringList ClipboardTab::sectionTitles() const { return m_sections; }

QWidget* ClipboardTab::section(const QString& title, const QString& symbol,
                               const std::vector<ClipItem>& clips, int total) {
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* count = new TextLabel(QString::number(total), Theme::caption(), TextStyle::secondary);
    auto* header = new ModuleHeader(title, symbol, count);
    header->setContentsMargins(8, 6, 8, 4);
    v->addWidget(header);
    const ClipContext context{m_parts.store, m_parts.features};
    for (size_t i = 0; i < clips.size(); ++i) {
        if (i > 0) v->addWidget(new Hairline(54));
        const ClipItem item = clips[i];
        auto* row = new ClipRow(context, item, false, std::nullopt, true);
        row->onClick = [this, item] { useClip(item); };
        row->onMenu = [this, item, context](QPoint global) { showMenu(context, item, global); };
        v->addWidget(row);
    }
    if (int(clips.size()) < total) {
        auto* all = new ChipButton(QStringLiteral("Show all %1 in clipboard history").arg(total), false,
                                   [this] { showPicker(); });
        all->setObjectName(QStringLiteral("clipboardTabShowAll"));
        v->addWidget(all, 0, Qt::AlignHCenter);
    }
    m_sections.append(title);
    return new Module(6, body);
}

void ClipboardTab::showMenu(const ClipContext& context, const ClipItem& item, QPoint global) {
    // The tab owns the menu: a copy arriving while it is open rebuilds the rows and the card.
    QMenu* menu = makeClipItemMenu(
        context, item, [this, item] { useClip(item); }, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(global);
}

void ClipboardTab::storeChanged() {
    // A copy made elsewhere while the pointer rests on the list would slide another clip under it
    // just as it clicks: the rows stay until the pointer leaves. What the user does here (delete,
    // pin, a menu's action) shows at once.
    const std::vector<ClipItem>& history = m_parts.store.items();
    const bool arrived =
        !history.empty() && history.front().id != m_shownNewest && history.size() >= m_shownCount;
    // Asked of the enter and leave events, not of the pointer's position: on Wayland that is only
    // where the pointer was last seen over one of our windows, and it stays there once it has gone.
    const bool pointed = isVisible() && underMouse() && !QApplication::activePopupWidget();
    if (arrived && pointed) {
        m_rebuildWhenLeft = true;
        return;
    }
    rebuild();
}

void ClipboardTab::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (m_rebuildWhenLeft) rebuild();
}

void ClipboardTab::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_rebuildWhenLeft) rebuild();
}

void ClipboardTab::rebuild() {
    m_rebuildWhenLeft = false;
    // Chips follow the whole history, not the results.
    QLayout* chipLayout = m_chips->layout();
    while (QLayoutItem* it = chipLayout->takeAt(0)) {
        // A chip may be rebuilding the row from its own click: let it go later.
        if (QWidget* w = it->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete it;
    }
    const std::vector<ClipItem>& history = m_parts.store.items();
    m_shownNewest = history.empty() ? QUuid() : history.front().id;
    m_shownCount = history.size();
    m_chips->setVisible(!history.empty());
    QSet<ClipCategory> present;
    for (const ClipItem& c : history) present.insert(m_parts.store.info(c).category);
    for (ClipCategory category : ClipCategories::all()) {
        if (history.empty()) break;
        if (category != ClipCategory::all && !present.contains(category)) continue;
        auto* chip = new ChipButton(
            ClipCategories::title(category), category == m_category,
            [this, category] { setCategory(category == m_category ? ClipCategory::all : category); });
        chip->setObjectName(QStringLiteral("chip_") + ClipCategories::rawValue(category));
        chipLayout->addWidget(chip);
    }
    static_cast<QHBoxLayout*>(chipLayout)->addStretch(1);

    while (QLayoutItem* it = m_content->takeAt(0)) {
        if (QWidget* w = it->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete it;
    }
    m_sections.clear();
    const std::vector<ClipItem> results = m_parts.store.items(m_category, m_query);
    const bool browsing = m_query.isEmpty() && m_category == ClipCategory::all;
    if (results.empty() && !m_parts.store.isLoaded()) {
        // Until the stored history is in, an empty list says nothing about it:
        // the area stays quiet rather than claiming nothing was ever copied.
    } else if (results.empty()) {
        auto* empty =
            history.empty()
                ? new EmptyState(QStringLiteral("list.clipboard"), QStringLiteral("Nothing copied yet"),
                                 QStringLiteral("Text, links, images and files you copy show up here."))
                : new EmptyState(QStringLiteral("magnifyingglass"), QStringLiteral("No matches"),
                                 QStringLiteral("Try a different word or filter."));
        empty->setObjectName(QStringLiteral("clipboardTabEmpty"));
        m_content->addWidget(new Module(12, empty));
    } else {
        std::optional<ClipItem> latest;
        if (browsing && !history.empty()) latest = history.front();
        std::vector<ClipItem> pinned, others;
        for (const ClipItem& c : results) {
            if (latest && c.id == latest->id) continue;
            (c.isPinned ? pinned : others).push_back(c);
        }
        const ClipContext context{m_parts.store, m_parts.features};
        if (latest) {
            const ClipItem item = *latest;
            auto* card = new LatestClipModule(context, item, [this, item] { useLatestClip(item); });
            card->onMenu = [this, item, context](QPoint global) { showMenu(context, item, global); };
            m_content->addWidget(card);
        }
        if (!pinned.empty())
            m_content->addWidget(
                section(QStringLiteral("Pinned"), QStringLiteral("pin"), pinned, int(pinned.size())));
        if (!others.empty()) {
            const int total = int(others.size());
            if (others.size() > size_t(kListed)) others.resize(kListed);
            m_content->addWidget(
                browsing ? section(QStringLiteral("Earlier"), QStringLiteral("clock"), others, total)
                         : section(QStringLiteral("Results"), QStringLiteral("line.3.horizontal.decrease"),
                                   others, total));
        }
    }
    const auto shortcut = HotKeyCenter::hint(m_parts.shortcuts, ShortcutAction::clipboardPicker);
    auto* hint = static_cast<TextLabel*>(m_hint);
    hint->setVisible(shortcut.has_value());
    if (shortcut)
        hint->setText(QStringLiteral("Press ") + shortcut->display() +
                      QStringLiteral(" anywhere for your clipboard, with previews"));
}

}  // namespace quillmar
