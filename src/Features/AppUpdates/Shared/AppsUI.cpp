#include "Features/AppUpdates/Shared/AppsUI.h"

#include "Core/Format.h"
#include "Design/BoxLayout.h"
#include "Design/Meter.h"
#include "Design/SymbolIcons.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/AppUpdates/Shared/AppsFiles.h"
#include "Platform/Workspace/DesktopEntries.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmar {

// ---- caches

IconStore& IconStore::shared() {
    static IconStore s;
    return s;
}

QIcon IconStore::icon(const QString& path) {
    if (QIcon* hit = m_cache.object(path)) return *hit;
    QIcon icon;
    if (path.endsWith(QLatin1String(".desktop"))) {
        if (const auto entry = Platform::DesktopEntries::read(path); entry && !entry->icon.isEmpty())
            icon = entry->icon.startsWith(u'/') ? QIcon(entry->icon) : QIcon::fromTheme(entry->icon);
    }
    if (icon.isNull()) {
        static QFileIconProvider provider;
        const QFileInfo info(path);
        icon = info.exists() ? provider.icon(info) : provider.icon(QFileIconProvider::File);
    }
    // Never a blank (without an icon theme a themed icon is an empty picture): our own symbol
    // for an application or a file.
    const QImage drawn = icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_Alpha8);
    if (icon.isNull() || std::ranges::all_of(QByteArrayView(drawn.constBits(), drawn.sizeInBytes()),
                                             [](char alpha) { return alpha == 0; }))
        icon = Symbols::icon(
            path.endsWith(QLatin1String(".desktop")) ? QStringLiteral("app") : QStringLiteral("doc"), 64,
            Theme::secondaryLabel());
    m_cache.insert(path, new QIcon(icon));
    return icon;
}

FileThumbnailStore& FileThumbnailStore::shared() {
    static FileThumbnailStore* s = new FileThumbnailStore;
    return *s;
}

QString FileThumbnailStore::key(const QString& path, double size) {
    return path + u'#' + QString::number(qint64(size));
}

std::optional<QImage> FileThumbnailStore::cached(const QString& path, double size) {
    if (QImage* hit = m_cache.object(key(path, size))) return *hit;
    return std::nullopt;
}

void FileThumbnailStore::thumbnail(const QString& path, double size, QObject* context,
                                   std::function<void(std::optional<QImage>)> done) {
    if (auto hit = cached(path, size)) {
        done(hit);
        return;
    }
    const int pixels = int(size) * 2;  // drawn at twice the point size
    DiskUsage::background<QImage>(
        context,
        [path, pixels] {
            QImageReader reader(path);
            reader.setAutoTransform(true);
            if (!reader.canRead()) return QImage();
            QSize s = reader.size();
            if (s.isValid()) reader.setScaledSize(s.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding));
            return reader.read();
        },
        [this, path, size, done = std::move(done)](QImage image) {
            if (image.isNull()) {
                done(std::nullopt);
                return;
            }
            // Stored at half its pixel size in points, as a scale-2 image.
            image.setDevicePixelRatio(2);
            m_cache.insert(key(path, size), new QImage(image));
            done(image);
        });
}

// ---- small views

namespace {

QColor secondaryTint() { return Theme::secondaryLabel(); }

}  // namespace

SourcePill::SourcePill(const QString& title, std::optional<QString> symbol, std::optional<QColor> tint,
                       QWidget* parent)
    : QWidget(parent), m_title(title), m_symbol(std::move(symbol)), m_tint(std::move(tint)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(title);
    // An untinted pill takes its colours when painted: a switch to dark repaints it.
    connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void SourcePill::setTitle(const QString& title) {
    m_title = title;
    setAccessibleName(title);
    updateGeometry();
    update();
}

QSize SourcePill::sizeHint() const {
    const QFontMetricsF fm(Theme::font(10, QFont::DemiBold));
    double w = fm.horizontalAdvance(m_title) + 12;
    if (m_symbol) w += 8.5 + 3;
    return QSize(int(std::ceil(w)), int(std::ceil(fm.height() + 4)));
}

void SourcePill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = m_tint ? *m_tint : Theme::primary();
    fill.setAlphaF(m_tint ? 0.13 : 0.07);
    p.fillPath(Theme::capsule(r), fill);
    const QColor ink = m_tint ? *m_tint : secondaryTint();
    double x = 6;
    if (m_symbol) {
        SymbolView::paintReplacing(p, QRectF(x, (height() - 10) / 2.0, 10, 10), {}, *m_symbol, 1.0, ink, 8.5);
        x += 8.5 + 3;
    }
    p.setPen(ink);
    p.setFont(Theme::font(10, QFont::DemiBold));
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);
}

