#include "Features/Clipboard/ClipboardPicker.h"

#include "Base/Shortcut.h"
#include "Core/FeatureStore.h"
#include "Core/Preferences.h"
#include "Core/WindowRouter.h"
#include "Design/EmptyState.h"
#include "Design/SectionHeader.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Design/WindowGlass.h"
#include "Features/Clipboard/ClipPreviewPane.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Features/Clipboard/Paster.h"
#include "Features/Snippets/SnippetMenu.h"
#include "Features/Snippets/Snippets.h"
#include "Settings/SettingsEnvironment.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmar {

// --- model ----------------------------------------------------------------------------

ClipboardPickerModel::ClipboardPickerModel(ClipContext context) : m_context(context) {
    connect(&m_context.store, &ClipboardStore::itemsChanged, this, &ClipboardPickerModel::followItems);
    connect(&m_context.store, &ClipboardStore::loaded, this, &ClipboardPickerModel::followItems);
}

void ClipboardPickerModel::setMode(Mode mode) {
    const bool differs = mode != m_mode;
    m_mode = mode;
    setSelection(0);
    if (differs) Q_EMIT changed();
}

void ClipboardPickerModel::setQuery(const QString& query) {
    const bool differs = query != m_query;
    m_query = query;
    setSelection(0);
    if (differs) Q_EMIT changed();
}

void ClipboardPickerModel::setSelection(int selection) {
    const bool differs = selection != m_selection;
    m_selection = selection;
    // Also when the row stays: after a new query or mode it holds another clip.
    rememberSelected();
    if (differs) Q_EMIT changed();
}

void ClipboardPickerModel::rememberSelected() {
    m_selectedID.reset();
    if (auto item = selectedItem()) m_selectedID = item->id;
    if (auto snippet = selectedSnippet()) m_selectedID = snippet->id;
}

void ClipboardPickerModel::followItems() {
    if (m_mode != Mode::clipboard) return;
    const std::vector<ClipItem> list = results();
    int index = m_selection;
    if (m_selectedID) {
        const auto it =
            std::find_if(list.begin(), list.end(), [&](const ClipItem& c) { return c.id == *m_selectedID; });
        if (it != list.end()) index = int(it - list.begin());
    }
    // Silent: whoever shows the list rebuilds it on the same change and reads the selection then.
    m_selection = std::clamp(index, 0, std::max(int(list.size()) - 1, 0));
    m_selectedID.reset();
    if (m_selection < int(list.size())) m_selectedID = list[size_t(m_selection)].id;
}

std::vector<ClipItem> ClipboardPickerModel::results() const {
    std::vector<ClipItem> pinned, others;
    for (const ClipItem& c : m_context.store.items()) {
        // Pinned clips lead wherever they stand; unpinned ones past the rows
        // shown are never listed, so a long history costs no copies for them.
        if (!c.isPinned && others.size() >= size_t(kMaxRows)) continue;
        if (!m_context.store.matches(c, m_query)) continue;
        (c.isPinned ? pinned : others).push_back(c);
    }
    pinned.insert(pinned.end(), others.begin(), others.end());
    if (pinned.size() > size_t(kMaxRows)) pinned.resize(kMaxRows);
    return pinned;
}

std::optional<ClipItem> ClipboardPickerModel::selectedItem() const {
    if (m_mode != Mode::clipboard) return std::nullopt;
    const auto list = results();
    if (m_selection < 0 || m_selection >= int(list.size())) return std::nullopt;
    return list[size_t(m_selection)];
}

void ClipboardPickerModel::setSnippets(Snippets* snippets) {
    disconnect(m_snippetsWatch);
    m_snippets = snippets;
    if (snippets)
        m_snippetsWatch = connect(snippets, &Snippets::snippetsChanged, this, [this] {
            followSnippets();
            Q_EMIT snippetsChanged();
        });
    rememberSelected();
}

void ClipboardPickerModel::followSnippets() {
    if (m_mode != Mode::snippets) return;
    const QList<TextSnippet> list = snippetResults();
    int index = m_selection;
    if (m_selectedID) {
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const TextSnippet& s) { return s.id == *m_selectedID; });
        if (it != list.end()) index = int(it - list.begin());
    }
    // Silent, as for clips: the list is rebuilt on the same change.
    m_selection = std::clamp(index, 0, std::max(int(list.size()) - 1, 0));
    m_selectedID.reset();
    if (m_selection < list.size()) m_selectedID = list[m_selection].id;
}

