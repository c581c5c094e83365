#include "Features/AppUpdates/Messaging/MessagingView.h"

#include "Core/FloatingPanel.h"
#include "Core/Format.h"
#include "Design/BoxLayout.h"
#include "Design/ColumnRow.h"
#include "Design/ColumnWindow.h"
#include "Design/EmptyState.h"
#include "Design/ModuleButtons.h"
#include "Design/SectionHeader.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/Messaging/MessagingDownloads.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsInspector.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quillmar {

// ---- texts

QString MessagingText::bytes(qint64 count) {
    return Format::bytes(uint64_t(std::max<qint64>(count, 0)), Format::ByteStyle::file);
}

std::optional<QString> MessagingText::size(const std::vector<ChatFile>& files) {
    if (files.empty()) return std::nullopt;
    qint64 sum = 0;
    for (const ChatFile& f : files) sum += f.size;
    return bytes(sum);
}

QString MessagingText::files(int count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

std::vector<ChatFile> MessagingText::suggested(const MessagingDownloads& service,
                                               const std::vector<ChatFile>& files, const QDateTime& now) {
    const RetentionRules rules = service.rules();
    std::vector<ChatFile> out;
    for (const ChatFile& f : files)
        if (rules.matches(f, service.duplicateExtras().contains(f.id()), now)) out.push_back(f);
    return out;
}

std::vector<ChatFile> MessagingText::paneFiles(const MessagingDownloads& service, std::optional<ChatApp> app,
                                               bool showAll, const QDateTime& now) {
    std::vector<ChatFile> ofApp;
    for (const ChatFile& f : service.shown())
        if (!app || f.app == *app) ofApp.push_back(f);
    return showAll ? ofApp : suggested(service, ofApp, now);
}

MessagingText::PaneState MessagingText::paneState(const MessagingDownloads& service,
                                                  const std::vector<ChatFile>& paneFiles) {
    if (!service.downloadsReadable()) return PaneState::permission;
    if (service.isScanning() && service.files().empty()) return PaneState::loading;
    if (service.lastScan() && paneFiles.empty() && service.shown().empty()) return PaneState::empty;
    return PaneState::content;
}

QString MessagingText::caption(int count, std::optional<ChatApp> app) {
    return QStringLiteral("in ") + files(count) + QStringLiteral(" from ") +
           (app ? title(*app) : QStringLiteral("chat apps"));
}

QString MessagingText::detail(int suggestedCount, qint64 suggestedBytes) {
    if (suggestedCount == 0) return QStringLiteral("Nothing matches your rules");
    return bytes(suggestedBytes) + QStringLiteral(" in ") + files(suggestedCount) +
           QStringLiteral(" matches your rules");
}

std::optional<QString> MessagingText::subtitle(const MessagingDownloads& service) {
    if (service.isScanning()) return QStringLiteral("Scanning…");
    if (service.lastScan())
        return QStringLiteral("Scanned ") + Format::relative(*service.lastScan()).toLower();
    return std::nullopt;
}

QString MessagingText::selectionTitle(int count) {
    if (count == 0) return QStringLiteral("Nothing selected");
    return files(count) + QStringLiteral(" selected");
}

QString MessagingText::trashQuestion(int count) {
    return QStringLiteral("Move ") + files(count) + QStringLiteral(" to the Trash?");
}

QString MessagingText::trashInformative(qint64 size) {
    return bytes(size) + QStringLiteral(" goes to the Trash, so you can still put it back.");
}

QString MessagingText::ageTitle(bool on, int days) {
    return on ? QStringLiteral("Older than %1 days").arg(days) : QStringLiteral("Any age");
}

QString MessagingText::sizeTitle(bool on, int megabytes) {
    return on ? QStringLiteral("Larger than %1 MB").arg(megabytes) : QStringLiteral("Any size");
}

const std::vector<int>& MessagingText::ageChoices() {
    static const std::vector<int> list{7, 14, 30, 60, 90, 180};
    return list;
}

const std::vector<int>& MessagingText::sizeChoices() {
    static const std::vector<int> list{5, 10, 25, 50, 100, 500};
    return list;
}

namespace {

void haptic(HapticPattern pattern) { SettingsEnvironment::current().playHaptic(pattern); }

void openFile(const ChatFile& file) {
    if (auto workspace = Platform::services().workspace) workspace->openURL(file.url());
}

QMenu* fileMenu(const ChatFile& file, MessagingDownloads& service, QWidget* owner) {
    auto* menu = new QMenu(owner);
    menu->addAction(QStringLiteral("Open"), owner, [file] { openFile(file); });
    menu->addAction(QStringLiteral("Show in Files"), owner, [path = file.path] {
        if (auto workspace = Platform::services().workspace) workspace->revealFile(path);
    });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Never suggest this file"), owner,
                    [file, &service] { service.exclude(file); });
    return menu;
}

/// The tile's square: the ring over the thumbnail and, for videos, the play badge.
class TileOverlay : public QWidget {
public:
    TileOverlay(bool video, QWidget* parent) : QWidget(parent), m_video(video) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    bool selected = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (selected) {
            p.setPen(QPen(Theme::accent(), 2.5));
            p.drawPath(Theme::continuousRect(QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25), 10));
        }
        if (m_video) {
            const QRectF badge(6, height() - 6 - 20, 20, 20);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 128));
            p.drawEllipse(badge);
            Symbols::paint(p, badge.adjusted(5, 5, -5, -5), QStringLiteral("play.fill"), Qt::white, 10);
        }
    }