SelectionMark::SelectionMark(SelectionState state, double size, bool isEnabled, QWidget* parent)
    : QWidget(parent), m_state(state), m_enabled(isEnabled) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_symbol = new SymbolView(symbol(state), size, TextStyle::custom);
    m_symbol->setBoxSize(size + 2);
    layout->addWidget(m_symbol);
    refresh();
    connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, &SelectionMark::refresh);
}

QString SelectionMark::symbol(SelectionState state) {
    switch (state) {
        case SelectionState::on: return QStringLiteral("checkmark.circle.fill");
        case SelectionState::off: return QStringLiteral("circle");
        case SelectionState::mixed: return QStringLiteral("minus.circle.fill");
    }
    return {};
}

QString SelectionMark::label(SelectionState state) {
    switch (state) {
        case SelectionState::on: return QStringLiteral("Selected");
        case SelectionState::off: return QStringLiteral("Not selected");
        case SelectionState::mixed: return QStringLiteral("Partly selected");
    }
    return {};
}

void SelectionMark::setState(SelectionState state) {
    m_state = state;
    refresh();
}

void SelectionMark::setMarkEnabled(bool on) {
    m_enabled = on;
    refresh();
}

QString SelectionMark::symbolName() const { return m_symbol->symbol(); }

QColor SelectionMark::color() const {
    if (m_enabled && m_state != SelectionState::off) return Theme::accent();
    // The empty ring must read on a dark row too, where the tertiary grey all but vanishes.
    return Theme::isDark() ? Theme::secondaryLabel() : Theme::tertiaryLabel();
}

void SelectionMark::refresh() {
    m_symbol->setSymbol(symbol(m_state));
    m_symbol->setColor(color());
    setAccessibleName(label(m_state));
}

FileIcon::FileIcon(const QString& path, double size, QWidget* parent)
    : QWidget(parent), m_path(path), m_size(size) {
    setFixedSize(int(size), int(size));
    setAccessibleName(QString());
}

void FileIcon::setPath(const QString& path) {
    m_path = path;
    update();
}

QSize FileIcon::sizeHint() const { return QSize(int(m_size), int(m_size)); }

void FileIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    IconStore::shared().icon(m_path).paint(&p, rect());
}

FileThumbnail::FileThumbnail(const QString& path, double size, double radius, QWidget* parent)
    : QWidget(parent),
      m_path(path),
      m_size(size),
      m_radius(radius),
      m_image(FileThumbnailStore::shared().cached(path, size)) {
    setFixedSize(int(size), int(size));
}

QSize FileThumbnail::sizeHint() const { return QSize(int(m_size), int(m_size)); }

void FileThumbnail::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_image || m_loading) return;
    m_loading = true;
    QPointer<FileThumbnail> self(this);
    FileThumbnailStore::shared().thumbnail(m_path, m_size, this, [self](std::optional<QImage> image) {
        if (!self) return;
        self->m_loading = false;
        self->m_image = std::move(image);
        self->update();
    });
}

void FileThumbnail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_image) {
        const QRectF r(rect());
        const QPainterPath shape = Theme::continuousRect(r, m_radius);
        p.setClipPath(shape);
        const QSizeF img = QSizeF(m_image->size()) / m_image->devicePixelRatio();
        const QSizeF fill = img.scaled(r.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(r.center().x() - fill.width() / 2, r.center().y() - fill.height() / 2,
                           fill.width(), fill.height()),
                    *m_image);
        p.setClipping(false);
        QColor line = Theme::primary();
        line.setAlphaF(0.08);
        p.setPen(QPen(line, 0.5));
        p.drawPath(Theme::continuousRect(r.adjusted(0.25, 0.25, -0.25, -0.25), m_radius));
    } else {
        const double s = m_size * 0.86;
        IconStore::shared().icon(m_path).paint(
            &p, QRect(int((m_size - s) / 2), int((m_size - s) / 2), int(s), int(s)));
    }
}

// ---- headers, banners, strips

