#include "Features/Clipboard/ClipboardViews.h"

#include "Core/FeatureStore.h"
#include "Core/Format.h"
#include "Core/Preferences.h"
#include "Design/AppIconView.h"
#include "Design/ModuleButtons.h"
#include "Design/ModuleSurface.h"
#include "Design/PressableButton.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Clipboard/ClipThumbnails.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Features/Clipboard/LinkPreviews.h"
#include "Features/Clipboard/Paster.h"
#include "Features/Clipboard/URLCleaner.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHash>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

namespace quillmar {

void openURL(const QUrl& url) {
    if (const auto& workspace = Platform::services().workspace) workspace->openURL(url);
}

void showInFileManager(const QStringList& paths) {
    QStringList folders;
    for (const QString& p : paths) {
        const QString folder = QFileInfo(p).absolutePath();
        if (!folders.contains(folder)) folders.append(folder);
    }
    for (const QString& f : folders) openURL(QUrl::fromLocalFile(f));
}

namespace {

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

/// A square of a symbol on a faint rounded tile.
class IconBadge : public QWidget {
public:
    IconBadge(const QString& symbol, double size, QWidget* parent) : QWidget(parent), m_symbol(symbol) {
        setFixedSize(int(size), int(size));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        p.fillPath(Theme::continuousRect(r, r.width() * 0.24), Theme::primary(0.07));
        Symbols::paint(p, r, m_symbol, Theme::primary(0.8), r.width() * 0.48);
    }

private:
    QString m_symbol;
};

/// The number of files on an accent capsule.
class CountBadge : public QWidget {
public:
    CountBadge(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
        const QFontMetrics fm(Theme::font(9, QFont::Bold, Theme::Design::rounded));
        setFixedSize(std::max(15, fm.horizontalAdvance(text) + 8), 15);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(Theme::capsule(rect()), Theme::accent());
        p.setFont(Theme::font(9, QFont::Bold, Theme::Design::rounded));
        p.setPen(Theme::onAccent());
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

/// The source application's icon with a symbol badge, or an icon badge.
QWidget* sourceIcon(const ClipItem& item, const QString& symbol, double size, QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setFixedSize(int(size), int(size));
    // Rows are rebuilt often: icons found once are kept for the life of the process.
    static QHash<QString, QIcon> s_icons;
    QIcon icon;
    if (item.sourceBundleID && !item.sourceBundleID->isEmpty()) {
        icon = s_icons.value(*item.sourceBundleID);
        const auto& workspace = Platform::services().workspace;
        if (icon.isNull() && workspace) {
            icon = workspace->icon(*item.sourceBundleID);
            if (!icon.isNull()) s_icons.insert(*item.sourceBundleID, icon);
        }
    }
    if (icon.isNull()) {
        auto* badge = new IconBadge(symbol, size * 0.86, holder);
        badge->move(int(size * 0.07), int(size * 0.07));
        return holder;
    }
    auto* app = new AppIconView(icon, size, holder);
    app->setObjectName(QStringLiteral("clipSourceIcon"));
    app->setGeometry(0, 0, int(size), int(size));
    // The kind stays readable as a small badge in the corner.
    auto* badge = new IconBadge(symbol, size * 0.45, holder);
    badge->move(int(size * 0.55), int(size * 0.55));
    return holder;
}

}  // namespace

QString clipByteCount(qint64 bytes) {
    return Format::bytes(uint64_t(std::max<qint64>(bytes, 0)), Format::ByteStyle::file);
}

// --- KindBadge ----------------------------------------------------------------------

KindBadge::KindBadge(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    setObjectName(QStringLiteral("kindBadge"));
    setFixedSize(sizeHint());
}

QSize KindBadge::sizeHint() const {
    const QFontMetrics fm(Theme::font(9, QFont::DemiBold));
    return QSize(fm.horizontalAdvance(m_text) + 10, 14);
}

void KindBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(Theme::capsule(rect()), Theme::primary(0.08));
    p.setFont(Theme::font(9, QFont::DemiBold));
    p.setPen(Theme::secondaryLabel());
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

// --- ColorSwatch --------------------------------------------------------------------

ColorSwatch::ColorSwatch(const ClipColor& color, double size, QWidget* parent)
    : QWidget(parent), m_color(color) {
    setObjectName(QStringLiteral("colorSwatch"));
    setFixedSize(int(size), int(size));
}

void ColorSwatch::paintCheckerboard(QPainter& painter, const QSizeF& size) {
    const int rows = int(size.height() / 5) + 1;
    const int columns = int(size.width() / 5) + 1;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if ((r + c) % 2 == 0) painter.fillRect(QRectF(5 * c, 5 * r, 5, 5), Qt::black);
}

void ColorSwatch::paintChip(QPainter& p, const QRectF& rect, double radius, const ClipColor& color,
                            double borderOpacity) {
    const QRectF r = rect.adjusted(0.25, 0.25, -0.25, -0.25);
    const QPainterPath shape = Theme::continuousRect(r, radius);
    p.save();
    p.setClipPath(shape);
    p.fillRect(r, Qt::white);
    if (color.alpha < 1) {
        p.setOpacity(0.25);
        paintCheckerboard(p, rect.size());
        p.setOpacity(1);
    }
    p.fillPath(shape, QColor::fromRgbF(float(color.red), float(color.green), float(color.blue),
                                       float(std::clamp(color.alpha, 0.0, 1.0))));
    p.restore();
    p.setPen(QPen(Theme::primary(borderOpacity), 0.5));
    p.drawPath(shape);
}

void ColorSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintChip(p, rect(), width() * 0.24, m_color, 0.12);
}

// --- LinkIcon -------------------------------------------------------------------------

LinkIcon::LinkIcon(const QString& link, double size, QWidget* parent)
    : QWidget(parent), m_link(link), m_domain(ClipAnalysis::domain(link).value_or(QString())) {
    setObjectName(QStringLiteral("linkIcon"));
    setFixedSize(int(size), int(size));
    connect(&LinkPreviews::shared(), &LinkPreviews::changed, this, qOverload<>(&QWidget::update));
}

QString LinkIcon::letter() const { return m_domain.left(1).toUpper(); }

void LinkIcon::showEvent(QShowEvent*) { LinkPreviews::shared().request(m_link); }

void LinkIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double size = width();
    // The badge overhangs the corner: draw the tile a little smaller than the widget.
    const QRectF tile(0, 0, size * 0.88, size * 0.88);
    const QPainterPath shape = Theme::continuousRect(tile, tile.width() * 0.24);
    const QImage icon = LinkPreviews::shared().icon(m_domain);
    if (!icon.isNull()) {
        p.fillPath(shape, Qt::white);
        const QRectF inner = tile.adjusted(tile.width() * 0.16, tile.width() * 0.16, -tile.width() * 0.16,
                                           -tile.width() * 0.16);
        const QSizeF fitted = QSizeF(icon.size()).scaled(inner.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(inner.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), icon);
        p.setPen(QPen(Theme::primary(0.08), 0.5));
        p.drawPath(shape);
        return;
    }
    p.fillPath(shape, Theme::primary(0.07));
    p.setFont(Theme::font(tile.width() * 0.42, QFont::DemiBold, Theme::Design::rounded));
    p.setPen(Theme::secondaryLabel());
    p.drawText(tile, Qt::AlignCenter, letter());
    const double badge = size * 0.36;
    const QRectF circle(size - badge, size - badge, badge, badge);
    p.setBrush(Theme::accent());
    p.setPen(Qt::NoPen);
    p.drawEllipse(circle);
    Symbols::paint(p, circle, QStringLiteral("link"), Theme::onAccent(), size * 0.22);
}

// --- ClipFileThumbnail ------------------------------------------------------------------

ClipFileThumbnail::ClipFileThumbnail(const QString& path, double points, double cornerRadius, bool fill,
                                     QWidget* parent)
    : QWidget(parent), m_path(path), m_radius(cornerRadius), m_fill(fill) {
    setObjectName(QStringLiteral("clipFileThumbnail"));
    setFixedSize(int(points), int(points));
    m_image = ClipThumbnails::shared().cachedThumbnail(path, points);
    if (m_image.isNull()) {
        QPointer<ClipFileThumbnail> self(this);
        ClipThumbnails::shared().thumbnail(path, points, [self](QImage image) {
            if (!self || image.isNull()) return;
            self->m_image = image;
            self->update();
        });
    }
}

void ClipFileThumbnail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = rect();
    if (m_image.isNull()) {
        ClipThumbnails::shared().icon(m_path).paint(&p, rect());
        return;
    }
    const QSizeF source = m_image.deviceIndependentSize();
    const QSizeF scaled =
        source.scaled(r.size(), m_fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF target(r.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
    p.setClipPath(Theme::continuousRect(m_fill ? r : target, m_radius));
    p.drawImage(target, m_image);
}

// --- LargeImagePreview -------------------------------------------------------------------

LargeImagePreview::LargeImagePreview(const QString& path, double maxHeight, QWidget* parent)
    : QWidget(parent), m_maxHeight(maxHeight) {
    setObjectName(QStringLiteral("largeImagePreview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QPointer<LargeImagePreview> self(this);
    ClipThumbnails::shared().thumbnail(path, 560, [self](QImage image) {
        if (!self) return;
        self->m_image = image;
        self->m_failed = image.isNull();
        self->updateGeometry();
        self->update();
    });
}

QSize LargeImagePreview::sizeHint() const { return QSize(300, heightForWidth(300)); }

int LargeImagePreview::heightForWidth(int width) const {
    if (m_image.isNull()) return int(std::min(m_maxHeight, 120.0));
    const QSizeF s = m_image.deviceIndependentSize();
    return int(std::min(m_maxHeight, s.height() * std::min(1.0, width / std::max(1.0, s.width()))));
}

void LargeImagePreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_image.isNull()) {
        p.fillPath(Theme::continuousRect(rect(), 10), Theme::primary(0.05));
        p.setPen(Theme::tertiaryLabel());
        p.drawText(rect(), Qt::AlignCenter,
                   m_failed ? QStringLiteral("Image is missing") : QStringLiteral("…"));
        return;
    }
    const QSizeF fitted = m_image.deviceIndependentSize().scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, 0), fitted);
    const QPainterPath shape = Theme::continuousRect(target, 10);
    p.save();
    p.setClipPath(shape);
    p.drawImage(target, m_image);
    p.restore();
    p.setPen(QPen(Theme::primary(0.08), 0.5));
    p.drawPath(shape);
}

