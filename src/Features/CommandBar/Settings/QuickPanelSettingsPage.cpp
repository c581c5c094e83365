#include "Features/CommandBar/Settings/QuickPanelSettingsPage.h"

#include "Design/EmptyState.h"
#include "Design/RowLabel.h"
#include "Design/ShortcutRecorder.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/CommandBar/CommandPreferences.h"
#include "Features/CommandBar/QuickPanel/QuickFavorites.h"
#include "Features/CommandBar/QuickPanel/QuickPanelView.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"
#include "Settings/SettingsInspector.h"

#include <QAbstractItemModel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <map>

namespace quillmar {

using namespace Qt::StringLiterals;

namespace {

constexpr int kMiniWidth = 70;
constexpr int kMiniHeight = 72;
constexpr int kMiniSpacing = 4;
constexpr int kMiniRowSpacing = 6;
const QString kSelf = u"shortcut.quickPanel"_s;

QSet<QString> idsOf(const std::vector<CommandTool>& tools) {
    QSet<QString> ids;
    for (const CommandTool& t : tools) ids.insert(t.id);
    return ids;
}

// Title over a secondary line, leading-aligned.
QWidget* titleStack(const QString& title, const std::optional<QString>& detail) {
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    v->addWidget(new TextLabel(title, Theme::rowTitle(), TextStyle::primary));
    if (detail) v->addWidget(new TextLabel(*detail, Theme::rowSubtitle(), TextStyle::secondary));
    return w;
}

QWidget* rowWidget() {
    auto* w = new QWidget;
    w->setAttribute(Qt::WA_TranslucentBackground);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(12, 5, 12, 5);
    h->setSpacing(12);
    return w;
}

}  // namespace

// --- preview ---

QuickPanelPreview::QuickPanelPreview(QWidget* parent)
    : QWidget(parent),
      m_empty(new EmptyState(u"square.grid.3x3"_s, u"Empty quick panel"_s, std::nullopt, this)) {
    setObjectName(u"quickPanelPreview"_s);
    m_empty->setObjectName(u"quickPanelPreviewEmpty"_s);
}

void QuickPanelPreview::setTools(std::vector<CommandTool> tools, int columns) {
    m_tools = std::move(tools);
    m_columns = std::max(1, columns);
    m_empty->setVisible(m_tools.empty());
    updateGeometry();
    update();
}

int QuickPanelPreview::rows() const { return (int(m_tools.size()) + m_columns - 1) / m_columns; }

QSize QuickPanelPreview::sizeHint() const {
    if (m_tools.empty()) return QSize(240, 110);
    const int r = rows();
    return QSize(m_columns * kMiniWidth + (m_columns - 1) * kMiniSpacing,
                 r * kMiniHeight + (r - 1) * kMiniRowSpacing + 16);
}

void QuickPanelPreview::paintEvent(QPaintEvent*) {
    if (m_tools.empty()) {
        m_empty->setGeometry(rect());
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int gridWidth = m_columns * kMiniWidth + (m_columns - 1) * kMiniSpacing;
    const double left = (width() - gridWidth) / 2.0;
    const QFont titleFont = Theme::font(9.5, QFont::Medium);
    for (int i = 0; i < int(m_tools.size()); ++i) {
        const CommandTool& tool = m_tools[size_t(i)];
        const QRectF cell(left + (i % m_columns) * (kMiniWidth + kMiniSpacing),
                          8 + (i / m_columns) * (kMiniHeight + kMiniRowSpacing), kMiniWidth, kMiniHeight);
        const bool on = tool.isOn && tool.isOn();
        const QRectF circle(cell.center().x() - 17, cell.top(), 34, 34);
        p.setPen(Qt::NoPen);
        p.setBrush(on ? Theme::accent() : Theme::primary(0.07));
        p.drawEllipse(circle);
        Symbols::paint(p, circle, tool.symbol, on ? Theme::onAccent() : Theme::primary(0.85), 14);
        p.setFont(titleFont);
        p.setPen(Theme::secondaryLabel());
        const QRectF text(cell.left(), circle.bottom() + 5, cell.width(),
                          cell.bottom() - circle.bottom() - 5);
        QuickTile::drawTitle(p, text, tool.shortTitle.value_or(tool.title), titleFont);
    }
}

// --- page ---

QuickPanelSettingsPage::QuickPanelSettingsPage(CommandPreferences& prefs, QWidget* parent)
    : SettingsForm(parent), m_prefs(prefs), m_env(SettingsEnvironment::current()) {
    setObjectName(u"quickPanelSettings"_s);
    SettingsForm* form = this;
    const SettingsEnvironment& env = m_env;

    auto* basics = form->addSection(
        {},
        u"Opens next to the pointer. Arrows or 1–9 pick a tool, Return runs it, and typing filters the grid."_s);
    basics->addLabeledRow(u"Open the quick panel"_s, shortcutRecorder(env, ShortcutAction::quickPanel));
    m_columns = new SegmentedPicker({u"3"_s, u"4"_s, u"5"_s, u"6"_s});
    m_columns->setObjectName(u"quickPanelColumns"_s);
    m_columns->setAccessibleName(u"Columns"_s);
    m_columns->setCurrent(int(prefs.quickColumns.get()) - 3);
    basics->addLabeledRow(u"Columns"_s, m_columns);
    connect(m_columns, &SegmentedPicker::currentChanged, this,
            [this](int index) { m_prefs.quickColumns.set(index + 3); });
    connect(&prefs.quickColumns, &SettingSignals::changed, this, [this] {
        m_columns->setCurrent(int(m_prefs.quickColumns.get()) - 3);
        scheduleRebuild();
    });

    auto* previewSection = form->addSection();
    auto* previewBox = new QWidget;
    auto* pb = new QHBoxLayout(previewBox);
    pb->setContentsMargins(0, 8, 0, 8);
    m_preview = new QuickPanelPreview;
    pb->addWidget(m_preview, 0, Qt::AlignHCenter);
    previewSection->addRow(previewBox);

    auto* favorites =
        form->addSection(u"In the quick panel"_s,
                         u"Drag to reorder. Tools for features that are off stay saved and come "
                         u"back when you turn them on."_s);
    m_noTools = new TextLabel(u"No tools yet. Add some below."_s, Theme::rowTitle(), TextStyle::secondary);
    m_noTools->setObjectName(u"quickPanelNoTools"_s);
    m_noTools->setContentsMargins(12, 8, 12, 8);
    favorites->addRow(m_noTools);
    m_list = new QListWidget;
    m_list->setObjectName(u"quickPanelFavorites"_s);
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setStyleSheet(
        u"QListWidget { background: transparent; } QListWidget::item:selected { background: "
        u"transparent; }"_s);
    favorites->addRow(m_list);
    connect(m_list->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int start, int end, const QModelIndex&, int row) {
                QList<int> rows;
                for (int r = start; r <= end; ++r) rows.append(r);
                // The list is rebuilt from the stored order, after the view has finished the move.
                QTimer::singleShot(0, this, [this, rows, row] { drop(rows, row); });
            });
    auto* restore = new QPushButton(u"Restore the default tools"_s);
    restore->setObjectName(u"quickPanelRestore"_s);
    restore->setFlat(true);
    connect(restore, &QPushButton::clicked, this, &QuickPanelSettingsPage::restoreDefaults);
    auto* restoreRow = rowWidget();
    restoreRow->layout()->addWidget(restore);
    static_cast<QHBoxLayout*>(restoreRow->layout())->addStretch(1);
    m_restore = restoreRow;
    favorites->addRow(restoreRow);

    auto* add = form->addSection(u"Add tool"_s);
    m_filter = new QLineEdit;
    m_filter->setObjectName(u"quickPanelFilterTools"_s);
    m_filter->setPlaceholderText(u"Filter tools"_s);
    m_filter->setAccessibleName(u"Filter tools"_s);
    m_filter->setClearButtonEnabled(true);
    auto* filterRow = rowWidget();
    filterRow->layout()->addWidget(m_filter);
    add->addRow(filterRow);
    m_candidates = new QWidget;
    m_candidates->setObjectName(u"quickPanelCandidates"_s);
    auto* cv = new QVBoxLayout(m_candidates);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(0);
    add->addRow(m_candidates);
    connect(m_filter, &QLineEdit::textChanged, this, &QuickPanelSettingsPage::rebuildCandidates);

    connect(&prefs, &CommandPreferences::favoritesChanged, this, &QuickPanelSettingsPage::scheduleRebuild);
    rebuild();
}

void QuickPanelSettingsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Features switched elsewhere change what is offered.
    rebuild();
}