private:
    bool m_video;
};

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

/// The rules bar's capsule menus: a chip with a chevron after its title.
class RuleMenu : public ChipButton {
public:
    using ChipButton::ChipButton;
    QSize sizeHint() const override { return ChipButton::sizeHint() + QSize(12, 0); }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        const QPainterPath shape = Theme::capsule(rect);
        p.fillPath(shape,
                   isProminent() ? Theme::gradient(Theme::accent(), rect) : QBrush(Theme::primary(0.08)));
        const QColor ink = isProminent() ? Theme::onAccent() : Theme::label();
        const QRectF inner = rect.adjusted(10, 0, -10, 0);
        p.setFont(font());
        p.setPen(ink);
        p.drawText(inner.adjusted(0, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
        Symbols::paint(p, QRectF(inner.right() - 8, rect.center().y() - 4, 8, 8),
                       QStringLiteral("chevron.down"), ink, 8);
    }
};

}  // namespace

// ---- tiles and rows

ChatFileItem::ChatFileItem(const ChatFile& file, MessagingDownloads& service, QWidget* parent)
    : QWidget(parent), m_file(file), m_service(service), m_menu(fileMenu(file, service, this)) {
    connect(&service, &MessagingDownloads::selectionChanged, this, [this] { refresh(); });
}

bool ChatFileItem::isSelected() const { return m_service.selection().contains(m_file.id()); }

void ChatFileItem::enterEvent(QEnterEvent*) {
    m_hovering = true;
    refresh();
}

void ChatFileItem::leaveEvent(QEvent*) {
    m_hovering = false;
    refresh();
}

void ChatFileItem::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    haptic(HapticPattern::levelChange);
    m_service.toggle(m_file);
}

void ChatFileItem::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) openFile(m_file);
}

void ChatFileItem::contextMenuEvent(QContextMenuEvent* event) { m_menu->exec(event->globalPos()); }

ChatFileTile::ChatFileTile(const ChatFile& file, MessagingDownloads& service, QWidget* parent)
    : ChatFileItem(file, service, parent) {
    setObjectName(QStringLiteral("chatFileTile"));
    setToolTip(QFileInfo(file.path).fileName());
    setAccessibleName(QFileInfo(file.path).fileName());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_square = new QWidget;
    m_square->setFixedSize(104, 104);
    new FileThumbnail(file.path, 104, 10, m_square);
    auto* overlay = new TileOverlay(file.kind == ChatFileKind::videos, m_square);
    overlay->setObjectName(QStringLiteral("overlay"));
    overlay->setGeometry(0, 0, 104, 104);
    m_mark = new SelectionMark(SelectionState::off, 18, true, m_square);
    m_mark->adjustSize();
    m_mark->move(104 - 6 - m_mark->width(), 6);
    layout->addWidget(m_square);
    auto* size = new TextLabel(MessagingText::bytes(file.size),
                               Theme::font(10.5, QFont::Medium, Theme::Design::rounded));
    size->setObjectName(QStringLiteral("size"));
    layout->addWidget(size);
    auto* age = new TextLabel(Format::relative(file.downloaded), Theme::font(10), TextStyle::secondary);
    age->setObjectName(QStringLiteral("age"));
    layout->addWidget(age);
    refresh();
}

