#include "Features/CommandBar/Radial/RadialSliceList.h"

#include "Design/PressableButton.h"
#include "Design/RowLabel.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/CommandBar/Radial/RadialItem.h"
#include "Features/CommandBar/Radial/RadialKeysRecorder.h"
#include "Platform/Workspace/DesktopEntries.h"
#include "Settings/SettingsForm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <map>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

const QString kRadialToolID = u"shortcut.radialMenu"_s;

QString trimmedSpaces(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return text.mid(start, end - start);
}

RadialSlice newSlice(RadialSlice::Kind kind, const QString& title, const QString& value = {}) {
    RadialSlice s;
    s.kind = kind;
    s.title = title;
    s.value = value;
    return s;
}

PressableButton* iconButton(const QString& symbol, const QString& help, bool disabled,
                            std::function<void()> action, QWidget* parent) {
    auto* b = new PressableButton(0.9, true, 9, parent);
    b->setSymbol(symbol);
    b->setLabelFont(Theme::font(10, QFont::DemiBold));
    b->setFixedSize(18, 18);
    b->setToolTip(help);
    b->setAccessibleName(help);
    b->setEnabled(!disabled);
    b->setAction(std::move(action));
    return b;
}

}  // namespace

// ---------------------------------------------------------------- icon

RadialSliceIcon::RadialSliceIcon(const RadialSlice& slice, QWidget* parent)
    : QWidget(parent), m_slice(slice) {
    setFixedSize(26, 26);
}

QString RadialSliceIcon::symbol(const RadialSlice& slice) {
    if (slice.isUnknown()) return u"questionmark.circle"_s;
    if (slice.symbol) return *slice.symbol;
    switch (slice.kind) {
        case RadialSlice::Kind::url: return u"globe"_s;
        case RadialSlice::Kind::tool: {
            const auto tool = CommandToolCatalog::tool(slice.value);
            return tool ? tool->symbol : u"bolt"_s;
        }
        case RadialSlice::Kind::keys: return u"keyboard"_s;
        case RadialSlice::Kind::submenu: return u"circle.grid.cross"_s;
        default: return u"doc"_s;
    }
}

void RadialSliceIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    using K = RadialSlice::Kind;
    if (m_slice.kind == K::app || m_slice.kind == K::file || m_slice.kind == K::folder) {
        const QIcon icon = RadialIcons::icon(RadialApps::expandTilde(m_slice.value));
        const QRect r(1, 1, 24, 24);
        if (!icon.isNull())
            icon.paint(&p, r);
        else
            Symbols::paint(p, r,
                           m_slice.kind == K::app    ? u"app"_s
                           : m_slice.kind == K::file ? u"doc"_s
                                                     : u"folder"_s,
                           Theme::secondaryLabel(), 16);
        return;
    }
    IconBadge::paint(p, QRectF(0, 0, 26, 26), symbol(m_slice), std::nullopt);
}

// ---------------------------------------------------------------- prompts

RadialPrompts RadialPrompts::standard() {
    RadialPrompts prompts;
    prompts.choose = [](RadialSlice::Kind kind) { return RadialSliceEditor::choose(kind); };
    prompts.edit = [](const RadialSlice& slice, bool isNew,
                      bool allowsSubmenu) -> std::optional<RadialSlice> {
        RadialSliceEditor editor(slice, isNew, allowsSubmenu);
        if (editor.exec() != QDialog::Accepted) return std::nullopt;
        return RadialSliceEditor::finished(editor.slice());
    };
    return prompts;
}

// ---------------------------------------------------------------- list

