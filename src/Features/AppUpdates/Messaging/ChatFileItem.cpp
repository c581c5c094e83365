#include "Features/AppUpdates/Messaging/MessagingView.h"

#include "Core/Format.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/Messaging/MessagingDownloads.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"
#include "Settings/SettingsEnvironment.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace quillmar {

namespace {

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

QString hardLinkNote(const ChatFile& file) {
    return file.links == 2 ? QStringLiteral("The same file as another name; moving this one frees no space")
                           : QStringLiteral("The same file as %1 other names; moving this one frees no space")
                                 .arg(file.links - 1);
}

/// The tile's square: the ring over the thumbnail, for videos the play badge, and for a file
/// with other names the "Hard link" badge (on dark glass, like the play badge, so it reads over
/// any picture).
class TileOverlay : public QWidget {
public:
    TileOverlay(bool video, bool hardLink, QWidget* parent)
        : QWidget(parent), m_video(video), m_hardLink(hardLink) {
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
        if (m_hardLink) {
            const QFont font = Theme::font(11, QFont::DemiBold);
            const QString title = QStringLiteral("Hard link");
            const double textWidth = QFontMetricsF(font).horizontalAdvance(title);
            const double w = 5 + 10 + 2 + textWidth + 6, h = 19;
            const QRectF badge(width() - 6 - w, height() - 6 - h, w, h);
            p.setPen(Qt::NoPen);
            p.fillPath(Theme::capsule(badge), QColor(0, 0, 0, 180));
            Symbols::paint(p, QRectF(badge.left() + 5, badge.top() + 4.5, 10, 10), QStringLiteral("link"),
                           Qt::white, 10);
            p.setPen(Qt::white);
            p.setFont(font);
            p.drawText(QRectF(badge.left() + 17, badge.top(), textWidth + 2, h),
                       Qt::AlignVCenter | Qt::AlignLeft, title);
        }
    }

private:
    bool m_video, m_hardLink;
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
    SettingsEnvironment::current().playHaptic(HapticPattern::levelChange);
    m_service.toggle(m_file);
}

void ChatFileItem::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) openFile(m_file);
}

void ChatFileItem::contextMenuEvent(QContextMenuEvent* event) { m_menu->exec(event->globalPos()); }

ChatFileTile::ChatFileTile(const ChatFile& file, MessagingDownloads& service, QWidget* parent)
    : ChatFileItem(file, service, parent) {
    setObjectName(QStringLiteral("chatFileTile"));
    const QString name = QFileInfo(file.path).fileName();
    setToolTip(file.isHardLink() ? name + u'\n' + hardLinkNote(file) : name);
    setAccessibleName(name);
    if (file.isHardLink()) setAccessibleDescription(QStringLiteral("Hard link. ") + hardLinkNote(file));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_square = new QWidget;
    m_square->setFixedSize(104, 104);
    new FileThumbnail(file.path, 104, 10, m_square);
    auto* overlay = new TileOverlay(file.kind == ChatFileKind::videos, file.isHardLink(), m_square);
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
    age->setProperty(MessagingText::kAgeOf, file.downloaded);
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
    saved->setProperty(MessagingText::kAgeOf, file.downloaded);
    detail->addWidget(saved);
    m_duplicate = new SourcePill(QStringLiteral("Duplicate"), std::nullopt, Theme::orange());
    detail->addWidget(m_duplicate);
    if (file.isHardLink()) {
        // One file under several names: no copy, and moving this name frees nothing.
        auto* link = new SourcePill(QStringLiteral("Hard link"));
        link->setObjectName(QStringLiteral("hardLink"));
        link->setToolTip(hardLinkNote(file));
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

}  // namespace quillmar