HeroHeader::HeroHeader(const QString& value, std::optional<QString> unit, const QString& caption,
                       std::optional<QString> detail, const std::optional<QColor>& tint, QWidget* trailing,
                       QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* figure = new QHBoxLayout;
    figure->setSpacing(4);
    m_value =
        new TextLabel(value, Theme::font(40, QFont::DemiBold, Theme::Design::rounded), TextStyle::primary);
    if (tint)
        followTint(m_value, *tint, [label = m_value](const QColor& colour) { label->setColor(colour); });
    m_value->setMinimumScale(0.6);
    m_value->setNumericTransition(true);
    m_value->setObjectName(QStringLiteral("heroValue"));
    figure->addWidget(m_value, 0, Qt::AlignBaseline);
    // Made with their parent: shown while parentless they would stay hidden once laid out.
    m_unit = new TextLabel(unit.value_or(QString()), Theme::font(20, QFont::DemiBold, Theme::Design::rounded),
                           TextStyle::secondary, this);
    m_unit->setVisible(unit.has_value());
    figure->addWidget(m_unit, 0, Qt::AlignBottom);
    figure->addStretch(1);
    column->addLayout(figure);
    m_caption = new TextLabel(caption, Theme::font(13, QFont::Medium), TextStyle::secondary);
    m_caption->setObjectName(QStringLiteral("heroCaption"));
    column->addWidget(m_caption);
    m_detail = new TextLabel(detail.value_or(QString()), Theme::rowSubtitle(), TextStyle::tertiary, this);
    m_detail->setMaxLines(2);
    m_detail->setObjectName(QStringLiteral("heroDetail"));
    m_detail->setVisible(detail.has_value());
    column->addWidget(m_detail);
    row->addLayout(column, 1);
    row->addSpacing(12);
    setTrailing(trailing);
}

void HeroHeader::setValue(const QString& value) { m_value->setText(value); }
void HeroHeader::setCaption(const QString& caption) { m_caption->setText(caption); }
void HeroHeader::setDetail(std::optional<QString> detail) {
    m_detail->setText(detail.value_or(QString()));
    m_detail->setVisible(detail.has_value());
}

void HeroHeader::setTrailing(QWidget* trailing) {
    delete m_trailing;
    m_trailing = trailing;
    if (trailing) static_cast<QHBoxLayout*>(layout())->addWidget(trailing, 0, Qt::AlignBottom);
}

NoticeBanner::NoticeBanner(const QString& symbol, const QString& title, std::optional<QString> message,
                           const QColor& tint, std::optional<QString> actionTitle,
                           std::function<void()> action, QWidget* parent)
    : QWidget(parent), m_tint(tint) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* icon = new SymbolView(symbol, 14, TextStyle::custom);
    followTint(this, tint, [this, icon](const QColor& colour) {
        m_tint = colour;
        icon->setColor(colour);
        update();
    });
    icon->setBoxSize(20);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_title = new TextLabel(title, Theme::rowTitle(), TextStyle::primary);
    m_title->setMaxLines(0);
    column->addWidget(m_title);
    if (message) {
        m_message = new TextLabel(*message, Theme::rowSubtitle(), TextStyle::secondary);
        m_message->setMaxLines(0);
        column->addWidget(m_message);
    }
    row->addLayout(column, 1);
    if (actionTitle && action) {
        row->addSpacing(8);
        m_button = glassButton(*actionTitle, std::move(action));
        row->addWidget(m_button, 0, Qt::AlignTop);
    }
    setAccessibleName(title);
}

void NoticeBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_tint;
    fill.setAlphaF(m_tint == Theme::secondaryLabel() ? 0.06 : 0.1);
    p.fillPath(Theme::continuousRect(QRectF(rect()), 10), fill);
}

ProgressStrip::ProgressStrip(const QString& title, std::optional<QString> detail,
                             std::optional<double> fraction, const QString& cancelTitle,
                             std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    m_spinner = new Spinner(16);
    row->addWidget(m_spinner);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    m_title = new TextLabel(title, Theme::rowTitle(), TextStyle::primary);
    line->addWidget(m_title, 1);
    m_percent = new TextLabel(QString(), Theme::font(11, QFont::DemiBold, Theme::Design::rounded),
                              TextStyle::secondary);
    m_percent->setNumericTransition(true);
    line->addWidget(m_percent);
    column->addLayout(line);
    m_meter = new Meter(0, 2, 2, 4);
    column->addWidget(m_meter);
    m_detail = new TextLabel(QString(), Theme::rowSubtitle(), TextStyle::secondary);
    column->addWidget(m_detail);
    row->addLayout(column, 1);
    if (onCancel) {
        row->addSpacing(8);
        m_cancel = glassButton(cancelTitle, std::move(onCancel));
        row->addWidget(m_cancel);
    }
    update(title, std::move(detail), fraction);
}