RadialSliceList::RadialSliceList(std::vector<RadialSlice> slices, int depth, QWidget* parent)
    : QWidget(parent), m_slices(std::move(slices)), m_depth(depth) {
    setObjectName(u"radialSliceList"_s);
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(4);
    layout->addLayout(m_rows);

    m_add = new QPushButton(u"Add slice"_s, this);
    m_add->setObjectName(u"addSlice"_s);
    auto* menu = new QMenu(m_add);
    using K = RadialSlice::Kind;
    menu->addAction(u"App…"_s, this, [this] { addFromPanel(K::app); });
    menu->addAction(u"File…"_s, this, [this] { addFromPanel(K::file); });
    menu->addAction(u"Folder…"_s, this, [this] { addFromPanel(K::folder); });
    menu->addAction(u"Website…"_s, this, [this] { edit(newSlice(K::url, u"Website"_s), true); });
    QMenu* tools = menu->addMenu(u"Quillmar action"_s);
    // The tools whose feature is on, rebuilt each time the menu opens.
    connect(tools, &QMenu::aboutToShow, this, [this, tools] {
        tools->clear();
        for (auto& [group, list] : grouped(CommandToolCatalog::available({kRadialToolID}))) {
            QMenu* sub = tools->addMenu(group);
            for (const CommandTool& tool : list)
                sub->addAction(tool.title, this, [this, title = tool.title, id = tool.id] {
                    append(newSlice(K::tool, title, id));
                });
        }
    });
    menu->addAction(u"Keyboard shortcut…"_s, this, [this] { edit(newSlice(K::keys, u"Shortcut"_s), true); });
    if (m_depth == 0) {
        menu->addSeparator();
        menu->addAction(u"Submenu…"_s, this, [this] {
            RadialSlice s = newSlice(K::submenu, u"More"_s);
            s.symbol = u"circle.grid.cross"_s;
            edit(s, true);
        });
    }
    m_add->setMenu(menu);
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(m_add);
    addRow->addStretch(1);
    layout->addLayout(addRow);
    rebuild();
}

void RadialSliceList::setSlices(std::vector<RadialSlice> slices) {
    if (slices == m_slices) return;
    m_slices = std::move(slices);
    rebuild();
}

QString RadialSliceList::kindName(RadialSlice::Kind kind) {
    switch (kind) {
        case RadialSlice::Kind::app: return u"App"_s;
        case RadialSlice::Kind::file: return u"File"_s;
        case RadialSlice::Kind::folder: return u"Folder"_s;
        case RadialSlice::Kind::url: return u"Website"_s;
        case RadialSlice::Kind::tool: return u"Quillmar action"_s;
        case RadialSlice::Kind::keys: return u"Keyboard shortcut"_s;
        case RadialSlice::Kind::submenu: return u"Submenu"_s;
    }
    return {};
}

QString RadialSliceList::summary(const RadialSlice& slice) {
    using K = RadialSlice::Kind;
    if (slice.isUnknown()) return u"Made by a newer version · kept as it is"_s;
    switch (slice.kind) {
        case K::app:
        case K::file:
        case K::folder: {
            const QString path = RadialApps::expandTilde(slice.value);
            return kindName(slice.kind) +
                   (path.isEmpty() || !QFileInfo::exists(path) ? u" · missing"_s : QString());
        }
        case K::url: return slice.value.isEmpty() ? u"Website"_s : slice.value;
        case K::tool: {
            const auto tool = CommandToolCatalog::tool(slice.value);
            if (!tool) return u"Action no longer available"_s;
            if (tool->feature && !CommandToolCatalog::isFeatureOn(*tool->feature))
                return quillmar::title(*tool->feature) + u" is off"_s;
            return tool->group;
        }
        case K::keys: return slice.keys ? u"Presses "_s + slice.keys->display() : u"No keys set"_s;
        case K::submenu: {
            const size_t n = slice.children.size();
            return u"Submenu · "_s + QString::number(n) + u" slice"_s + (n == 1 ? QString() : u"s"_s);
        }
    }
    return {};
}

std::vector<std::pair<QString, std::vector<CommandTool>>> RadialSliceList::grouped(
    std::vector<CommandTool> tools) {
    std::map<QString, std::vector<CommandTool>> groups;
    for (CommandTool& t : tools)
        if (t.id != kRadialToolID) groups[t.group].push_back(std::move(t));
    return {std::make_move_iterator(groups.begin()), std::make_move_iterator(groups.end())};
}

void RadialSliceList::write() {
    rebuild();
    if (onChange) onChange(m_slices);
}

void RadialSliceList::move(size_t index, int by) {
    const long long target = (long long)index + by;
    if (index >= m_slices.size() || target < 0 || target >= (long long)m_slices.size()) return;
    std::swap(m_slices[index], m_slices[size_t(target)]);
    write();
}

void RadialSliceList::moveTo(size_t from, size_t to) {
    if (from >= m_slices.size()) return;
    to = std::min(to, m_slices.size() - 1);
    if (from == to) return;
    RadialSlice moving = m_slices[from];
    m_slices.erase(m_slices.begin() + long(from));
    m_slices.insert(m_slices.begin() + long(to), std::move(moving));
    write();
}

namespace {
const QString kRowMime = u"application/x-quillmar-radial-row"_s;
}