QList<TextSnippet> ClipboardPickerModel::snippetResults() const {
    return SnippetMenuModel::filter(m_snippets, m_query);
}

std::optional<TextSnippet> ClipboardPickerModel::selectedSnippet() const {
    if (m_mode != Mode::snippets) return std::nullopt;
    const auto list = snippetResults();
    if (m_selection < 0 || m_selection >= list.size()) return std::nullopt;
    return list[m_selection];
}

bool ClipboardPickerModel::snippetsEnabled() const {
    return m_context.features.isEnabled(FeatureID::snippets);
}

int ClipboardPickerModel::listLength() const {
    return m_mode == Mode::clipboard ? int(results().size()) : int(snippetResults().size());
}

void ClipboardPickerModel::move(int delta) {
    const int n = listLength();
    if (n == 0) return;
    setSelection(std::clamp(m_selection + delta, 0, n - 1));
}

void ClipboardPickerModel::toggleMode() {
    setMode(m_mode == Mode::clipboard ? Mode::snippets : Mode::clipboard);
}

void ClipboardPickerModel::clampSelection() {
    const int highest = std::max(listLength() - 1, 0);
    if (m_selection > highest) setSelection(highest);
}

// --- view -------------------------------------------------------------------------------

namespace {

QWidget* hint(const QString& key, const QString& label) { return new PickerHint(key, label); }

}  // namespace

ClipboardPickerView::ClipboardPickerView(ClipboardPickerModel& model,
                                         std::function<void(const ClipItem&, bool)> choose,
                                         std::function<void(const TextSnippet&)> insert, QWidget* parent)
    : QWidget(parent), m_model(model), m_choose(std::move(choose)), m_insert(std::move(insert)) {
    setObjectName(QStringLiteral("clipboardPickerView"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* glass = new WindowGlass(22, false, WindowGlass::Material::regular, this);
    glass->lower();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 13, 16, 13);
    header->setSpacing(8);
    header->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 16, TextStyle::secondary));
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("clipboardPickerSearch"));
    m_search->setFrame(false);
    m_search->setFont(Theme::font(17));
    m_search->setPlaceholderText(QStringLiteral("Search clipboard"));
    header->addWidget(m_search, 1);
    m_count = new TextLabel(QString(), Theme::caption(), TextStyle::tertiary);
    m_count->setObjectName(QStringLiteral("clipboardPickerCount"));
    header->addWidget(m_count);
    m_modeSwitch = new QWidget;
    m_modeSwitch->setObjectName(QStringLiteral("clipboardPickerModeSwitch"));
    m_modeSwitch->setToolTip(QStringLiteral("Switch with Tab"));
    auto* modes = new QHBoxLayout(m_modeSwitch);
    modes->setContentsMargins(2, 2, 2, 2);
    modes->setSpacing(0);
    const std::pair<Mode, QString> modeTitles[] = {{Mode::clipboard, QStringLiteral("Clipboard")},
                                                   {Mode::snippets, QStringLiteral("Snippets")}};
    for (int i = 0; i < 2; ++i) {
        auto* button = new QPushButton(modeTitles[i].second);
        button->setObjectName(i == 0 ? QStringLiteral("modeClipboard") : QStringLiteral("modeSnippets"));
        button->setFlat(true);
        button->setFixedHeight(24);
        button->setFont(Theme::font(11.5, QFont::DemiBold));
        const Mode mode = modeTitles[i].first;
        connect(button, &QPushButton::clicked, this, [this, mode] {
            if (m_model.mode() != mode) m_model.toggleMode();
        });
        m_modeButtons[i] = button;
        modes->addWidget(button);
    }
    m_modeSwitch->setAttribute(Qt::WA_StyledBackground);
    header->addWidget(m_modeSwitch);
    v->addLayout(header);
    v->addWidget(new Hairline(0));

    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("clipboardPickerList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_listHost = new QWidget;
    m_listHost->setAutoFillBackground(false);
    m_list = new QVBoxLayout(m_listHost);
    m_list->setContentsMargins(8, 8, 8, 8);
    m_list->setSpacing(2);
    m_scroll->setWidget(m_listHost);
    // The list sits on the picker's glass.
    m_listHost->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    middle->addWidget(m_scroll);
    m_snippetList = new SnippetResultsList;
    m_snippetList->setObjectName(QStringLiteral("clipboardPickerSnippets"));
    m_snippetList->choose = [this](const TextSnippet& s) {
        if (m_insert) m_insert(s);
    };
    m_snippetList->select = [this](int i) { m_model.setSelection(i); };
    m_snippetList->hide();
    middle->addWidget(m_snippetList);
    m_separator = new QWidget;
    m_separator->setFixedWidth(1);
    m_separator->setStyleSheet(
        QStringLiteral("background: %1;").arg(Theme::separator().name(QColor::HexArgb)));
    m_separator->setAttribute(Qt::WA_StyledBackground);
    middle->addWidget(m_separator);
    m_previewHost = new QWidget;
    m_previewHost->setObjectName(QStringLiteral("clipboardPickerPreview"));
    auto* previewLayout = new QVBoxLayout(m_previewHost);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    middle->addWidget(m_previewHost, 1);
    v->addLayout(middle, 1);
    v->addWidget(new Hairline(0));

    m_footer = new QWidget;
    m_footer->setObjectName(QStringLiteral("clipboardPickerFooter"));
    auto* footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(16, 9, 16, 9);
    footer->setSpacing(16);
    v->addWidget(m_footer);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) { m_model.setQuery(text); });
    connect(&m_model, &ClipboardPickerModel::changed, this, [this] {
        if (m_search->text() != m_model.query()) m_search->setText(m_model.query());
        updateSelection();
    });
    // The model follows the selected clip first (again here, whatever the order of connections).
    const auto follow = [this] {
        m_model.followItems();
        refresh();
    };
    connect(&m_model.context().store, &ClipboardStore::itemsChanged, this, follow);
    connect(&m_model.context().store, &ClipboardStore::loaded, this, follow);
    connect(&m_model, &ClipboardPickerModel::snippetsChanged, this, &ClipboardPickerView::refresh);
    refresh();
}