void ProgressStrip::update(const QString& title, std::optional<QString> detail,
                           std::optional<double> fraction) {
    m_title->setText(title);
    m_spinner->setVisible(!fraction);
    m_percent->setVisible(fraction.has_value());
    m_meter->setVisible(fraction.has_value());
    if (fraction) {
        m_percent->setText(Format::percent(*fraction));
        m_meter->setFraction(*fraction);
    }
    m_detail->setText(detail.value_or(QString()));
    m_detail->setVisible(detail.has_value());
}

void ProgressStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(Theme::continuousRect(QRectF(rect()), 10), Theme::primary(0.05));
}

BigEmptyState::BigEmptyState(const QString& symbol, const QString& title, std::optional<QString> message,
                             const QColor& tint, std::optional<QString> primaryTitle,
                             std::function<void()> primary, std::optional<QString> secondaryTitle,
                             std::function<void()> secondary, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(12);
    column->addStretch(1);
    // The theme's own tints by their style, so the symbol follows a change of appearance.
    auto* icon = new SymbolView(symbol, 44, TextStyle::tertiary);
    if (tint == Theme::accent())
        icon->setTextStyle(TextStyle::accent);
    else if (tint != Theme::secondaryLabel())
        icon->setColor(tint);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    auto* titleLabel = new TextLabel(title, Theme::font(17, QFont::DemiBold), TextStyle::primary);
    titleLabel->setAlignment(Qt::AlignHCenter);
    titleLabel->setObjectName(QStringLiteral("emptyTitle"));
    column->addWidget(titleLabel, 0, Qt::AlignHCenter);
    if (message) {
        auto* text = new TextLabel(*message, Theme::font(12.5), TextStyle::secondary);
        text->setMaxLines(0);
        text->setAlignment(Qt::AlignHCenter);
        text->setMaximumWidth(380);
        text->setObjectName(QStringLiteral("emptyMessage"));
        // Centred between stretches rather than by the column's alignment: an aligned item is
        // given its height for the column's whole width, and the lines a narrower label needs
        // more of were cut at its foot.
        auto* centred = new QHBoxLayout;
        centred->setContentsMargins(0, 0, 0, 0);
        centred->addStretch(1);
        centred->addWidget(text);
        centred->addStretch(1);
        column->addLayout(centred);
    }
    if (primaryTitle || secondaryTitle) {
        column->addSpacing(8);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addStretch(1);
        if (secondaryTitle && secondary) {
            m_secondary = glassButton(*secondaryTitle, std::move(secondary));
            buttons->addWidget(m_secondary);
        }
        if (primaryTitle && primary) {
            m_primary = glassButton(*primaryTitle, std::move(primary), true);
            buttons->addWidget(m_primary);
        }
        buttons->addStretch(1);
        column->addLayout(buttons);
    }
    column->addStretch(1);
}

LoadingState::LoadingState(const QString& title, std::optional<QString> detail,
                           std::optional<double> fraction, std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->addStretch(1);
    if (fraction) {
        m_bar = new QProgressBar;
        m_bar->setRange(0, 1000);
        m_bar->setValue(int(*fraction * 1000));
        m_bar->setTextVisible(false);
        m_bar->setFixedWidth(220);
        column->addWidget(m_bar, 0, Qt::AlignHCenter);
    } else {
        column->addWidget(new Spinner(28), 0, Qt::AlignHCenter);
    }
    auto* titleLabel = new TextLabel(title, Theme::font(15, QFont::DemiBold), TextStyle::primary);
    titleLabel->setObjectName(QStringLiteral("loadingTitle"));
    column->addWidget(titleLabel, 0, Qt::AlignHCenter);
    if (detail) {
        auto* text = new TextLabel(*detail, Theme::rowSubtitle(), TextStyle::secondary);
        text->setMaximumWidth(360);
        column->addWidget(text, 0, Qt::AlignHCenter);
    }
    if (onCancel) {
        column->addSpacing(4);
        column->addWidget(glassButton(QStringLiteral("Cancel"), std::move(onCancel)), 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
}

LogConsole::LogConsole(const QString& text, int minHeight, int maxHeight, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_edit = new QPlainTextEdit;
    m_edit->setReadOnly(true);
    m_edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_edit->setMinimumHeight(minHeight);
    m_edit->setMaximumHeight(maxHeight);
    m_edit->setFrameShape(QFrame::NoFrame);
    m_edit->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: rgba(0,0,0,15); border-radius: 6px; padding: 8px; }"));
    layout->addWidget(m_edit);
    setText(text);
}

void LogConsole::setText(const QString& text) {
    const bool changed = text.size() != m_text.size() || m_edit->toPlainText().isEmpty();
    m_text = text;
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Text, text.isEmpty() ? Theme::tertiaryLabel() : Theme::secondaryLabel());
    m_edit->setPalette(pal);
    m_edit->setPlainText(text.isEmpty() ? QStringLiteral("Waiting for output…") : text);
    if (changed) m_edit->verticalScrollBar()->setValue(m_edit->verticalScrollBar()->maximum());
}