bool RadialSliceList::eventFilter(QObject* watched, QEvent* event) {
    // Rows are dragged by their body; the buttons on them keep their clicks.
    auto* row = qobject_cast<QWidget*>(watched);
    const auto it = std::find(m_rowWidgets.begin(), m_rowWidgets.end(), row);
    if (it == m_rowWidgets.end()) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        m_pressAt = static_cast<QMouseEvent*>(event)->position().toPoint();
    } else if (event->type() == QEvent::MouseMove) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!(mouse->buttons() & Qt::LeftButton) ||
            (mouse->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return false;
        auto* drag = new QDrag(row);
        auto* data = new QMimeData;
        data->setData(kRowMime, QByteArray::number(qlonglong(it - m_rowWidgets.begin())));
        drag->setMimeData(data);
        drag->setPixmap(row->grab());
        drag->setHotSpot(m_pressAt);
        drag->exec(Qt::MoveAction);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void RadialSliceList::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(kRowMime) && event->source() && event->source()->parent() == this)
        event->acceptProposedAction();
}

void RadialSliceList::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasFormat(kRowMime)) event->acceptProposedAction();
}

size_t RadialSliceList::dropIndex(int y) const {
    size_t index = 0;
    for (QWidget* row : m_rowWidgets)
        if (y > row->geometry().center().y()) ++index;
    return index;
}

void RadialSliceList::dropEvent(QDropEvent* event) {
    bool ok = false;
    const qlonglong from = event->mimeData()->data(kRowMime).toLongLong(&ok);
    if (!ok || from < 0) return;
    size_t to = dropIndex(event->position().toPoint().y());
    if (to > size_t(from)) --to;  // the row leaves its own place first
    event->acceptProposedAction();
    // After the drag's own event loop has returned, so the dragged row may be rebuilt.
    QMetaObject::invokeMethod(
        this, [this, from, to] { moveTo(size_t(from), to); }, Qt::QueuedConnection);
}

void RadialSliceList::append(const RadialSlice& slice) {
    if (m_slices.size() >= kMaxSlices) return;
    m_slices.push_back(slice);
    write();
}

void RadialSliceList::remove(const QUuid& id) {
    std::erase_if(m_slices, [&](const RadialSlice& s) { return s.id == id; });
    write();
}

void RadialSliceList::addFromPanel(RadialSlice::Kind kind) {
    if (!prompts.choose) return;
    const auto path = prompts.choose(kind);
    if (!path) return;
    append(newSlice(kind, RadialApps::displayName(*path), RadialApps::tildeForHome(*path)));
}

void RadialSliceList::edit(const RadialSlice& slice, bool isNew) {
    if (!prompts.edit) return;
    const auto saved = prompts.edit(slice, isNew, m_depth == 0);
    if (!saved) return;
    for (RadialSlice& s : m_slices)
        if (s.id == saved->id) {
            s = *saved;
            write();
            return;
        }
    append(*saved);
}