void QuickPanelSettingsPage::scheduleRebuild() {
    if (m_rebuildQueued) return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

void QuickPanelSettingsPage::rebuild() {
    m_rebuildQueued = false;
    m_catalogue = CommandToolCatalog::available({kSelf});
    m_shown = QuickFavorites::shown(m_prefs.quickFavorites(), m_catalogue);
    m_preview->setTools(m_shown, int(m_prefs.quickColumns.get()));

    m_list->clear();
    const int n = int(m_shown.size());
    for (int i = 0; i < n; ++i) {
        const CommandTool& tool = m_shown[size_t(i)];
        auto* row = rowWidget();
        auto* h = static_cast<QHBoxLayout*>(row->layout());
        auto* number =
            new TextLabel(QString::number(i + 1), Theme::font(11, QFont::DemiBold, Theme::Design::rounded),
                          TextStyle::tertiary);
        number->setFixedWidth(16);
        h->addWidget(number);
        h->addWidget(new IconBadge(tool.symbol, std::nullopt, 26));
        h->addWidget(titleStack(tool.title, tool.group), 1);
        const QString id = tool.id;
        auto secondary = [] { return Theme::secondaryLabel(); };
        auto label = [] { return Theme::label(); };
        auto* up = new QuickSymbolButton(u"chevron.up"_s, 10, label, 0.9, true, 9, QSize(18, 18));
        up->setObjectName(u"quickPanelUp_"_s + id);
        up->setToolTip(u"Move up"_s);
        up->setEnabled(i > 0);
        up->setAction([this, id] { move(id, -1); });
        auto* down = new QuickSymbolButton(u"chevron.down"_s, 10, label, 0.9, true, 9, QSize(18, 18));
        down->setObjectName(u"quickPanelDown_"_s + id);
        down->setToolTip(u"Move down"_s);
        down->setEnabled(i < n - 1);
        down->setAction([this, id] { move(id, +1); });
        auto* remove =
            new QuickSymbolButton(u"minus.circle.fill"_s, 15, secondary, 0.9, false, 10, QSize(22, 22));
        remove->setObjectName(u"quickPanelRemove_"_s + id);
        remove->setToolTip(u"Remove from the quick panel"_s);
        remove->setAction([this, id] { this->remove(id); });
        h->addWidget(up);
        h->addWidget(down);
        h->addWidget(remove);
        auto* item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, id);
        item->setSizeHint(QSize(0, 44));
        m_list->setItemWidget(item, row);
    }
    m_list->setFixedHeight(n * 44);
    m_list->setVisible(n > 0);
    m_noTools->setVisible(n == 0);
    m_restore->setVisible(n > 0);
    rebuildCandidates();
}

