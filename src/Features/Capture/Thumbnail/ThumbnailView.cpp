#include "Features/Capture/Thumbnail/ThumbnailView.h"

#include "Core/Format.h"
#include "Design/PressableButton.h"
#include "Design/Theme.h"
#include "Design/WindowGlass.h"
#include "Design/WindowShape.h"
#include "Features/Capture/CaptureItem.h"
#include "Features/Capture/CaptureOutput.h"
#include "Features/Capture/Thumbnail/FileDragSource.h"
#include "Features/Capture/Thumbnail/ThumbnailIconButton.h"
#include "Features/Clipboard/URLCleaner.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quillmar {

namespace {

constexpr double kThumbnailCorner = 14;
constexpr QSize kNoPoster{248, 155};

/// The glass capsule behind the action bar's buttons.
class ThumbnailActionBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        WindowGlass::paint(p, r, r.height() / 2, false, WindowGlass::Material::regular, Theme::isDark());
    }
};

/// The soft shadow of the thumbnail: black at 28 %, radius 14, 5 points down.
void paintShadow(QPainter& p, const QRectF& shape) {
    constexpr int steps = 7;
    for (int i = steps; i >= 1; --i) {
        const double grow = 14.0 * i / steps;
        QColor c(0, 0, 0, int(std::lround(0.28 * 255 / steps * (1.0 - double(i - 1) / steps))));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(
            Theme::continuousRect(shape.translated(0, 5).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2),
                                  kThumbnailCorner + grow / 2));
    }
}

}  // namespace

QSize ThumbnailView::displaySize(const std::optional<QSizeF>& poster) {
    if (!poster) return kNoPoster;
    const double w = poster->width(), h = poster->height();
    const double s = std::min(248.0 / std::max(w, 1.0), 170.0 / std::max(h, 1.0));
    return QSize(std::max(150, int(std::lround(w * s))), std::max(84, int(std::lround(h * s))));
}

std::vector<ThumbnailBarItem> ThumbnailView::barItems(bool isVideo, bool saved) {
    const ThumbnailBarItem trash{QStringLiteral("trash"), saved ? tr("Move to Trash") : tr("Discard")};
    if (isVideo)
        return {{QStringLiteral("scissors"), tr("Trim and export")},
                {QStringLiteral("doc.on.doc"), tr("Copy")},
                {QStringLiteral("folder"), tr("Show in Files")},
                {QStringLiteral("square.and.arrow.up"), tr("Share")},
                trash};
    return {{QStringLiteral("doc.on.doc"), tr("Copy")},
            saved ? ThumbnailBarItem{QStringLiteral("folder"), tr("Show in Files")}
                  : ThumbnailBarItem{QStringLiteral("arrow.down.doc"), tr("Save")},
            {QStringLiteral("pencil.tip.crop.circle"), tr("Annotate")},
            {QStringLiteral("pin"), tr("Pin to screen")},
            {QStringLiteral("square.and.arrow.up"), tr("Share")},
            trash};
}

int ThumbnailView::barColumns(int buttons, int imageWidth) {
    constexpr int button = 28, spacing = 2, margins = 2 * 3, inset = 2 * 8;
    const int fit = std::max(1, (imageWidth - inset - margins + spacing) / (button + spacing));
    if (fit >= buttons) return buttons;
    const int rows = (buttons + fit - 1) / fit;
    return (buttons + rows - 1) / rows;  // rows as even as they can be
}

QString ThumbnailView::codeTitle(const QString& code) {
    return URLCleaner::isSingleLink(code) ? tr("Open link") : tr("Copy code");
}

ThumbnailView::ThumbnailView(CaptureItem* item, ThumbnailActions actions, QWidget* parent)
    : QWidget(parent), m_item(item), m_actions(std::move(actions)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);

    m_drag = new DragSourceView(this);
    m_drag->file = [this] { return m_actions.dragFile(); };
    m_drag->onClick = [this] { m_actions.open(); };
    m_drag->onBegin = [this] { m_actions.dragBegan(); };
    m_drag->onEnd = [this](bool accepted) { m_actions.dragEnded(accepted); };

    m_close = new ThumbnailIconButton(
        QStringLiteral("xmark"), tr("Close"), [this] { m_actions.close(); }, this);

    m_code = new PressableButton(0.94, false, 12, this);
    m_code->setSymbol(QStringLiteral("qrcode"));
    m_code->setLabelFont(Theme::font(11, QFont::DemiBold));
    m_code->setAction([this] {
        if (m_item && m_item->code()) CaptureOutput::openCode(*m_item->code());
    });

    m_bar = new ThumbnailActionBar(this);
    auto* grid = new QGridLayout(m_bar);
    grid->setContentsMargins(3, 3, 3, 3);
    grid->setSpacing(2);

    if (item) {
        connect(item, &CaptureItem::posterChanged, this, &ThumbnailView::rebuild);
        connect(item, &CaptureItem::savedURLChanged, this, &ThumbnailView::rebuild);
        connect(item, &CaptureItem::codeChanged, this, &ThumbnailView::rebuild);
        connect(item, &CaptureItem::durationChanged, this, &ThumbnailView::rebuild);
    }
    rebuild();
}

QSize ThumbnailView::imageSize() const {
    if (!m_item || !m_item->poster()) return displaySize(std::nullopt);
    const QPixmap& poster = *m_item->poster();
    return displaySize(QSizeF(poster.size()) / poster.devicePixelRatio());
}