void RadialSliceList::rebuild() {
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();  // gone from the layout now, deleted once its events are done
            w->deleteLater();
        }
        delete item;
    }
    m_rowWidgets.clear();
    if (m_slices.empty()) {
        auto* empty = new TextLabel(u"No slices yet"_s, Theme::rowTitle(), TextStyle::secondary, this);
        empty->setObjectName(u"noSlices"_s);
        m_rows->addWidget(empty);
    }
    for (size_t i = 0; i < m_slices.size(); ++i) {
        const RadialSlice& slice = m_slices[i];
        auto* row = new QWidget(this);
        row->setObjectName(u"sliceRow"_s);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 2, 0, 2);
        h->setSpacing(12);
        auto* number =
            new TextLabel(QString::number(i + 1), Theme::font(11, QFont::DemiBold, Theme::Design::rounded),
                          TextStyle::tertiary, row);
        number->setFixedWidth(16);
        h->addWidget(number);
        h->addWidget(new RadialSliceIcon(slice, row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        const QString fallbackTitle = slice.isUnknown() ? u"Unknown slice"_s : kindName(slice.kind);
        auto* title = new TextLabel(slice.title.isEmpty() ? fallbackTitle : slice.title, Theme::rowTitle(),
                                    TextStyle::primary, row);
        title->setObjectName(u"sliceTitle"_s);
        auto* sub = new TextLabel(summary(slice), Theme::rowSubtitle(), TextStyle::secondary, row);
        sub->setObjectName(u"sliceSummary"_s);
        sub->setMaxLines(1);
        sub->setProperty("elidesOnPurpose", true);
        texts->addWidget(title);
        texts->addWidget(sub);
        h->addLayout(texts, 1);
        const QUuid id = slice.id;
        auto indexOf = [this, id]() -> size_t {
            for (size_t k = 0; k < m_slices.size(); ++k)
                if (m_slices[k].id == id) return k;
            return m_slices.size();
        };
        auto* up = iconButton(
            u"chevron.up"_s, u"Move earlier"_s, i == 0, [this, indexOf] { move(indexOf(), -1); }, row);
        up->setObjectName(u"moveEarlier"_s);
        auto* down = iconButton(
            u"chevron.down"_s, u"Move later"_s, i + 1 == m_slices.size(),
            [this, indexOf] { move(indexOf(), 1); }, row);
        down->setObjectName(u"moveLater"_s);
        h->addWidget(up);
        h->addWidget(down);
        auto* editButton = new QPushButton(u"Edit"_s, row);
        editButton->setObjectName(u"editSlice"_s);
        editButton->setEnabled(!slice.isUnknown());
        connect(editButton, &QPushButton::clicked, this, [this, indexOf] {
            const size_t k = indexOf();
            if (k < m_slices.size()) edit(m_slices[k], false);
        });
        h->addWidget(editButton);
        auto* removeButton = new PressableButton(0.9, false, 10, row);
        removeButton->setObjectName(u"removeSlice"_s);
        removeButton->setSymbol(u"minus.circle.fill"_s);
        removeButton->setToolTip(u"Remove slice"_s);
        removeButton->setAccessibleName(u"Remove slice"_s);
        removeButton->setFixedSize(20, 20);
        removeButton->setAction([this, id] { remove(id); });
        h->addWidget(removeButton);
        row->installEventFilter(this);
        row->setCursor(Qt::OpenHandCursor);
        m_rowWidgets.push_back(row);
        m_rows->addWidget(row);
    }
    m_add->setEnabled(m_slices.size() < kMaxSlices);
}

// ---------------------------------------------------------------- editor

const QStringList& RadialSliceEditor::symbols() {
    static const QStringList list{
        u"globe"_s,
        u"safari"_s,
        u"link"_s,
        u"bolt"_s,
        u"star"_s,
        u"heart"_s,
        u"bookmark"_s,
        u"house"_s,
        u"briefcase"_s,
        u"envelope"_s,
        u"message"_s,
        u"phone"_s,
        u"video"_s,
        u"music.note"_s,
        u"play.circle"_s,
        u"photo"_s,
        u"doc.text"_s,
        u"folder"_s,
        u"terminal"_s,
        u"keyboard"_s,
        u"command"_s,
        u"arrow.uturn.backward"_s,
        u"arrow.uturn.forward"_s,
        u"doc.on.doc"_s,
        u"doc.on.clipboard"_s,
        u"scissors"_s,
        u"magnifyingglass"_s,
        u"circle.grid.cross"_s,
        u"rectangle.split.2x2"_s,
        u"square.grid.2x2"_s,
        u"gearshape"_s,
        u"sparkles"_s,
    };
    return list;
}

bool RadialSliceEditor::isValid(const RadialSlice& slice, bool allowsSubmenu) {
    if (trimmedSpaces(slice.title).isEmpty()) return false;
    switch (slice.kind) {
        case RadialSlice::Kind::app:
        case RadialSlice::Kind::file:
        case RadialSlice::Kind::folder:
        case RadialSlice::Kind::tool: return !slice.value.isEmpty();
        case RadialSlice::Kind::url: return RadialLinks::normalize(slice.value).has_value();
        case RadialSlice::Kind::keys: return slice.keys.has_value();
        case RadialSlice::Kind::submenu: return allowsSubmenu;
    }
    return false;
}

RadialSlice RadialSliceEditor::finished(RadialSlice slice) {
    slice.title = trimmedSpaces(slice.title);
    if (slice.kind == RadialSlice::Kind::url) slice.value = trimmedSpaces(slice.value);
    return slice;
}

std::optional<QString> RadialSliceEditor::choose(RadialSlice::Kind kind) {
    return choose(kind, u"Choose"_s, {});
}

namespace {
/// Shows launchers by their names; the model keeps file names, which the panel's
/// name field and its choice go by.
class LauncherNameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() == 0)
            option->text =
                RadialSliceEditor::launcherLabel(index.data(QFileSystemModel::FilePathRole).toString());
    }
};
}  // namespace

QString RadialSliceEditor::launcherLabel(const QString& path) {
    if (path.endsWith(u".desktop"_s))
        if (const auto entry = Platform::DesktopEntries::read(path); entry && !entry->name.isEmpty())
            return entry->name;
    return QFileInfo(path).fileName();
}

