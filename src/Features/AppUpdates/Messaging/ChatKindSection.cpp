#include "Features/AppUpdates/Messaging/MessagingView.h"

#include "Design/SectionHeader.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/Messaging/MessagingDownloads.h"
#include "Settings/SettingsEnvironment.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmar {

namespace {

/// Tiles in as many columns of 104 to 132 points as fit, 12 apart.
class TileGrid : public QWidget {
public:
    explicit TileGrid(QWidget* parent = nullptr) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    void add(QWidget* tile) {
        tile->setParent(this);
        m_tiles << tile;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const int columns = columnsFor(width);
        int height = 0;
        for (int i = 0; i < m_tiles.size(); i += columns) {
            int rowHeight = 0;
            for (int j = i; j < std::min<int>(i + columns, m_tiles.size()); ++j)
                rowHeight = std::max(rowHeight, m_tiles[j]->sizeHint().height());
            height += rowHeight + (i > 0 ? kGap : 0);
        }
        return height;
    }
    QSize sizeHint() const override { return {132, heightForWidth(600)}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int columns = columnsFor(width());
        const int cell = std::min(132, (width() - kGap * (columns - 1)) / columns);
        int y = 0;
        for (int i = 0; i < m_tiles.size(); i += columns) {
            int rowHeight = 0;
            for (int j = i; j < std::min<int>(i + columns, m_tiles.size()); ++j) {
                const int h = m_tiles[j]->sizeHint().height();
                m_tiles[j]->setGeometry((j - i) * (cell + kGap), y, cell, h);
                rowHeight = std::max(rowHeight, h);
            }
            y += rowHeight + kGap;
        }
    }

private:
    static constexpr int kGap = 12;
    static int columnsFor(int width) { return std::max(1, (width + kGap) / (104 + kGap)); }
    QList<QWidget*> m_tiles;
};
}  // namespace

// ---- kind sections

ChatKindSection::ChatKindSection(ChatFileKind kind, std::vector<ChatFile> files, MessagingDownloads& service,
                                 QWidget* parent)
    : QWidget(parent), m_kind(kind), m_files(std::move(files)), m_service(service) {
    setObjectName(QStringLiteral("kind.") + rawValue(kind));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_selectAll = new QPushButton;
    m_selectAll->setObjectName(QStringLiteral("selectAll"));
    m_selectAll->setFlat(true);
    m_selectAll->setCursor(Qt::PointingHandCursor);
    m_selectAll->setFixedSize(22, 22);
    m_selectAll->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent}"));
    auto* markHolder = new QHBoxLayout(m_selectAll);
    markHolder->setContentsMargins(0, 0, 0, 0);
    m_mark = new SelectionMark(SelectionState::off, 17, true);
    m_mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    markHolder->addWidget(m_mark, 0, Qt::AlignCenter);
    connect(m_selectAll, &QPushButton::clicked, this, &ChatKindSection::toggleAll);
    header->addWidget(m_selectAll);
    header->addWidget(new SymbolView(symbol(kind), 12, TextStyle::secondary));
    header->addWidget(new TextLabel(title(kind), Theme::sectionTitle()));
    const qint64 total = spaceTaken(m_files);
    m_count =
        new TextLabel(QString::number(m_files.size()) + QStringLiteral(" · ") + MessagingText::bytes(total),
                      Theme::caption(), TextStyle::secondary);
    m_count->setObjectName(QStringLiteral("count"));
    header->addWidget(m_count);
    header->addStretch(1);
    layout->addLayout(header);
    if (isVisual(kind)) {
        auto* grid = new TileGrid;
        for (const ChatFile& f : m_files) grid->add(new ChatFileTile(f, service));
        layout->addWidget(grid);
    } else {
        auto* list = new QVBoxLayout;
        list->setSpacing(0);
        for (size_t i = 0; i < m_files.size(); ++i) {
            if (i > 0) list->addWidget(new Hairline(62));
            list->addWidget(new ChatFileRow(m_files[i], service));
        }
        layout->addLayout(list);
    }
    connect(&service, &MessagingDownloads::selectionChanged, this, &ChatKindSection::refresh);
    refresh();
}

SelectionState ChatKindSection::state() const {
    size_t selected = 0;
    for (const ChatFile& f : m_files) selected += m_service.selection().contains(f.id()) ? 1 : 0;
    if (selected == 0) return SelectionState::off;
    return selected == m_files.size() ? SelectionState::on : SelectionState::mixed;
}

void ChatKindSection::toggleAll() {
    SettingsEnvironment::current().playHaptic(HapticPattern::levelChange);
    m_service.select(m_files, state() != SelectionState::on);
}

void ChatKindSection::refresh() {
    const SelectionState s = state();
    m_mark->setState(s);
    m_selectAll->setToolTip(s == SelectionState::on ? QStringLiteral("Deselect all")
                                                    : QStringLiteral("Select all"));
    m_selectAll->setAccessibleName(m_selectAll->toolTip());
}

}  // namespace quillmar