void QuickPanelSettingsPage::rebuildCandidates() {
    auto* layout = static_cast<QVBoxLayout*>(m_candidates->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList favorites = m_prefs.quickFavorites();
    const QString filter = m_filter->text();
    std::map<QString, std::vector<CommandTool>> grouped;
    for (const CommandTool& tool : m_catalogue)
        if (!favorites.contains(tool.id) && QuickFavorites::candidateMatches(tool, filter))
            grouped[tool.group].push_back(tool);
    m_groups.assign(grouped.begin(), grouped.end());

    for (const auto& [group, tools] : m_groups) {
        auto* header = new QToolButton;
        header->setObjectName(u"quickPanelGroup_"_s + group);
        header->setText(group);
        header->setCheckable(true);
        header->setChecked(m_expanded.contains(group));
        header->setArrowType(header->isChecked() ? Qt::DownArrow : Qt::RightArrow);
        header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        header->setAutoRaise(true);
        header->setFont(Theme::rowTitle());
        layout->addWidget(header);
        auto* body = new QWidget;
        auto* bv = new QVBoxLayout(body);
        bv->setContentsMargins(0, 0, 0, 0);
        bv->setSpacing(0);
        for (const CommandTool& tool : tools) {
            auto* row = rowWidget();
            auto* h = static_cast<QHBoxLayout*>(row->layout());
            h->addWidget(new IconBadge(tool.symbol, std::nullopt, 26));
            h->addWidget(titleStack(tool.title, tool.subtitle), 1);
            auto* add = new QuickSymbolButton(
                u"plus.circle.fill"_s, 15, [] { return Theme::accent(); }, 0.9, false, 10, QSize(22, 22));
            add->setObjectName(u"quickPanelAdd_"_s + tool.id);
            add->setToolTip(u"Add to the quick panel"_s);
            const QString id = tool.id;
            add->setAction([this, id] { this->add(id); });
            h->addWidget(add);
            bv->addWidget(row);
        }
        body->setVisible(header->isChecked());
        layout->addWidget(body);
        const QString name = group;
        connect(header, &QToolButton::toggled, this, [this, header, body, name](bool open) {
            header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            body->setVisible(open);
            if (open)
                m_expanded.insert(name);
            else
                m_expanded.remove(name);
        });
    }
}

void QuickPanelSettingsPage::move(const QString& id, int step) {
    const QSet<QString> available = idsOf(CommandToolCatalog::available({}));
    m_prefs.setQuickFavorites(QuickFavorites::moved(m_prefs.quickFavorites(), id, step, available));
}

void QuickPanelSettingsPage::drop(const QList<int>& rows, int destination) {
    QStringList shownIds;
    for (const CommandTool& t : m_shown) shownIds.append(t.id);
    const QStringList stored = m_prefs.quickFavorites();
    const QStringList next = QuickFavorites::dragged(stored, shownIds, rows, destination);
    if (next == stored) {
        scheduleRebuild();  // the view moved its rows; put them back in the stored order
        return;
    }
    m_prefs.setQuickFavorites(next);
}

void QuickPanelSettingsPage::remove(const QString& id) {
    m_prefs.setQuickFavorites(QuickFavorites::removed(m_prefs.quickFavorites(), id));
}

void QuickPanelSettingsPage::add(const QString& id) {
    m_prefs.setQuickFavorites(m_prefs.quickFavorites() << id);
    m_env.playHaptic(HapticPattern::generic);
}

void QuickPanelSettingsPage::restoreDefaults() {
    m_prefs.setQuickFavorites(CommandPreferences::defaultFavorites());
}

}  // namespace quillmar
