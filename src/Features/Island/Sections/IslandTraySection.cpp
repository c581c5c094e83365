#include "Features/Island/Sections/IslandTraySection.h"

#include "Core/HUD.h"
#include "Design/BoxLayout.h"
#include "Design/Symbols.h"
#include "Features/Island/IslandComponents.h"
#include "Features/Island/IslandHub.h"
#include "Features/Island/Sections/IslandFileTile.h"
#include "Features/Island/Services/IslandFileTray.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

/// The empty tray: an invitation inside a dashed outline.
class EmptyTray : public QWidget {
public:
    explicit EmptyTray(QWidget* parent) : QWidget(parent) {
        setObjectName(u"islandTrayEmpty"_s);
        setMinimumHeight(120);
        setAccessibleName(u"Drop files on the island"_s);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(IslandColors::white(0.2), 1.2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setDashPattern({6 / 1.2, 5 / 1.2});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 18, 18);
        const QFont title = islandFont(14, QFont::DemiBold);
        const QFont detail = islandFont(11.5, QFont::Normal);
        const double h1 = QFontMetricsF(title).height();
        const double h2 = QFontMetricsF(detail).height();
        const double top = (height() - (30 + 10 + h1 + 3 + h2)) / 2;
        Symbols::paint(p, QRectF(width() / 2.0 - 15, top, 30, 30), u"tray.and.arrow.down"_s,
                       IslandColors::white(0.5), 26);
        p.setFont(title);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, top + 40, width(), h1), Qt::AlignCenter, u"Drop files on the island"_s);
        p.setFont(detail);
        p.setPen(IslandColors::secondary());
        p.drawText(QRectF(8, top + 40 + h1 + 3, width() - 16, h2), Qt::AlignCenter,
                   u"They wait here until you drag them somewhere or share them."_s);
    }
};

/// One parked file: its thumbnail over its name; a remove button while hovered.
class TrayTile : public IslandFileTile {
public:
    TrayTile(const IslandFileTray::Item& item, IslandFileTray& tray, const IslandActions& actions,
             QWidget* parent)
        : IslandFileTile(item.url, actions, 0.97, parent), m_item(item), m_tray(&tray) {
        setObjectName(u"islandTrayTile"_s);
        setFixedSize(88, 8 + 64 + 6 + 28);
        QPointer<IslandFileTray> t = &tray;
        setExtraMenu({{u"Remove from tray"_s, [t, item] {
                           if (t) t->remove(item);
                       }}});
        m_remove = new IslandIconButton(
            u"xmark"_s, 17, true, u"Remove from the tray"_s,
            [t, item] {
                if (t) t->remove(item);
            },
            this);
        m_remove->setObjectName(u"islandTrayRemove"_s);
        m_remove->move(width() - 17, 0);
        m_remove->hide();
        connect(&tray, &IslandFileTray::thumbnailsChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void enterEvent(QEnterEvent* e) override {
        IslandFileTile::enterEvent(e);
        m_remove->show();
    }
    void leaveEvent(QEvent* e) override {
        IslandFileTile::leaveEvent(e);
        m_remove->hide();
    }
    void paintLabel(QPainter& p, const QRectF& rect) override {
        p.setRenderHint(QPainter::Antialiasing);
        if (isHovering()) {
            p.setPen(Qt::NoPen);
            p.setBrush(IslandColors::white(0.08));
            p.drawRoundedRect(rect, 12, 12);
        }
        if (m_tray) {
            const QImage image = m_tray->thumbnail(url());
            if (!image.isNull()) {
                const QSizeF fitted = QSizeF(image.size()).scaled(64, 64, Qt::KeepAspectRatio);
                const QRectF box(rect.center().x() - fitted.width() / 2,
                                 rect.y() + 8 + (64 - fitted.height()) / 2, fitted.width(), fitted.height());
                // A soft shadow below the picture.
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0, 0, 0, 40));
                p.drawRoundedRect(box.translated(0, 2).adjusted(-1, -1, 1, 1), 4, 4);
                p.drawImage(box, image);
            }
        }
        const QFont font = islandFont(10.5, QFont::Medium);
        p.setFont(font);
        p.setPen(IslandColors::white(0.85));
        const QRectF text(rect.center().x() - 42, rect.y() + 8 + 64 + 6, 84, 28);
        const QFontMetricsF fm(font);
        // Two lines at most, cut in the middle when longer.
        const QString name = fm.horizontalAdvance(fileName()) <= 84 * 2 - 8
                                 ? fileName()
                                 : fm.elidedText(fileName(), Qt::ElideMiddle, 84 * 2 - 16);
        p.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere, name);
    }

private:
    IslandFileTray::Item m_item;
    QPointer<IslandFileTray> m_tray;
    IslandIconButton* m_remove = nullptr;
};