void LogConsole::setHeightRange(int minHeight, int maxHeight) {
    m_edit->setMinimumHeight(minHeight);
    m_edit->setMaximumHeight(maxHeight);
}

int LogConsole::maximumTextHeight() const { return m_edit->maximumHeight(); }

QString LogConsole::shownText() const { return m_edit->toPlainText(); }

bool LogConsole::atEnd() const {
    return m_edit->verticalScrollBar()->value() == m_edit->verticalScrollBar()->maximum();
}

ListRow::ListRow(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_Hover); }

void ListRow::setSelected(bool on) {
    m_selected = on;
    update();
}

void ListRow::paintEvent(QPaintEvent*) {
    if (!m_selected && !m_hovering) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_selected ? Theme::accent() : Theme::primary();
    fill.setAlphaF(m_selected ? 0.10 : 0.04);
    p.fillPath(Theme::continuousRect(QRectF(rect()), 10), fill);
}

void ListRow::enterEvent(QEnterEvent*) {
    m_hovering = true;
    update();
}

void ListRow::leaveEvent(QEvent*) {
    m_hovering = false;
    update();
}

namespace {
/// Frameless, painting nothing of its own, around `body`.
/// What a page's scroll area holds. Wrapped text is as tall as its narrowest width makes it,
/// and the scroll area keeps the least height it is told as the page's own: a page that fits
/// showed a scroll bar with nothing to scroll. Its least height is the one at the width it has.
class ScrollBody : public QWidget {
public:
    explicit ScrollBody(QWidget* body) {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        l->addWidget(body);
    }
    QSize minimumSizeHint() const override {
        QSize least = QWidget::minimumSizeHint();
        if (hasHeightForWidth()) least.setHeight(heightForWidth(std::max(width(), least.width())));
        return least;
    }
};

void wearThrough(QScrollArea* scroll, QWidget* body) {
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent}"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* holder = new ScrollBody(body);
    scroll->setWidget(holder);
    holder->setAutoFillBackground(false);  // setWidget turns it on
    body->setAutoFillBackground(false);
}
}  // namespace

PaneScroll::PaneScroll(QWidget* parent) : QScrollArea(parent) {
    auto* body = new QWidget;
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(28, 4, 28, 24);
    m_column->setSpacing(20);
    wearThrough(this, body);
}

namespace {
/// When the pointer leaves while a button's menu is open, Qt tells neither the button nor the
/// row it sits in, and both kept their hover fill after the menu closed. Once the menu has
/// closed, each of them that the pointer is no longer over is told it left.
void letGoOfHover(QWidget* button) {
    for (QWidget* w = button; w && !w->isWindow(); w = w->parentWidget()) {
        if (!w->underMouse() || w->rect().contains(w->mapFromGlobal(QCursor::pos()))) continue;
        w->setAttribute(Qt::WA_UnderMouse, false);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(w, &leave);
        w->update();
    }
}
}  // namespace

void followTint(QObject* owner, const QColor& tint, std::function<void(const QColor&)> apply) {
    apply(tint);
    // A theme colour is worked out again in the new appearance; a colour of the caller's own stays.
    using Getter = QColor (*)();
    static const Getter getters[] = {
        &Theme::label, &Theme::secondaryLabel, &Theme::tertiaryLabel, [] { return Theme::accent(); },
        &Theme::red,   &Theme::orange,         &Theme::green};
    for (Getter get : getters)
        if (get() == tint) {
            QObject::connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, owner,
                             [get, apply = std::move(apply)] { apply(get()); });
            return;
        }
}