QRect ThumbnailView::imageRect() const { return QRect(QPoint(margin, margin), imageSize()); }

QSize ThumbnailView::sizeHint() const { return imageSize() + QSize(2 * margin, 2 * margin); }

void ThumbnailView::rebuild() {
    resize(sizeHint());
    const QRect image = imageRect();
    m_drag->setGeometry(image);
    if (m_item && m_item->poster()) m_drag->dragImage = *m_item->poster();

    // The bar's buttons follow the item's kind and whether it is saved.
    auto* grid = static_cast<QGridLayout*>(m_bar->layout());
    while (QLayoutItem* old = grid->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    const bool video = m_item && m_item->content().isVideo();
    const bool saved = m_item && m_item->savedURL();
    const std::vector<std::function<void()>> runs =
        video ? std::vector<std::function<void()>>{
                    [this] { m_actions.open(); }, [this] { m_actions.copy(); }, [this] { m_actions.save(); },
                    [this] { m_actions.share(m_bar); }, [this] { m_actions.remove(); }}
              : std::vector<std::function<void()>>{
                    [this] { m_actions.copy(); },       [this] { m_actions.save(); },
                    [this] { m_actions.open(); },       [this] { m_actions.pin(); },
                    [this] { m_actions.share(m_bar); }, [this] { m_actions.remove(); }};
    const std::vector<ThumbnailBarItem> items = barItems(video, saved);
    // A narrow capture gets the buttons in two rows rather than a bar wider than itself.
    const int columns = barColumns(int(items.size()), image.width());
    for (size_t i = 0; i < items.size(); ++i)
        grid->addWidget(new BarButton(items[i].symbol, items[i].help, runs[i], m_bar), int(i) / columns,
                        int(i) % columns);
    m_bar->adjustSize();
    m_bar->move(image.center().x() - m_bar->width() / 2 + 1, image.bottom() - 8 - m_bar->height() + 1);

    m_close->move(image.left() + 8, image.top() + 8);
    if (parentWidget())
        WindowShape::setOutline(window(), [image] { return Theme::continuousRect(image, kThumbnailCorner); });
    const std::optional<QString> code = m_item ? m_item->code() : std::nullopt;
    if (code) {
        m_code->setText(codeTitle(*code));
        const int width =
            QFontMetrics(Theme::font(11, QFont::DemiBold)).horizontalAdvance(m_code->text()) + 18 + 18;
        m_code->setFixedSize(width, 24);
        // Left of the duration badge when there is one.
        const int badge = (video && m_item->duration()) ? 60 : 0;
        m_code->move(image.right() - 8 - badge - width + 1, image.top() + 8);
    }
    setHovering(m_hovering);
    update();
}

void ThumbnailView::setHovering(bool on) {
    const bool changed = on != m_hovering;
    m_hovering = on;
    m_close->setVisible(on);
    m_bar->setVisible(on);
    m_code->setVisible(on && m_item && m_item->code());
    update();
    if (changed) m_actions.hover(on);
}

void ThumbnailView::enterEvent(QEnterEvent*) { setHovering(true); }

void ThumbnailView::leaveEvent(QEvent*) { setHovering(false); }

void ThumbnailView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF image = imageRect();
    const QPainterPath shape = Theme::continuousRect(image, kThumbnailCorner);
    paintShadow(p, image);

    p.save();
    p.setClipPath(shape);
    // The faint fill shows until the poster arrives, and behind letterboxing.
    p.fillRect(image, Theme::isDark() ? QColor(40, 40, 44) : QColor(236, 236, 238));
    p.fillRect(image, QColor(0, 0, 0, int(0.06 * 255)));
    if (m_item && m_item->poster()) {
        const QPixmap& poster = *m_item->poster();
        const QSizeF fitted =
            (QSizeF(poster.size()) / poster.devicePixelRatio()).scaled(image.size(), Qt::KeepAspectRatio);
        p.drawPixmap(QRectF(image.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted),
                     poster, QRectF(poster.rect()));
    }
    if (m_hovering) {
        QLinearGradient shade(image.center(), QPointF(image.center().x(), image.bottom()));
        shade.setColorAt(0, QColor(0, 0, 0, 0));
        shade.setColorAt(1, QColor(0, 0, 0, int(0.42 * 255)));
        p.fillRect(image, shade);
    }
    p.restore();

    // The duration badge of a recording shows without hover.
    if (m_item && m_item->content().isVideo() && m_item->duration()) {
        const QString text = Format::countdown(std::round(*m_item->duration()));
        QFont font = Theme::font(11, QFont::DemiBold, Theme::Design::rounded);
        font.setStyleHint(QFont::Monospace);
        const int width = QFontMetrics(font).horizontalAdvance(text) + 16;
        const QRectF badge(image.right() - 8 - width, image.top() + 8, width, 22);
        WindowGlass::paint(p, badge, 11, false, WindowGlass::Material::regular, Theme::isDark());
        p.setFont(font);
        p.setPen(Theme::label());
        p.drawText(badge, Qt::AlignCenter, text);
    }

    p.setPen(QPen(QColor(255, 255, 255, int(0.22 * 255)), 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(Theme::continuousRect(image.adjusted(0.25, 0.25, -0.25, -0.25), kThumbnailCorner));
}

}  // namespace quillmar