bool ChatFileTile::showsPlayBadge() const { return m_file.kind == ChatFileKind::videos; }

void ChatFileTile::refresh() {
    const bool selected = isSelected();
    m_mark->setState(selected ? SelectionState::on : SelectionState::off);
    m_mark->setVisible(selected || isHovering());
    if (auto* overlay = m_square->findChild<QWidget*>(QStringLiteral("overlay"))) {
        static_cast<TileOverlay*>(overlay)->selected = selected;
        overlay->update();
    }
}

ChatFileRow::ChatFileRow(const ChatFile& file, MessagingDownloads& service, QWidget* parent)
    : ChatFileItem(file, service, parent) {
    setObjectName(QStringLiteral("chatFileRow"));
    const QString name = QFileInfo(file.path).fileName();
    setAccessibleName(name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(12);
    m_mark = new SelectionMark(SelectionState::off, 17, true);
    row->addWidget(m_mark);
    row->addWidget(new FileThumbnail(file.path, 34, 6));
    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    auto* title = new TextLabel(name, Theme::rowTitle());
    title->setObjectName(QStringLiteral("name"));
    title->setMinimumWidth(40);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->addWidget(title);
    auto* detail = new QHBoxLayout;
    detail->setSpacing(4);
    detail->addWidget(new TextLabel(quillmar::title(file.app), Theme::rowSubtitle(), TextStyle::secondary));
    detail->addWidget(new TextLabel(QStringLiteral("·"), Theme::rowSubtitle(), TextStyle::secondary));
    auto* saved = new TextLabel(QStringLiteral("Saved ") + Format::relative(file.downloaded).toLower(),
                                Theme::rowSubtitle(), TextStyle::secondary);
    saved->setObjectName(QStringLiteral("saved"));
    detail->addWidget(saved);
    m_duplicate = new SourcePill(QStringLiteral("Duplicate"), std::nullopt, Theme::orange());
    detail->addWidget(m_duplicate);
    if (file.isHardLink()) {
        // One file under several names: no copy, and moving this name frees nothing.
        auto* link = new SourcePill(QStringLiteral("Hard link"), std::nullopt, Theme::secondaryLabel());
        link->setObjectName(QStringLiteral("hardLink"));
        link->setToolTip(file.links == 2 ? QStringLiteral("The same file as another name; moving this one "
                                                          "frees no space")
                                         : QStringLiteral("The same file as %1 other names; moving this one "
                                                          "frees no space")
                                               .arg(file.links - 1));
        detail->addWidget(link);
    }
    detail->addStretch(1);
    text->addLayout(detail);
    row->addLayout(text, 1);
    row->addSpacing(8);
    auto* size = new TextLabel(MessagingText::bytes(file.size), Theme::rowTitle(), TextStyle::secondary);
    size->setObjectName(QStringLiteral("size"));
    row->addWidget(size);
    connect(&service, &MessagingDownloads::duplicateExtrasChanged, this, &ChatFileRow::refresh);
    refresh();
}

void ChatFileRow::refresh() {
    m_mark->setState(isSelected() ? SelectionState::on : SelectionState::off);
    m_duplicate->setVisible(m_service.duplicateExtras().contains(m_file.id()));
    update();
}

void ChatFileRow::paintEvent(QPaintEvent*) {
    if (!isHovering()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(Theme::continuousRect(QRectF(rect()), 10), Theme::primary(0.05));
}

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
    qint64 total = 0;
    for (const ChatFile& f : m_files) total += f.size;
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
    haptic(HapticPattern::levelChange);
    m_service.select(m_files, state() != SelectionState::on);
}

void ChatKindSection::refresh() {
    const SelectionState s = state();
    m_mark->setState(s);
    m_selectAll->setToolTip(s == SelectionState::on ? QStringLiteral("Deselect all")
                                                    : QStringLiteral("Select all"));
    m_selectAll->setAccessibleName(m_selectAll->toolTip());
}

// ---- rules bar

ChatRulesBar::ChatRulesBar(MessagingDownloads& service, QWidget* parent)
    : QWidget(parent), m_service(service) {
    setObjectName(QStringLiteral("rulesBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new TextLabel(QStringLiteral("Suggest files"), Theme::caption(), TextStyle::secondary));

    const auto menuButton = [this](const QString& name, auto fill) {
        auto* button = new RuleMenu(QString(), false);
        button->setObjectName(name);
        auto* menu = new QMenu(button);
        fill(menu);
        button->setAction(
            [button, menu] { menu->exec(button->mapToGlobal(QPoint(0, button->height() + 2))); });
        return button;
    };
    m_age = menuButton(QStringLiteral("ageMenu"), [this](QMenu* menu) {
        menu->addAction(QStringLiteral("Any age"), this, [this] { chooseAge(std::nullopt); });
        menu->addSeparator();
        for (int n : MessagingText::ageChoices())
            menu->addAction(MessagingText::ageTitle(true, n), this, [this, n] { chooseAge(n); });
    });
    m_size = menuButton(QStringLiteral("sizeMenu"), [this](QMenu* menu) {
        menu->addAction(QStringLiteral("Any size"), this, [this] { chooseSize(std::nullopt); });
        menu->addSeparator();
        for (int n : MessagingText::sizeChoices())
            menu->addAction(MessagingText::sizeTitle(true, n), this, [this, n] { chooseSize(n); });
    });
    row->addWidget(m_age);
    row->addWidget(m_size);
    m_duplicates = new ChipButton(QStringLiteral("Duplicates"), false, [this] { toggleDuplicates(); });
    m_duplicates->setObjectName(QStringLiteral("duplicates"));
    m_duplicates->setToolTip(
        QStringLiteral("Extra copies of the same file; the first one you downloaded is kept"));
    row->addWidget(m_duplicates);
    row->addStretch(1);
    m_match = new QComboBox;
    m_match->setObjectName(QStringLiteral("match"));
    m_match->setAccessibleName(QStringLiteral("Match"));
    m_match->addItems({QStringLiteral("Any rule"), QStringLiteral("All rules")});
    m_match->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(m_match, &QComboBox::activated, this, [this](int index) { chooseMatchAll(index == 1); });
    row->addWidget(m_match);

    auto& prefs = AppsPreferences::shared();
    for (SettingSignals* s : std::initializer_list<SettingSignals*>{
             &prefs.messagingAgeOn, &prefs.messagingAgeDays, &prefs.messagingSizeOn, &prefs.messagingSizeMB,
             &prefs.messagingDuplicatesOn, &prefs.messagingMatchAll})
        connect(s, &SettingSignals::changed, this, &ChatRulesBar::refresh);
    refresh();
}

void ChatRulesBar::refresh() {
    auto& prefs = AppsPreferences::shared();
    m_age->setTitle(MessagingText::ageTitle(prefs.messagingAgeOn.get(), prefs.messagingAgeDays.get()));
    m_age->setProminent(prefs.messagingAgeOn.get());
    m_size->setTitle(MessagingText::sizeTitle(prefs.messagingSizeOn.get(), prefs.messagingSizeMB.get()));
    m_size->setProminent(prefs.messagingSizeOn.get());
    m_duplicates->setProminent(prefs.messagingDuplicatesOn.get());
    QSignalBlocker block(m_match);
    m_match->setCurrentIndex(prefs.messagingMatchAll.get() ? 1 : 0);
}

void ChatRulesBar::chooseAge(std::optional<int> days) {
    haptic(HapticPattern::levelChange);
    auto& prefs = AppsPreferences::shared();
    prefs.messagingAgeOn.set(days.has_value());
    if (days) prefs.messagingAgeDays.set(*days);
    m_service.selectSuggested();
}

void ChatRulesBar::chooseSize(std::optional<int> megabytes) {
    haptic(HapticPattern::levelChange);
    auto& prefs = AppsPreferences::shared();
    prefs.messagingSizeOn.set(megabytes.has_value());
    if (megabytes) prefs.messagingSizeMB.set(*megabytes);
    m_service.selectSuggested();
}

void ChatRulesBar::toggleDuplicates() {
    haptic(HapticPattern::levelChange);
    auto& prefs = AppsPreferences::shared();
    prefs.messagingDuplicatesOn.set(!prefs.messagingDuplicatesOn.get());
    m_service.selectSuggested();
    m_service.rulesChanged();
}

void ChatRulesBar::chooseMatchAll(bool all) {
    haptic(HapticPattern::levelChange);
    AppsPreferences::shared().messagingMatchAll.set(all);
    m_service.selectSuggested();
}

// ---- action bar

ChatActionBar::ChatActionBar(MessagingDownloads& service, QWidget* parent)
    : QWidget(parent), m_service(service) {
    setObjectName(QStringLiteral("actionBar"));
    auto* row = boxLayout<QHBoxLayout>(this, {28, 12, 28, 12}, 12);
    m_summary = new QWidget;
    auto* s = boxLayout<QHBoxLayout>(m_summary, {}, 12);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    m_title = new TextLabel({}, Theme::rowTitle());
    m_title->setObjectName(QStringLiteral("selectionTitle"));
    m_title->setNumericTransition(true);
    m_detail = new TextLabel({}, Theme::rowSubtitle(), TextStyle::secondary);
    m_detail->setObjectName(QStringLiteral("selectionDetail"));
    m_detail->setNumericTransition(true);
    lines->addWidget(m_title);
    lines->addWidget(m_detail);
    s->addLayout(lines);
    m_clear = accentTextButton(QStringLiteral("Clear"), [this] { m_service.clearSelection(); });
    m_clear->setObjectName(QStringLiteral("clear"));
    s->addWidget(m_clear);
    row->addWidget(m_summary);
    m_working = new QWidget;
    auto* w = new QHBoxLayout(m_working);
    w->setContentsMargins(0, 0, 0, 0);
    w->setSpacing(12);
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("moveProgress"));
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(140);
    w->addWidget(m_progress);
    w->addWidget(new TextLabel(QStringLiteral("Moving files…"), Theme::rowTitle(), TextStyle::secondary));
    row->addWidget(m_working);
    row->addStretch(1);
    m_move = glassButton(QStringLiteral("Move to…"), [this] { move(); });
    m_move->setObjectName(QStringLiteral("moveTo"));
    row->addWidget(m_move);
    m_trash = glassButton(
        QStringLiteral("Move to Trash"), [this] { confirmTrash(); }, true);
    m_trash->setObjectName(QStringLiteral("moveToTrash"));
    m_trash->setMinimumWidth(110);
    m_trash->setDefault(true);
    m_trash->setAutoDefault(true);
    row->addWidget(m_trash);
    connect(&service, &MessagingDownloads::changed, this, &ChatActionBar::refresh);
    connect(&AppsPreferences::shared().messagingKinds, &SettingSignals::changed, this,
            &ChatActionBar::refresh);
    connect(&AppsPreferences::shared().messagingApps, &SettingSignals::changed, this,
            &ChatActionBar::refresh);
    refresh();
}

void ChatActionBar::refresh() {
    const auto selected = m_service.selectedFiles();
    const int count = int(selected.size());
    const bool working = m_service.isWorking();
    m_summary->setVisible(!working);
    m_working->setVisible(working);
    m_progress->setValue(int(m_service.workFraction().value_or(0) * 1000));
    m_title->setText(MessagingText::selectionTitle(count));
    m_detail->setText(count == 0 ? QStringLiteral("Click files to choose them")
                                 : MessagingText::bytes(m_service.selectedSize()));
    m_clear->setVisible(count > 0);
    m_move->setEnabled(count > 0 && !working);
    m_trash->setEnabled(count > 0 && !working);
}

void ChatActionBar::move() {
    if (m_service.selectedFiles().empty() || m_service.isWorking()) return;
    const auto folder = AppsAlert::chooseFolder(QStringLiteral("Move here"), ChatScanner::downloadsFolder());
    if (folder) m_service.moveSelected(*folder);
}

void ChatActionBar::confirmTrash() {
    const auto selected = m_service.selectedFiles();
    if (selected.empty() || m_service.isWorking()) return;
    if (confirmDestructive(MessagingText::trashQuestion(int(selected.size())),
                           MessagingText::trashInformative(m_service.selectedSize()),
                           QStringLiteral("Move to Trash")))
        m_service.trashSelected();
}

// ---- detail pane

MessagingDetail::MessagingDetail(std::optional<ChatApp> app, bool showAll, MessagingDownloads& service,
                                 QWidget* parent)
    : QWidget(parent), m_app(app), m_showAll(showAll), m_service(service) {
    setObjectName(QStringLiteral("messagingDetail"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    const auto queue = [this] {
        if (m_queued) return;
        m_queued = true;
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    };
    // Selection changes update the tiles, rows and bar in place; the list is
    // rebuilt only when what it lists changes.
    for (auto signal : {&MessagingDownloads::filesChanged, &MessagingDownloads::duplicateExtrasChanged,
                        &MessagingDownloads::scanningChanged, &MessagingDownloads::readableChanged,
                        &MessagingDownloads::lastResultChanged})
        connect(&service, signal, this, queue);
    auto& prefs = AppsPreferences::shared();
    for (SettingSignals* s : std::initializer_list<SettingSignals*>{
             &prefs.messagingApps, &prefs.messagingKinds, &prefs.messagingAgeOn, &prefs.messagingAgeDays,
             &prefs.messagingSizeOn, &prefs.messagingSizeMB, &prefs.messagingDuplicatesOn,
             &prefs.messagingMatchAll, &prefs.messagingExcluded, &prefs.messagingIncludeMessages})
        connect(s, &SettingSignals::changed, this, queue);
    rebuild();
}

void MessagingDetail::setShowAll(bool showAll) {
    if (showAll == m_showAll) return;
    m_showAll = showAll;
    rebuild();
}

QList<ChatKindSection*> MessagingDetail::sections() const {
    return m_content ? m_content->findChildren<ChatKindSection*>() : QList<ChatKindSection*>{};
}

void MessagingDetail::rebuild() {
    m_queued = false;
    const auto files = MessagingText::paneFiles(m_service, m_app, m_showAll, QDateTime::currentDateTime());
    m_state = MessagingText::paneState(m_service, files);
    int scrolled = 0;
    if (auto* scroll = m_content ? m_content->findChild<QScrollArea*>() : nullptr)
        scrolled = scroll->verticalScrollBar()->value();
    QWidget* content = nullptr;
    using State = MessagingText::PaneState;
    switch (m_state) {
        case State::permission:
            content = new BigEmptyState(
                QStringLiteral("lock.doc"), QStringLiteral("Quillmar can't see your Downloads"),
                QStringLiteral("Make sure the folder ") + ChatScanner::downloadsFolder() +
                    QStringLiteral(" exists and you can open it, then scan again."),
                Theme::orange(), QStringLiteral("Scan again"), [this] { m_service.scan(true); });
            break;
        case State::loading:
            content = new LoadingState(QStringLiteral("Looking for chat downloads"),
                                       QStringLiteral("Checking where each file in Downloads came from"),
                                       std::nullopt, [this] { m_service.cancelScan(); });
            break;
        case State::empty:
            content = new BigEmptyState(
                QStringLiteral("tray"), QStringLiteral("No chat downloads"),
                QStringLiteral(
                    "Files you save from WhatsApp, Telegram, Signal, Slack or Discord show up here. "
                    "Your browser and chat apps record where each file came from, so nothing is "
                    "guessed from names."),
                Theme::secondaryLabel(), QStringLiteral("Scan again"), [this] { m_service.scan(true); });
            break;
        case State::content: content = buildContent(files); break;
    }
    content->setObjectName(QStringLiteral("messagingContent"));
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    m_layout->addWidget(content, 1);
    if (auto* scroll = content->findChild<QScrollArea*>()) {
        scroll->widget()->adjustSize();
        scroll->verticalScrollBar()->setValue(scrolled);
    }
}

QWidget* MessagingDetail::messagesNotice() {
    const auto enabled = m_service.enabledApps();
    if (!enabled.count(ChatApp::messages)) return nullptr;
    auto& prefs = AppsPreferences::shared();
    // This desktop has no messages app keeping attachments: say so where they would show.
    if (m_app != ChatApp::messages && !prefs.messagingIncludeMessages.get()) return nullptr;
    return new NoticeBanner(
        QStringLiteral("message"), QStringLiteral("No Messages attachments here"),
        QStringLiteral("This computer has no Messages app keeping attachments, so there is "
                       "nothing of it to review."),
        Theme::secondaryLabel());
}

QWidget* MessagingDetail::buildContent(const std::vector<ChatFile>& files) {
    auto* holder = new QWidget;
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(28, 4, 28, 24);
    column->setSpacing(20);

    const auto suggested = MessagingText::suggested(m_service, files, QDateTime::currentDateTime());
    qint64 total = 0, suggestedTotal = 0;
    for (const ChatFile& f : files) total += f.size;
    for (const ChatFile& f : suggested) suggestedTotal += f.size;
    QWidget* select = nullptr;
    if (!suggested.empty()) {
        auto* button = glassButton(QStringLiteral("Select suggested"), [this] {
            haptic(HapticPattern::generic);
            m_service.selectSuggested();
        });
        button->setObjectName(QStringLiteral("selectSuggested"));
        select = button;
    }
    auto* hero = new HeroHeader(
        MessagingText::bytes(total), std::nullopt, MessagingText::caption(int(files.size()), m_app),
        MessagingText::detail(int(suggested.size()), suggestedTotal), Theme::label(), select);
    hero->setObjectName(QStringLiteral("summary"));
    column->addWidget(hero);
    column->addWidget(new ChatRulesBar(m_service));
    if (!m_app || m_app == ChatApp::messages)
        if (QWidget* notice = messagesNotice()) {
            notice->setObjectName(QStringLiteral("messagesNotice"));
            column->addWidget(notice);
        }
    if (const auto result = m_service.lastResult()) {
        auto* banner =
            new NoticeBanner(QStringLiteral("checkmark.circle.fill"), *result, std::nullopt, Theme::green());
        banner->setObjectName(QStringLiteral("lastResult"));
        column->addWidget(banner);
    }
    if (files.empty()) {
        auto* empty = m_showAll
                          ? new EmptyState(QStringLiteral("checkmark.circle"), QStringLiteral("Nothing here"))
                          : new EmptyState(QStringLiteral("checkmark.circle"),
                                           QStringLiteral("Nothing matches your rules"),
                                           QStringLiteral("Change the rules above, or show everything."));
        empty->setObjectName(QStringLiteral("emptyNote"));
        column->addWidget(empty);
    }
    for (ChatFileKind kind : allChatFileKinds()) {
        std::vector<ChatFile> ofKind;
        for (const ChatFile& f : files)
            if (f.kind == kind) ofKind.push_back(f);
        if (!ofKind.empty()) column->addWidget(new ChatKindSection(kind, std::move(ofKind), m_service));
    }
    column->addStretch(1);
    outer->addWidget(transparentScroll(body), 1);
    outer->addWidget(new Hairline(0));
    outer->addWidget(new ChatActionBar(m_service));
    return holder;
}

// ---- the window

MessagingView::MessagingView(MessagingDownloads& service, QWidget* parent)
    : ToolWindow(256, QStringLiteral("Messaging downloads"), QStringLiteral("Nothing found yet"), 10, parent),
      m_service(service) {
    setObjectName(QStringLiteral("messagingWindow"));
    auto* settingsRow = new ColumnRow(
        QStringLiteral("Apps and cleanup"), QStringLiteral("gearshape"), false, std::nullopt, false,
        std::nullopt, [] { SettingsEnvironment::current().openModulePage(QStringLiteral("apps.messaging")); },
        new SymbolView(QStringLiteral("chevron.right"), 10, TextStyle::tertiary));
    settingsRow->setObjectName(QStringLiteral("appsAndCleanup"));
    settingsRow->setToolTip(QStringLiteral("Which apps, which kinds of files, and automatic cleanup"));
    setFooter(settingsRow);

    m_show = new SegmentedPicker({QStringLiteral("Everything"), QStringLiteral("Suggested")});
    m_show->setObjectName(QStringLiteral("show"));
    m_show->setAccessibleName(QStringLiteral("Show"));
    m_show->setToolTip(QStringLiteral("Show every file, or only files your rules suggest"));
    connect(m_show, &SegmentedPicker::currentChanged, this, [this](int index) { setShowAll(index == 0); });
    headerButtons()->addWidget(m_show);
    m_scan = glassButton(QStringLiteral("Scan again"), [this] {
        if (m_service.isScanning())
            m_service.cancelScan();
        else
            m_service.scan(true);
    });
    m_scan->setObjectName(QStringLiteral("scan"));
    m_scan->setToolTip(QStringLiteral("Look for chat downloads again"));
    headerButtons()->addWidget(m_scan);
    m_detail = new MessagingDetail(m_app, m_showAll, m_service);
    pane()->addWidget(m_detail, 1);
    setMinimumSize(780, 480);

    const auto queue = [this] {
        if (m_queued) return;
        m_queued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_queued = false;
                rebuildColumn();
                refreshHeader();
            },
            Qt::QueuedConnection);
    };
    for (auto signal : {&MessagingDownloads::filesChanged, &MessagingDownloads::scanningChanged})
        connect(&service, signal, this, queue);
    connect(&service, &MessagingDownloads::changed, this, queue);
    auto& prefs = AppsPreferences::shared();
    for (SettingSignals* s : std::initializer_list<SettingSignals*>{
             &prefs.messagingApps, &prefs.messagingKinds, &prefs.messagingExcluded})
        connect(s, &SettingSignals::changed, this, queue);
    rebuildColumn();
    refreshHeader();
}

void MessagingView::chooseApp(std::optional<ChatApp> app) {
    if (app == m_app) return;
    m_app = app;
    // Another app gets a pane of its own.
    auto* detail = new MessagingDetail(m_app, m_showAll, m_service);
    pane()->replaceWidget(m_detail, detail);
    m_detail->hide();
    m_detail->deleteLater();
    m_detail = detail;
    rebuildColumn();
    refreshHeader();
}

void MessagingView::setShowAll(bool showAll) {
    m_showAll = showAll;
    {
        QSignalBlocker block(m_show);
        m_show->setCurrent(showAll ? 0 : 1);
    }
    m_detail->setShowAll(showAll);
}

void MessagingView::rebuildColumn() {
    const auto shown = m_service.shown();
    const auto total = MessagingText::size(shown);
    columnTitle()->setDetail(total ? *total + QStringLiteral(" found") : QStringLiteral("Nothing found yet"));
    clearLater(columnRows());
    const auto row = [this](std::optional<ChatApp> app, const QString& title, const QString& symbol,
                            const std::vector<ChatFile>& files) {
        const auto size = MessagingText::size(files);
        auto* r = new ColumnRow(
            title, symbol, app == m_app, std::nullopt, false, std::nullopt, [this, app] { chooseApp(app); },
            size ? new ColumnCount(*size) : nullptr);
        r->setObjectName(QStringLiteral("app.") + (app ? rawValue(*app) : QStringLiteral("all")));
        columnRows()->addWidget(r);
    };
    row(std::nullopt, QStringLiteral("All chat apps"), QStringLiteral("tray.and.arrow.down"), shown);
    columnRows()->addWidget(new ColumnGroupTitle(QStringLiteral("Apps")));
    const auto enabled = m_service.enabledApps();
    for (ChatApp app : allChatApps()) {
        if (!enabled.count(app)) continue;
        std::vector<ChatFile> ofApp;
        for (const ChatFile& f : shown)
            if (f.app == app) ofApp.push_back(f);
        row(app, title(app), symbol(app), ofApp);
    }
}

void MessagingView::refreshHeader() {
    header()->setTitle(m_app ? title(*m_app) : QStringLiteral("All chat apps"));
    header()->setSubtitle(MessagingText::subtitle(m_service));
    m_scan->setText(m_service.isScanning() ? QStringLiteral("Stop") : QStringLiteral("Scan again"));
}

}  // namespace quillmar