void ClipboardPickerView::resizeEvent(QResizeEvent*) {
    if (auto* glass = findChild<WindowGlass*>(QString(), Qt::FindDirectChildrenOnly))
        glass->setGeometry(rect());
}

void ClipboardPickerView::restPointer() {
    m_restingPointer = QCursor::pos();
    m_snippetList->restPointer();
}

void ClipboardPickerView::refresh() {
    const FilesPreferences& files = m_model.context().store.filesPreferences();
    m_previewPane = files.clipboardPreviewPane.get();
    setFixedSize(m_previewPane ? QSize(800, 480) : QSize(520, 460));
    m_scroll->setFixedWidth(m_previewPane ? 380 : 520);
    m_snippetList->setFixedWidth(m_previewPane ? 380 : 520);
    m_separator->setVisible(m_previewPane);
    m_previewHost->setVisible(m_previewPane);
    const bool snippets = m_model.snippetsEnabled();
    const bool snippetMode = m_model.mode() == Mode::snippets;
    m_modeSwitch->setVisible(snippets);
    m_count->setVisible(!snippets);
    m_search->setPlaceholderText(snippetMode ? QStringLiteral("Search snippets")
                                             : QStringLiteral("Search clipboard"));
    // The panel is made once and kept: its text colours follow the appearance of each showing.
    QPalette searchPalette = m_search->palette();
    searchPalette.setColor(QPalette::Base, Qt::transparent);
    searchPalette.setColor(QPalette::Text, Theme::label());
    searchPalette.setColor(QPalette::PlaceholderText, Theme::tertiaryLabel());
    m_search->setPalette(searchPalette);
    const QString capsule =
        QStringLiteral("#clipboardPickerModeSwitch { background: %1; border-radius: 14px; }")
            .arg(Theme::primary(0.06).name(QColor::HexArgb));
    m_modeSwitch->setStyleSheet(capsule);
    for (int i = 0; i < 2; ++i) {
        const bool current = (i == 1) == snippetMode;
        m_modeButtons[i]->setStyleSheet(
            QStringLiteral("QPushButton { border: none; border-radius: 12px; padding: 0 10px; color: %1; "
                           "background: %2; }")
                .arg(Theme::style(current ? TextStyle::primary : TextStyle::secondary).name(QColor::HexArgb),
                     current ? Theme::primary(0.10).name(QColor::HexArgb) : QStringLiteral("transparent")));
    }
    rebuildList();

    // Footer hints follow paste-on-select.
    QLayout* footer = m_footer->layout();
    while (QLayoutItem* it = footer->takeAt(0)) {
        // Out of the footer at once, so the hints read now are the new ones.
        if (QWidget* w = it->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete it;
    }
    auto* layout = static_cast<QHBoxLayout*>(footer);
    // Where no key reaches another program, choosing copies (and says what to press).
    const bool pasteOnSelect =
        m_model.context().store.preferences().clipboardPasteOnSelect.get() && Paster::canPostKeys();
    const QString enter = QString::fromUtf16(KeyNames::enter), ctrl = QString::fromUtf16(KeyNames::control);
    if (snippetMode) {
        layout->addWidget(hint(enter, QStringLiteral("Insert")));
        layout->addWidget(hint(KeyNames::combination({ctrl, enter}), QStringLiteral("Copy")));
        layout->addWidget(
            hint(KeyNames::combination({ctrl, QStringLiteral("1–9")}), QStringLiteral("Insert by number")));
    } else {
        layout->addWidget(hint(enter, pasteOnSelect ? QStringLiteral("Paste") : QStringLiteral("Copy")));
        layout->addWidget(hint(KeyNames::combination({ctrl, enter}), QStringLiteral("Copy")));
        layout->addWidget(hint(KeyNames::combination({QString::fromUtf16(KeyNames::alt), enter}),
                               QStringLiteral("Plain text")));
        layout->addWidget(hint(KeyNames::combination({ctrl, QStringLiteral("P")}), QStringLiteral("Pin")));
        layout->addWidget(hint(KeyNames::combination({ctrl, QStringLiteral("⌫")}), QStringLiteral("Delete")));
    }
    if (snippets)
        layout->addWidget(hint(QString::fromUtf16(KeyNames::tab),
                               snippetMode ? QStringLiteral("Clipboard") : QStringLiteral("Snippets")));
    layout->addStretch(1);
    layout->addWidget(hint(QString::fromUtf16(KeyNames::escape), QStringLiteral("Close")));
}

QStringList ClipboardPickerView::footerHints() const {
    QStringList out;
    for (QWidget* w : m_footer->findChildren<QWidget*>(QStringLiteral("pickerHint")))
        if (!w->property("hintText").toString().isEmpty() && w->parent() == m_footer)
            out.append(w->property("hintText").toString());
    return out;
}

void ClipboardPickerView::rebuildList() {
    while (QLayoutItem* it = m_list->takeAt(0)) {
        // A row may be rebuilding the list from its own click: let it go later.
        if (QWidget* w = it->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete it;
    }
    m_rows.clear();
    m_results = m_model.results();
    m_count->setText(QString::number(m_results.size()));
    const ClipContext context = m_model.context();
    const bool snippetMode = m_model.mode() == Mode::snippets;
    m_shownMode = m_model.mode();
    m_snippetResults = snippetMode ? m_model.snippetResults() : QList<TextSnippet>();
    m_snippetList->setVisible(snippetMode && !m_snippetResults.isEmpty());
    m_scroll->setVisible(!m_snippetList->isVisibleTo(this));
    if (snippetMode) {
        if (!m_snippetResults.isEmpty()) {
            m_snippetList->setResults(m_snippetResults, m_model.selection());
        } else {
            const bool searching = !m_model.query().isEmpty();
            auto* empty =
                new EmptyState(searching ? QStringLiteral("magnifyingglass") : QStringLiteral("text.cursor"),
                               searching ? QStringLiteral("No matches") : QStringLiteral("No snippets yet"));
            empty->setObjectName(QStringLiteral("clipboardPickerEmpty"));
            m_list->addStretch(1);
            m_list->addWidget(empty);
            if (!searching) {
                // Opens the snippets page; the picker closes when it loses the keyboard.
                auto* add = new QPushButton(QStringLiteral("Add snippets…"));
                add->setObjectName(QStringLiteral("clipboardPickerAddSnippets"));
                connect(add, &QPushButton::clicked, this, [] { openSnippetSettings(); });
                m_list->addWidget(add, 0, Qt::AlignHCenter);
            }
            m_list->addStretch(1);
        }
    } else if (m_results.empty() && !m_model.context().store.isLoaded()) {
        // The stored history is still being read: nothing to say about it yet.
        m_list->addStretch(1);
    } else if (m_results.empty()) {
        const bool searching = !m_model.query().isEmpty();
        auto* empty =
            new EmptyState(searching ? QStringLiteral("magnifyingglass") : QStringLiteral("list.clipboard"),
                           searching ? QStringLiteral("No matches") : QStringLiteral("Nothing copied yet"));
        empty->setObjectName(QStringLiteral("clipboardPickerEmpty"));
        m_list->addWidget(empty, 1);
    } else {
        for (size_t i = 0; i < m_results.size(); ++i) {
            const ClipItem item = m_results[i];
            auto* row = new ClipRow(context, item, int(i) == m_model.selection(), int(i), !m_previewPane);
            row->onClick = [this, item] {
                m_choose(item, m_model.context().store.preferences().clipboardPasteOnSelect.get());
            };
            row->onHover = [this, i] { rowHovered(int(i)); };
            row->onMenu = [this, item](QPoint global) {
                // The view owns the menu: a copy arriving while it is open rebuilds the rows.
                QMenu* menu = makeClipItemMenu(
                    m_model.context(), item, [this, item] { m_choose(item, true); }, this);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(global);
            };
            m_rows.push_back(row);
            m_list->addWidget(row);
        }
        m_list->addStretch(1);
    }
    rebuildPreview();
}

void ClipboardPickerView::rowHovered(int index) {
    // A row sliding under a pointer that has not moved is not chosen by it.
    const QPoint pointer = QCursor::pos();
    if (pointer == m_restingPointer) return;
    m_restingPointer = pointer;
    m_model.setSelection(index);
}

void ClipboardPickerView::updateSelection() {
    const bool snippetMode = m_model.mode() == Mode::snippets;
    if (m_model.mode() != m_shownMode) {
        refresh();
        return;
    }
    if (snippetMode) {
        if (m_snippetResults != m_model.snippetResults()) {
            refresh();
            return;
        }
        m_snippetList->setSelection(m_model.selection());
        rebuildPreview();
        return;
    }
    if (m_results != m_model.results()) {
        refresh();
        return;
    }
    for (size_t i = 0; i < m_rows.size(); ++i) m_rows[i]->setSelected(int(i) == m_model.selection());
    const int s = m_model.selection();
    if (s >= 0 && s < int(m_rows.size())) m_scroll->ensureWidgetVisible(m_rows[size_t(s)], 0, 8);
    rebuildPreview();
}

void ClipboardPickerView::rebuildPreview() {
    if (!m_previewPane) return;
    if (m_model.mode() == Mode::snippets) {
        const auto snippet = m_model.selectedSnippet();
        if (m_preview && snippet && m_preview->property("snippet").toBool() &&
            m_preview->property("clipID").toUuid() == snippet->id)
            return;
        if (m_preview) {
            m_preview->hide();
            m_preview->deleteLater();
        }
        if (snippet) {
            m_preview = new SnippetPreviewPane(*snippet, m_previewHost);
            m_preview->setProperty("snippet", true);
            m_preview->setProperty("clipID", snippet->id);
        } else {
            m_preview = new EmptyState(QStringLiteral("eye"), QStringLiteral("Nothing selected"),
                                       std::nullopt, m_previewHost);
        }
        m_previewHost->layout()->addWidget(m_preview);
        return;
    }
    const auto selected = m_model.selectedItem();
    if (m_preview && selected && !m_preview->property("snippet").toBool() &&
        m_preview->property("clipID").toUuid() == selected->id &&
        m_preview->property("clipText").toString() == selected->text.value_or(QString()))
        return;
    if (m_preview) {
        m_preview->hide();
        m_preview->deleteLater();
    }
    if (selected) {
        m_preview = new ClipPreviewPane(m_model.context(), *selected, m_previewHost);
        m_preview->setProperty("clipID", selected->id);
        m_preview->setProperty("clipText", selected->text.value_or(QString()));
    } else {
        m_preview = new EmptyState(QStringLiteral("eye"), QStringLiteral("Nothing selected"), std::nullopt,
                                   m_previewHost);
    }
    m_previewHost->layout()->addWidget(m_preview);
}

}  // namespace quillmar