// --- leading picture ------------------------------------------------------------------------

QWidget* makeClipLeading(ClipContext context, const ClipItem& item, double size, QWidget* parent) {
    const ClipInfo info = context.store.info(item);
    switch (item.kind) {
        case ClipItem::Kind::link: return new LinkIcon(item.text.value_or(QString()), size, parent);
        case ClipItem::Kind::image:
            if (auto path = context.store.imagePath(item))
                return new ClipFileThumbnail(*path, size, size * 0.22, true, parent);
            return new IconBadge(QStringLiteral("photo"), size, parent);
        case ClipItem::Kind::files: {
            const QStringList paths = item.filePaths.value_or(QStringList());
            if (paths.isEmpty()) return new IconBadge(QStringLiteral("doc"), size, parent);
            auto* holder = new QWidget(parent);
            holder->setFixedSize(int(size), int(size));
            new ClipFileThumbnail(paths.first(), size, size * 0.2, ClipThumbnails::isImageFile(paths.first()),
                                  holder);
            if (paths.size() >= 2) {
                auto* count = new CountBadge(QString::number(paths.size()), holder);
                count->move(int(size) - count->width() + 4, int(size) - 11);
            }
            return holder;
        }
        case ClipItem::Kind::text:
            if (info.color) return new ColorSwatch(*info.color, size, parent);
            return sourceIcon(item,
                              info.code ? QStringLiteral("chevron.left.forwardslash.chevron.right")
                                        : QStringLiteral("text.alignleft"),
                              size, parent);
    }
    return new QWidget(parent);
}