std::unique_ptr<QFileDialog> RadialSliceEditor::chooser(RadialSlice::Kind kind, const QString& prompt,
                                                        const QString& message) {
    auto dialog = std::make_unique<QFileDialog>();
    dialog->setLabelText(QFileDialog::Accept, prompt);
    if (!message.isEmpty()) dialog->setWindowTitle(message);
    if (kind == RadialSlice::Kind::folder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    if (kind == RadialSlice::Kind::app) {
        // Applications are their desktop entries here; the panel of our own draws their names.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setNameFilter(u"Applications (*.desktop)"_s);
        const QString own =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/applications"_s;
        const QStringList dirs = QStandardPaths::locateAll(
            QStandardPaths::GenericDataLocation, u"applications"_s, QStandardPaths::LocateDirectory);
        dialog->setDirectory(QFileInfo(own).isDir() ? own
                             : dirs.isEmpty()       ? u"/usr/share/applications"_s
                                                    : dirs.first());
        for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>())
            if (qobject_cast<QFileSystemModel*>(view->model()))
                view->setItemDelegate(new LauncherNameDelegate(view));
    }
    return dialog;
}

std::optional<QString> RadialSliceEditor::choose(RadialSlice::Kind kind, const QString& prompt,
                                                 const QString& message) {
    const auto dialog = chooser(kind, prompt, message);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    return dialog->selectedFiles().constFirst();
}