void setSymbolIcon(QAbstractButton* button, const QString& symbol, int size) {
    Symbols::setIcon(button, symbol, size, TextStyle::secondary);
}

QToolButton* moreButton(QMenu* menu) {
    auto* more = new QToolButton;
    QObject::connect(menu, &QMenu::aboutToHide, more, [more] {
        QMetaObject::invokeMethod(
            more, [more] { letGoOfHover(more); }, Qt::QueuedConnection);
    });
    more->setObjectName(QStringLiteral("more"));
    more->setToolTip(QStringLiteral("More"));
    setSymbolIcon(more, QStringLiteral("ellipsis.circle"), 15);
    more->setAutoRaise(true);
    more->setPopupMode(QToolButton::InstantPopup);
    more->setMenu(menu);
    more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    return more;
}

QWidget* leadingButtonRow(QPushButton* button) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(button);
    layout->addStretch(1);
    return row;
}

QString homeAbbreviated(QString path) {
    if (path.startsWith(QDir::homePath() + u'/'))
        path.replace(0, QDir::homePath().size(), QStringLiteral("~"));
    return path;
}

void clearLater(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        if (QLayout* nested = item->layout()) clearLater(nested);
        delete item;
    }
}

QPushButton* glassButton(const QString& title, std::function<void()> action, bool prominent,
                         QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setAutoDefault(false);
    // The accent fill of the style's default button, without taking the Return key.
    if (prominent) button->setDefault(true);
    button->setCursor(Qt::PointingHandCursor);
    if (action)
        QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] { action(); });
    return button;
}

QPushButton* accentTextButton(const QString& title, std::function<void()> action, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Theme::caption());
    // A style sheet's colour is fixed when it is set: set again when the appearance changes.
    const auto paint = [button] {
        button->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:%1}")
                                  .arg(Theme::accent().name()));
    };
    paint();
    QObject::connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, button, paint);
    if (action)
        QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] { action(); });
    return button;
}

QScrollArea* transparentScroll(QWidget* body) {
    auto* scroll = new QScrollArea;
    wearThrough(scroll, body);
    return scroll;
}

QVBoxLayout* addRowList(QVBoxLayout* column, int rowsTop) {
    auto* list = new QWidget;
    auto* l = boxLayout<QVBoxLayout>(list, {8, rowsTop, 8, 12}, 0);
    auto* rows = boxLayout<QVBoxLayout>(nullptr, {}, 2);
    l->addLayout(rows);
    l->addStretch(1);
    column->addWidget(transparentScroll(list), 1);
    return rows;
}

QVBoxLayout* searchColumn(QWidget* column, QWidget* title, QWidget* search, int rowsTop) {
    auto* c = boxLayout<QVBoxLayout>(column, {}, 0);
    c->addWidget(title);
    auto* searchBox = new QWidget;
    boxLayout<QVBoxLayout>(searchBox, {12, 12, 12, 6}, 0)->addWidget(search);
    c->addWidget(searchBox);
    return addRowList(c, rowsTop);
}

std::optional<QString> AppsAlert::chooseFolder(const QString& prompt, const std::optional<QString>& start) {
    QFileDialog dialog(nullptr, prompt, start.value_or(QString()));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    QApplication::setActiveWindow(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

ClickRow::ClickRow(std::function<void()> click, QMenu* menu, QWidget* parent)
    : QWidget(parent), m_click(std::move(click)), m_menu(menu) {
    setCursor(Qt::PointingHandCursor);
    if (m_menu) m_menu->setParent(this, Qt::Popup);
}

void ClickRow::paintEvent(QPaintEvent*) {
    if (!m_hovering) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(Theme::continuousRect(QRectF(rect()), 10), Theme::primary(0.05));
}

void ClickRow::enterEvent(QEnterEvent*) {
    m_hovering = true;
    update();
}

void ClickRow::leaveEvent(QEvent*) {
    m_hovering = false;
    update();
}

void ClickRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_click)
        m_click();
}

void ClickRow::contextMenuEvent(QContextMenuEvent* event) {
    if (m_menu) m_menu->exec(event->globalPos());
}

}  // namespace quillmar