/// "Drag all": dragging it hands every file over at once.
class DragAllHandle : public QWidget {
public:
    DragAllHandle(QList<QUrl> urls, std::function<void()> onStart, QWidget* parent)
        : QWidget(parent), m_urls(std::move(urls)), m_onStart(std::move(onStart)) {
        setObjectName(u"islandTrayDragAll"_s);
        setFixedHeight(26);
        setToolTip(u"Drag every file out at once"_s);
        setAccessibleName(u"Drag all files"_s);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(IslandColors::white(0.12));
        p.drawRoundedRect(rect(), 13, 13);
        const QFont font = islandFont(12, QFont::DemiBold);
        const double textWidth = QFontMetricsF(font).horizontalAdvance(u"Drag all"_s);
        const double x = (width() - (12 + 5 + textWidth)) / 2;
        Symbols::paint(p, QRectF(x, height() / 2.0 - 6, 12, 12), u"hand.draw"_s, Qt::white, 11);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(x + 17, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   u"Drag all"_s);
    }
    void mousePressEvent(QMouseEvent* e) override { m_pressAt = e->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!(e->buttons() & Qt::LeftButton) ||
            (e->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return;
        if (m_onStart) m_onStart();
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls(m_urls);
        drag->setMimeData(mime);
        drag->exec(Qt::CopyAction);
    }

private:
    QList<QUrl> m_urls;
    std::function<void()> m_onStart;
    QPoint m_pressAt;
};

}  // namespace

QString IslandTraySection::countText(int count) {
    return count == 1 ? u"1 file"_s : u"%1 files"_s.arg(count);
}

IslandTraySection::IslandTraySection(IslandHub& hub, IslandActions actions, QWidget* parent)
    : QWidget(parent), m_hub(hub), m_actions(std::move(actions)) {
    setObjectName(u"islandTraySection"_s);
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    connect(&m_hub.tray(), &IslandFileTray::itemsChanged, this, &IslandTraySection::rebuild);
    rebuild();
}

void IslandTraySection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_hub.tray().pruneMissing();
}

void IslandTraySection::rebuild() {
    if (m_content) {
        m_stack->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    IslandFileTray& tray = m_hub.tray();
    if (tray.items().isEmpty()) {
        m_content = new EmptyTray(this);
    } else {
        m_content = new QWidget(this);
        auto* row = boxLayout<QHBoxLayout>(m_content, {}, 14);
        auto* strip = new QWidget;
        auto* tiles = boxLayout<QHBoxLayout>(strip, {0, 4, 0, 4}, 6);
        for (const auto& item : tray.items()) tiles->addWidget(new TrayTile(item, tray, m_actions, strip));
        tiles->addStretch();
        row->addWidget(islandTileStrip(strip, m_content), 1);
        auto* separator = new QWidget(m_content);
        separator->setFixedWidth(1);
        separator->setStyleSheet(u"background: rgba(255,255,255,26);"_s);
        row->addWidget(separator);
        auto* side = new QWidget(m_content);
        side->setFixedWidth(112);
        auto* column = boxLayout<QVBoxLayout>(side, {}, 8);
        auto* count = islandLabel(countText(int(tray.items().size())), 12, QFont::DemiBold,
                                  IslandColors::secondary(), side);
        count->setObjectName(u"islandTrayCount"_s);
        column->addWidget(count);
        column->addWidget(new DragAllHandle(tray.urls(), m_actions.dragOut, side));
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(6);
        // Sending to a nearby device has no counterpart here: shown, but off, with the reason.
        auto* nearby = new IslandIconButton(u"dot.radiowaves.left.and.right"_s, 28, false,
                                            IslandFileTray::shareNearbyUnavailableReason(), {}, side);
        nearby->setEnabled(false);
        buttons->addWidget(nearby);
        QPointer<IslandFileTray> t = &tray;
        auto* share = new IslandIconButton(
            u"square.and.arrow.up"_s, 28, false, u"Copy the files to paste elsewhere"_s,
            [t] {
                if (!t) return;
                auto* mime = new QMimeData;
                mime->setUrls(t->urls());
                QGuiApplication::clipboard()->setMimeData(mime);
                HUD::show(u"Copied"_s, u"doc.on.doc"_s, IslandTraySection::countText(int(t->items().size())));
            },
            side);
        share->setObjectName(u"islandTrayShare"_s);
        buttons->addWidget(share);
        auto* clear = new IslandIconButton(
            u"xmark"_s, 28, false, u"Clear the tray"_s,
            [t] {
                if (t) t->clear();
            },
            side);
        clear->setObjectName(u"islandTrayClear"_s);
        buttons->addWidget(clear);
        buttons->addStretch();
        column->addLayout(buttons);
        column->addStretch();
        row->addWidget(side);
    }
    m_stack->addWidget(m_content);
    m_content->show();
}

}  // namespace quillmar