RadialSliceEditor::RadialSliceEditor(RadialSlice slice, bool isNew, bool allowsSubmenu, QWidget* parent)
    : QDialog(parent), m_slice(std::move(slice)), m_isNew(isNew), m_allowsSubmenu(allowsSubmenu) {
    using K = RadialSlice::Kind;
    setObjectName(u"radialSliceEditor"_s);
    setWindowTitle(isNew ? u"Add slice"_s : u"Edit slice"_s);
    setFixedSize(500, m_slice.kind == K::submenu ? 620 : 440);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* form = new SettingsForm(this);
    outer->addWidget(form, 1);

    FormSection* basics = form->addSection();
    m_title = new QLineEdit(m_slice.title);
    m_title->setObjectName(u"sliceTitleField"_s);
    m_title->setMinimumWidth(240);
    connect(m_title, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_slice.title = t;
        changed();
    });
    basics->addLabeledRow(u"Title"_s, m_title);
    basics->addLabeledRow(u"Kind"_s, new TextLabel(RadialSliceList::kindName(m_slice.kind), Theme::rowTitle(),
                                                   TextStyle::secondary));

    FormSection* target = form->addSection();
    switch (m_slice.kind) {
        case K::app:
        case K::file:
        case K::folder: {
            auto* box = new QWidget;
            auto* h = new QHBoxLayout(box);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(8);
            m_pathIcon = new QLabel(box);
            m_pathIcon->setFixedSize(18, 18);
            m_pathLabel = new QLabel(box);
            m_pathLabel->setObjectName(u"slicePath"_s);
            m_pathLabel->setMaximumWidth(220);
            auto* chooseButton = new QPushButton(u"Choose…"_s, box);
            chooseButton->setObjectName(u"choosePath"_s);
            connect(chooseButton, &QPushButton::clicked, this, &RadialSliceEditor::choosePath);
            h->addWidget(m_pathIcon);
            h->addWidget(m_pathLabel);
            h->addWidget(chooseButton);
            target->addLabeledRow(RadialSliceList::kindName(m_slice.kind), box);
            break;
        }
        case K::url: {
            auto* address = new QLineEdit(m_slice.value);
            address->setObjectName(u"sliceAddress"_s);
            address->setPlaceholderText(u"example.org or https://…"_s);
            address->setMinimumWidth(240);
            target->addLabeledRow(u"Address"_s, address);
            m_warning = new TextLabel(u"That doesn't look like a web address."_s, Theme::rowSubtitle());
            m_warning->setObjectName(u"addressWarning"_s);
            m_warning->setColor(Theme::orange());
            target->addRow(m_warning);
            connect(address, &QLineEdit::textChanged, this, [this](const QString& t) {
                m_slice.value = t;
                changed();
            });
            break;
        }
        case K::tool: {
            auto* picker = new QComboBox;
            picker->setObjectName(u"sliceAction"_s);
            auto* model = new QStandardItemModel(picker);
            for (auto& [group, tools] : RadialSliceList::grouped(CommandToolCatalog::everything())) {
                auto* header = new QStandardItem(group);
                header->setFlags(Qt::NoItemFlags);
                QFont f = header->font();
                f.setBold(true);
                header->setFont(f);
                model->appendRow(header);
                for (const CommandTool& tool : tools) {
                    auto* item = new QStandardItem(u"  "_s + tool.title);
                    item->setData(tool.id, Qt::UserRole);
                    model->appendRow(item);
                }
            }
            picker->setModel(model);
            picker->setCurrentIndex(picker->findData(m_slice.value, Qt::UserRole));
            connect(picker, &QComboBox::currentIndexChanged, this, [this, picker](int) {
                m_slice.value = picker->currentData(Qt::UserRole).toString();
                changed();
            });
            target->addLabeledRow(u"Action"_s, picker);
            break;
        }
        case K::keys: {
            auto* recorder = new RadialKeysRecorder(m_slice.keys);
            connect(recorder, &RadialKeysRecorder::keysChanged, this,
                    [this](const std::optional<Shortcut>& keys) {
                        m_slice.keys = keys;
                        changed();
                    });
            target->addLabeledRow(u"Keys"_s, recorder);
            target->addRow(
                new WrappingLabel(u"Pressed in the app in front, after you let go of your own keys."_s,
                                  Theme::rowSubtitle(), TextStyle::secondary));
            break;
        }
        case K::submenu:
            target->addRow(new WrappingLabel(
                u"A submenu opens its own ring. Point back at the middle or press Esc to return."_s,
                Theme::rowSubtitle(), TextStyle::secondary));
            break;
    }

    if (m_slice.kind == K::url || m_slice.kind == K::tool || m_slice.kind == K::keys ||
        m_slice.kind == K::submenu) {
        FormSection* iconSection = form->addSection();
        auto* icons = new QComboBox;
        icons->setObjectName(u"sliceIcon"_s);
        icons->addItem(u"Automatic"_s);
        for (const QString& name : symbols())
            icons->addItem(Symbols::icon(name, 16, Theme::label()), name, name);
        icons->setCurrentIndex(m_slice.symbol ? std::max(0, icons->findData(*m_slice.symbol)) : 0);
        connect(icons, &QComboBox::currentIndexChanged, this, [this, icons](int index) {
            if (index <= 0)
                m_slice.symbol.reset();
            else
                m_slice.symbol = icons->itemData(index).toString();
            changed();
        });
        iconSection->addLabeledRow(u"Icon"_s, icons);
    }
    if (m_slice.kind == K::submenu) {
        FormSection* children = form->addSection(u"Slices in this submenu"_s);
        auto* list = new RadialSliceList(m_slice.children, 1);
        list->onChange = [this](const std::vector<RadialSlice>& slices) {
            m_slice.children = slices;
            changed();
        };
        children->addRow(list);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 16, 16, 16);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(u"Cancel"_s, this);
    cancel->setObjectName(u"cancelSlice"_s);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_save = new QPushButton(isNew ? u"Add"_s : u"Save"_s, this);
    m_save->setObjectName(u"saveSlice"_s);
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (isValid(m_slice, m_allowsSubmenu)) accept();
    });
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    outer->addLayout(buttons);
    changed();
}

void RadialSliceEditor::changed() {
    m_save->setEnabled(isValid(m_slice, m_allowsSubmenu));
    if (m_warning) m_warning->setVisible(!m_slice.value.isEmpty() && !RadialLinks::normalize(m_slice.value));
    if (m_pathLabel) {
        const bool has = !m_slice.value.isEmpty();
        const QString path = RadialApps::expandTilde(m_slice.value);
        m_pathLabel->setVisible(has);
        m_pathIcon->setVisible(has);
        m_pathLabel->setText(m_pathLabel->fontMetrics().elidedText(
            QFileInfo(m_slice.value).fileName(), Qt::ElideMiddle, m_pathLabel->maximumWidth()));
        m_pathIcon->setPixmap(has ? RadialIcons::icon(path).pixmap(18, 18) : QPixmap());
    }
}

void RadialSliceEditor::choosePath() {
    if (!prompts.choose) return;
    const auto path = prompts.choose(m_slice.kind);
    if (!path) return;
    m_slice.value = RadialApps::tildeForHome(*path);
    if (m_slice.title.isEmpty() || m_isNew) {
        m_slice.title = RadialApps::displayName(*path);
        QSignalBlocker block(m_title);
        m_title->setText(m_slice.title);
    }
    changed();
}

}  // namespace quillmar