// --- ClipRow --------------------------------------------------------------------------------------

QString ClipRow::codePreview(const QString& text) {
    QStringList lines;
    QString current;
    for (QChar c : text) {
        if (ClipAnalysis::isLineBreak(c)) {
            lines.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    lines.append(current);
    QStringList kept;
    for (QString line : lines) {
        while (!line.isEmpty() && (line.front() == QLatin1Char(' ') || line.front() == QLatin1Char('\t')))
            line.remove(0, 1);
        while (!line.isEmpty() && (line.back() == QLatin1Char(' ') || line.back() == QLatin1Char('\t')))
            line.chop(1);
        if (!line.isEmpty()) kept.append(line);
        if (kept.size() == 2) break;
    }
    return kept.join(QLatin1Char('\n'));
}

QString ClipRow::meta(ClipContext context, const ClipItem& item) {
    const ClipInfo info = context.store.info(item);
    QStringList parts;
    switch (item.kind) {
        case ClipItem::Kind::text:
            if (info.color)
                parts.append(info.color->rgb());
            else if (info.lineCount >= 3)
                parts.append(QStringLiteral("%1 lines").arg(info.lineCount));
            break;
        case ClipItem::Kind::link: {
            const auto title = LinkPreviews::shared().title(item.text.value_or(QString()));
            if (title && !title->isEmpty() && info.domain) parts.append(*info.domain);
            break;
        }
        case ClipItem::Kind::image:
            if (item.imageSize)
                parts.append(QStringLiteral("%1×%2")
                                 .arg(qint64(item.imageSize->width()))
                                 .arg(qint64(item.imageSize->height())));
            if (item.imageBytes) parts.append(clipByteCount(*item.imageBytes));
            break;
        case ClipItem::Kind::files: {
            const QStringList paths = item.filePaths.value_or(QStringList());
            parts.append(paths.size() == 1 ? QStringLiteral("1 file")
                                           : QStringLiteral("%1 files").arg(paths.size()));
            if (!paths.isEmpty()) {
                const QString parent = QFileInfo(QFileInfo(paths.first()).absolutePath()).fileName();
                if (!parent.isEmpty()) parts.last() += QStringLiteral(" in ") + parent;
            }
            break;
        }
    }
    if (item.sourceName) parts.append(*item.sourceName);
    parts.append(Format::relative(item.date.toLocalTime()));
    return parts.join(QStringLiteral(" · "));
}

ClipRow::ClipRow(ClipContext context, const ClipItem& item, bool isSelected, std::optional<int> index,
                 bool showsActions, QWidget* parent)
    : QWidget(parent),
      m_context(context),
      m_item(item),
      m_selected(isSelected),
      m_index(index),
      m_showsActions(showsActions) {
    setObjectName(QStringLiteral("clipRow"));
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(46);
    const ClipInfo info = context.store.info(item);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(12);
    row->addWidget(makeClipLeading(context, item, 34, this), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QString title;
    QFont font = Theme::rowTitle();
    int lines = 1;
    if (item.kind == ClipItem::Kind::text && info.code) {
        title = codePreview(item.text.value_or(QString()));
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(11.5);
        font.setWeight(QFont::Medium);
        lines = 2;
    } else if (item.kind == ClipItem::Kind::link) {
        const QString text = item.text.value_or(QString());
        const auto known = LinkPreviews::shared().title(text);
        if (known && !known->isEmpty())
            title = *known;
        else
            title = info.domain.value_or(text) +
                    (info.domain ? ClipAnalysis::readablePath(text).value_or(QString()) : QString());
    } else {
        title = item.title();
        if (title.isEmpty()) title = QStringLiteral("Empty");
        lines = item.kind == ClipItem::Kind::text && !info.color ? 2 : 1;
    }
    m_title = new TextLabel(title, font, TextStyle::primary, this);
    m_title->setObjectName(QStringLiteral("clipRowTitle"));
    m_title->setMaxLines(lines);
    texts->addWidget(m_title);

    auto* details = new QHBoxLayout;
    details->setSpacing(5);
    if (item.isPinned) {
        auto* pin = new SymbolView(QStringLiteral("pin.fill"), 8, TextStyle::accent, this);
        pin->setObjectName(QStringLiteral("clipRowPin"));
        details->addWidget(pin);
    }
    if (info.color)
        details->addWidget(new KindBadge(QStringLiteral("Color"), this));
    else if (info.code)
        details->addWidget(new KindBadge(ClipAnalysis::rawValue(*info.code), this));
    m_meta = new TextLabel(meta(context, item), Theme::rowSubtitle(), TextStyle::tertiary, this);
    m_meta->setObjectName(QStringLiteral("clipRowMeta"));
    details->addWidget(m_meta, 1);
    texts->addLayout(details);
    row->addLayout(texts, 1);

    m_hint = new TextLabel(
        index && *index >= 0 && *index <= 8 ? QStringLiteral("Ctrl+%1").arg(*index + 1) : QString(),
        Theme::font(10.5, QFont::Medium, Theme::Design::rounded), TextStyle::tertiary, this);
    m_hint->setObjectName(QStringLiteral("clipRowHint"));
    row->addWidget(m_hint);
    if (showsActions) {
        m_buttons = new QWidget(this);
        auto* buttons = new QHBoxLayout(m_buttons);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(2);
        ClipboardStore* store = &context.store;
        const ClipItem copy = item;
        auto* pin = new CircleIconButton(
            item.isPinned ? QStringLiteral("pin.slash") : QStringLiteral("pin"),
            item.isPinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"), false, 22,
            [store, copy] { store->togglePin(copy); }, m_buttons);
        pin->setObjectName(QStringLiteral("clipRowPinButton"));
        auto* trash = new CircleIconButton(
            QStringLiteral("trash"), QStringLiteral("Delete"), false, 22,
            [store, copy] { store->remove(copy); }, m_buttons);
        trash->setObjectName(QStringLiteral("clipRowDeleteButton"));
        buttons->addWidget(pin);
        buttons->addWidget(trash);
        row->addWidget(m_buttons);
    }
    updateTrailing();
}

QString ClipRow::titleText() const { return m_title->text(); }
QString ClipRow::metaText() const { return m_meta->text(); }
bool ClipRow::showsButtons() const { return m_buttons && !m_buttons->isHidden(); }

void ClipRow::setSelected(bool selected) {
    if (m_selected == selected) return;
    m_selected = selected;
    updateTrailing();
    update();
}

void ClipRow::updateTrailing() {
    const bool buttons = m_showsActions && (m_hovering || m_selected);
    if (m_buttons) m_buttons->setVisible(buttons);
    m_hint->setVisible(!buttons && !m_hint->text().isEmpty());
}

void ClipRow::paintEvent(QPaintEvent*) {
    if (!m_selected) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(Theme::continuousRect(rect(), 10), withAlpha(Theme::accent(), 0.16));
}

void ClipRow::enterEvent(QEnterEvent*) {
    m_hovering = true;
    updateTrailing();
    if (onHover) onHover();
}

void ClipRow::leaveEvent(QEvent*) {
    m_hovering = false;
    updateTrailing();
}

void ClipRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
        onClick();
}

void ClipRow::contextMenuEvent(QContextMenuEvent* event) {
    if (onMenu) onMenu(event->globalPos());
}

// --- item menu -----------------------------------------------------------------------------------------

std::function<void(const ClipItem&, const std::optional<QString>&)>& addToShelfHandler() {
    static std::function<void(const ClipItem&, const std::optional<QString>&)> handler;
    return handler;
}

QMenu* makeClipItemMenu(ClipContext context, const ClipItem& item, std::function<void()> paste,
                        QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("clipItemMenu"));
    ClipboardStore* store = &context.store;
    const ClipItem copy = item;
    if (Paster::canPostKeys()) {
        menu->addAction(QStringLiteral("Paste"), menu, [paste] {
            if (paste) paste();
        });
        menu->addAction(QStringLiteral("Copy"), menu, [store, copy] { store->use(copy, false); });
    } else {
        // Where no key reaches another program the paste action copies and says what to
        // press: it is the menu's one "Copy".
        menu->addAction(QStringLiteral("Copy"), menu, [paste] {
            if (paste) paste();
        });
    }
    if (item.kind != ClipItem::Kind::image)
        menu->addAction(QStringLiteral("Copy as Plain Text"), menu,
                        [store, copy] { store->usePlainText(copy, false); });
    if (item.kind == ClipItem::Kind::link && item.text) {
        const QUrl url(*item.text, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty()) {
            menu->addSeparator();
            const QString scheme = url.scheme().toLower();
            // Links from outside open only on the web and by mail.
            QAction* open = menu->addAction(QStringLiteral("Open Link"), menu, [url] { openURL(url); });
            open->setEnabled(scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                             scheme == QLatin1String("mailto"));
            const auto cleaned = URLCleaner::clean(*item.text);
            if (context.features.isEnabled(FeatureID::cleanLinks) && cleaned && *cleaned != *item.text)
                menu->addAction(QStringLiteral("Clean Link"), menu, [store, copy] { store->clean(copy); });
        }
    }
    if (item.kind == ClipItem::Kind::files) {
        menu->addSeparator();
        const QStringList paths = item.filePaths.value_or(QStringList());
        menu->addAction(QStringLiteral("Show in Files"), menu, [paths] { showInFileManager(paths); });
    }
    if (item.kind == ClipItem::Kind::image) {
        if (auto path = context.store.imagePath(item)) {
            menu->addSeparator();
            const QString file = *path;
            menu->addAction(QStringLiteral("Open in Image Viewer"), menu,
                            [file] { openURL(QUrl::fromLocalFile(file)); });
        }
    }
    if (context.features.isEnabled(FeatureID::shelf)) {
        const auto& handler = addToShelfHandler();
        const std::optional<QString> image = context.store.imagePath(item);
        QAction* shelf = menu->addAction(QStringLiteral("Add to Shelf"), menu, [handler, copy, image] {
            if (handler) handler(copy, image);
        });
        shelf->setObjectName(QStringLiteral("clipAddToShelf"));
        shelf->setEnabled(bool(handler));
    }
    menu->addSeparator();
    menu->addAction(item.isPinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"), menu,
                    [store, copy] { store->togglePin(copy); });
    menu->addAction(QStringLiteral("Delete"), menu, [store, copy] { store->remove(copy); });
    return menu;
}

// --- LatestClipModule -------------------------------------------------------------------------------------

LatestClipModule::LatestClipModule(ClipContext context, const ClipItem& item, std::function<void()> paste,
                                   QWidget* parent)
    : QWidget(parent), m_context(context), m_item(item), m_paste(std::move(paste)) {
    setObjectName(QStringLiteral("latestClipModule"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QStringList accessory{Format::relative(item.date.toLocalTime())};
    if (item.sourceName) accessory.append(*item.sourceName);
    auto* when = new TextLabel(accessory.join(QStringLiteral(" · ")), Theme::caption(), TextStyle::secondary);
    column->addWidget(new ModuleHeader(QStringLiteral("Last copied"), QStringLiteral("clipboard"), when));
    if (QWidget* content = makeContent()) {
        content->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(content, &QWidget::customContextMenuRequested, this, [this, content](QPoint pos) {
            if (onMenu) onMenu(content->mapToGlobal(pos));
        });
        column->addWidget(content);
    }
    m_actions = new QWidget;
    m_actions->setObjectName(QStringLiteral("latestClipActions"));
    auto* actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(6);
    ClipboardStore* store = &context.store;
    const ClipItem copy = item;
    // Where no key reaches another program, choosing copies (and says what to press).
    const bool pasteOnSelect = store->preferences().clipboardPasteOnSelect.get() && Paster::canPostKeys();
    actions->addWidget(
        new ChipButton(pasteOnSelect ? QStringLiteral("Paste") : QStringLiteral("Copy"), true, m_paste));
    if (item.kind == ClipItem::Kind::text || item.kind == ClipItem::Kind::link)
        actions->addWidget(new ChipButton(QStringLiteral("Plain text"), false,
                                          [store, copy] { store->usePlainText(copy, false); }));
    if (item.kind == ClipItem::Kind::link && context.features.isEnabled(FeatureID::cleanLinks)) {
        const auto cleaned = URLCleaner::clean(item.text.value_or(QString()));
        if (cleaned && *cleaned != item.text.value_or(QString()))
            actions->addWidget(
                new ChipButton(QStringLiteral("Clean link"), false, [store, copy] { store->clean(copy); }));
    }
    actions->addStretch(1);
    actions->addWidget(
        new CircleIconButton(item.isPinned ? QStringLiteral("pin.slash") : QStringLiteral("pin"),
                             item.isPinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"), false, 24,
                             [store, copy] { store->togglePin(copy); }));
    column->addWidget(m_actions);
    outer->addWidget(new Module(12, body));
}

QStringList LatestClipModule::actionTitles() const {
    QStringList out;
    for (auto* chip : m_actions->findChildren<ChipButton*>()) out.append(chip->text());
    return out;
}

QWidget* LatestClipModule::makeContent() {
    const ClipInfo info = m_context.store.info(m_item);
    const QString text = m_item.text.value_or(QString());
    switch (m_item.kind) {
        case ClipItem::Kind::text: {
            if (info.color) {
                auto* row = new QWidget;
                auto* h = new QHBoxLayout(row);
                h->setContentsMargins(0, 0, 0, 0);
                h->setSpacing(12);
                h->addWidget(new ColorSwatch(*info.color, 52));
                auto* v = new QVBoxLayout;
                v->setSpacing(2);
                v->addWidget(new TextLabel(info.color->hex(),
                                           Theme::font(15, QFont::DemiBold, Theme::Design::rounded)));
                v->addWidget(new TextLabel(info.color->rgb(), Theme::rowSubtitle(), TextStyle::secondary));
                v->addWidget(new TextLabel(info.color->hsl(), Theme::rowSubtitle(), TextStyle::secondary));
                h->addLayout(v, 1);
                return row;
            }
            QFont font = Theme::font(12.5);
            if (info.code) {
                font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
                font.setPointSizeF(11.5);
            }
            auto* label = new TextLabel(text.trimmed(), font);
            label->setObjectName(QStringLiteral("latestClipText"));
            label->setMaxLines(5);
            return label;
        }
        case ClipItem::Kind::link: {
            auto* row = new QWidget;
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(10);
            h->addWidget(new LinkIcon(text, 40));
            auto* v = new QVBoxLayout;
            v->setSpacing(2);
            const auto known = LinkPreviews::shared().title(text);
            auto* title = new TextLabel(known && !known->isEmpty() ? *known : info.domain.value_or(text),
                                        Theme::rowTitle());
            title->setMaxLines(2);
            v->addWidget(title);
            v->addWidget(new TextLabel(text, Theme::rowSubtitle(), TextStyle::secondary));
            h->addLayout(v, 1);
            return row;
        }
        case ClipItem::Kind::image: {
            const auto path = m_context.store.imagePath(m_item);
            if (!path) return nullptr;
            auto* box = new QWidget;
            auto* v = new QVBoxLayout(box);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(6);
            v->addWidget(new LargeImagePreview(*path, 150));
            QString caption = m_item.title();
            if (m_item.imageBytes) caption += QStringLiteral(" · ") + clipByteCount(*m_item.imageBytes);
            v->addWidget(new TextLabel(caption, Theme::rowSubtitle(), TextStyle::secondary));
            return box;
        }
        case ClipItem::Kind::files: {
            auto* row = new QWidget;
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(8);
            const QStringList paths = m_item.filePaths.value_or(QStringList());
            for (const QString& p : paths.mid(0, 4))
                h->addWidget(new ClipFileThumbnail(p, 48, 8, ClipThumbnails::isImageFile(p)));
            auto* v = new QVBoxLayout;
            v->setSpacing(2);
            auto* title = new TextLabel(m_item.title(), Theme::rowTitle());
            title->setMaxLines(2);
            v->addWidget(title);
            v->addWidget(new TextLabel(
                paths.size() == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(paths.size()),
                Theme::rowSubtitle(), TextStyle::secondary));
            h->addLayout(v, 1);
            return row;
        }
    }
    return nullptr;
}

}  // namespace quillmar
