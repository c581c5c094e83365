#include "Features/CommandBar/Bar/CommandBarView.h"

#include "Base/Shortcut.h"
#include "Design/Spinner.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Design/WindowGlass.h"
#include "Features/CommandBar/Bar/CommandBarModel.h"
#include "Features/CommandBar/Bar/CommandPreview.h"
#include "Features/CommandBar/CommandPreferences.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillmar {

using namespace Qt::StringLiterals;

namespace {

QWidget* hairline(bool vertical = false) {
    auto* line = new QWidget;
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setProperty("commandBarHairline", true);
    return line;
}

QLabel* label(const QFont& font, TextStyle style, const QString& name = {}) {
    auto* l = new QLabel;
    l->setFont(font);
    l->setObjectName(name);
    l->setProperty("commandBarInk", int(style));
    return l;
}

/// The colours of the bar's own labels, lines and field in the appearance now: the bar is made
/// once and kept, and a switch between light and dark comes while it is hidden or shown.
void paintInks(QWidget* view, QLineEdit* search) {
    for (QWidget* w : view->findChildren<QWidget*>()) {
        if (w->property("commandBarHairline").toBool())
            w->setStyleSheet(u"background: %1;"_s.arg(Theme::separator().name(QColor::HexArgb)));
        const QVariant ink = w->property("commandBarInk");
        if (ink.isValid())
            w->setStyleSheet(u"color: %1; background: transparent;"_s.arg(
                Theme::style(TextStyle(ink.toInt())).name(QColor::HexArgb)));
    }
    search->setStyleSheet(
        u"QLineEdit { background: transparent; color: %1; }"_s.arg(Theme::label().name(QColor::HexArgb)));
}

// Character offsets (grapheme clusters) to ranges of UTF-16 units.
std::vector<std::pair<qsizetype, qsizetype>> clusterRanges(const QString& text) {
    std::vector<std::pair<qsizetype, qsizetype>> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        out.emplace_back(start, end - start);
        start = end;
    }
    return out;
}

}  // namespace

QPixmap CommandResultsList::iconFor(const CommandIcon& icon, int size, qreal devicePixelRatio,
                                    bool onAccent) {
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : qGuiApp->devicePixelRatio();
    // Symbols drawn in one ink take the selected row's ink on its accent.
    const QColor ink = onAccent ? Theme::onAccent() : Theme::label();
    static QHash<QString, QPixmap> cache;
    const QString key = QString::number(int(icon.kind)) + u'|' + icon.text + u'|' +
                        QString::number(icon.pid) + u'|' + QString::number(size) + u'@' +
                        QString::number(dpr) + (Theme::isDark() ? u"d"_s : u"l"_s) +
                        (onAccent ? u"s"_s : u""_s);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    // An icon from a theme or a file, drawn at the device pixels it will cover.
    const auto fromIcon = [&](const QIcon& source) { return source.pixmap(QSize(size, size), dpr); };
    QPixmap pixmap;
    switch (icon.kind) {
        case CommandIcon::Kind::symbol: pixmap = Symbols::pixmap(icon.text, size, ink, dpr); break;
        case CommandIcon::Kind::clip: pixmap = Symbols::pixmap(u"doc.on.clipboard"_s, size, ink, dpr); break;
        case CommandIcon::Kind::emoji: {
            pixmap = QPixmap(QSize(size, size) * dpr);
            pixmap.setDevicePixelRatio(dpr);
            pixmap.fill(Qt::transparent);
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::TextAntialiasing);
            // The colour face draws its own colours; the pen serves only a face without them.
            QFont font = Theme::emojiFor(icon.text, int(size * 0.8));
            // A sequence no face joins draws as its parts side by side: made smaller to stay in
            // the box rather than run out of it on both sides.
            const qreal wide = QFontMetricsF(font).horizontalAdvance(icon.text);
            if (wide > size) font.setPixelSize(std::max(1, int(font.pixelSize() * size / wide)));
            p.setFont(font);
            p.setPen(ink);
            p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, icon.text);
            break;
        }
        case CommandIcon::Kind::process: {
            const auto workspace = Platform::services().workspace;
            if (workspace)
                if (auto app = workspace->application(icon.pid)) pixmap = fromIcon(workspace->icon(app));
            if (pixmap.isNull()) pixmap = Symbols::pixmap(u"macwindow"_s, size, ink, dpr);
            break;
        }
        case CommandIcon::Kind::path: {
            const QFileInfo info(icon.text);
            if (!info.isAbsolute()) {
                pixmap = fromIcon(QIcon::fromTheme(icon.text));
            } else if (info.suffix() == u"desktop" || !info.exists()) {
                pixmap = fromIcon(QIcon::fromTheme(u"application-x-executable"_s));
            } else if (info.suffix() == u"png" || info.suffix() == u"svg" || info.suffix() == u"xpm") {
                pixmap = fromIcon(QIcon(icon.text));
            } else {
                static QFileIconProvider provider;
                pixmap = fromIcon(provider.icon(info));
            }
            if (pixmap.isNull())
                pixmap = Symbols::pixmap(info.isDir() ? u"folder"_s : u"doc"_s, size, ink, dpr);
            break;
        }
    }
    if (cache.size() > 2000) cache.clear();
    cache.insert(key, pixmap);
    return pixmap;
}

CommandResultsList::CommandResultsList(CommandBarModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setObjectName(u"commandBarResults"_s);
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&m_model, &CommandBarModel::resultsChanged, this, &CommandResultsList::relayout);
    connect(&m_model, &CommandBarModel::selectionChanged, this, qOverload<>(&QWidget::update));
    connect(&m_model, &CommandBarModel::statusChanged, this, qOverload<>(&QWidget::update));
}

void CommandResultsList::relayout() {
    m_layout.clear();
    int y = 6;
    int section = 0;
    for (const CommandSection& s : m_model.sections()) {
        bool first = true;
        for (size_t i = 0; i < s.results.size(); ++i) {
            int header = -1;
            if (first) {
                header = section;
                y += kHeaderHeight;
                first = false;
            }
            m_layout.emplace_back(y, header);
            y += kRowHeight;
        }
        ++section;
    }
    setMinimumHeight(y + 6);
    resize(width(), y + 6);
    update();
}

QRect CommandResultsList::rowRect(int index) const {
    if (index < 0 || index >= int(m_layout.size())) return {};
    const int top = m_layout[size_t(index)].first;
    const int header = m_layout[size_t(index)].second >= 0 ? kHeaderHeight : 0;
    return QRect(0, top - header, width(), kRowHeight + header);
}

int CommandResultsList::rowAt(QPoint point) const {
    for (size_t i = 0; i < m_layout.size(); ++i)
        if (point.y() >= m_layout[i].first && point.y() < m_layout[i].first + kRowHeight) return int(i);
    return -1;
}

void CommandResultsList::mouseMoveEvent(QMouseEvent* event) {
    const int row = rowAt(event->position().toPoint());
    if (row >= 0) m_model.hover(m_model.rows()[size_t(row)].candidate.id);
}

void CommandResultsList::mousePressEvent(QMouseEvent* event) {
    const int row = rowAt(event->position().toPoint());
    if (row >= 0 && event->button() == Qt::LeftButton && m_model.onRun)
        m_model.onRun(m_model.rows()[size_t(row)], false);
}

void CommandResultsList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& rows = m_model.rows();
    const auto selectedIndex = m_model.selectedIndex();
    const QFont titleFont = Theme::font(14, QFont::Medium);
    const QFont subtitleFont = Theme::font(11.5);
    const QFont headerFont = Theme::font(11, QFont::DemiBold);
    for (size_t i = 0; i < rows.size() && i < m_layout.size(); ++i) {
        const auto [y, header] = m_layout[i];
        if (header >= 0) {
            p.setFont(headerFont);
            p.setPen(Theme::secondaryLabel());
            p.drawText(QRect(18, y - kHeaderHeight, width() - 36, kHeaderHeight),
                       Qt::AlignLeft | Qt::AlignVCenter, m_model.sections()[size_t(header)].title);
        }
        const CommandResult& r = rows[i];
        const QRect rect(8, y, width() - 16, kRowHeight);
        const bool selected = selectedIndex && *selectedIndex == int(i);
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::accent());
            p.drawPath(Theme::continuousRect(rect, 9));
        }
        const QColor ink = selected ? Theme::onAccent() : Theme::label();
        const QColor secondary = selected ? Theme::onAccent() : Theme::secondaryLabel();
        p.drawPixmap(rect.left() + 10, rect.top() + 8,
                     iconFor(r.candidate.icon, 28, devicePixelRatioF(), selected));
        const int textLeft = rect.left() + 48;
        // Trailing: the kind, the shortcut and the number badge.
        int right = rect.right() - 10;
        p.setFont(subtitleFont);
        if (m_model.showsNumbers())
            if (auto n = m_model.number(r.candidate.id)) {
                const QString badge = u"Ctrl "_s + QString::number(*n);
                const int w = p.fontMetrics().horizontalAdvance(badge) + 12;
                p.setPen(secondary);
                p.drawText(QRect(right - w, rect.top(), w, kRowHeight), Qt::AlignRight | Qt::AlignVCenter,
                           badge);
                right -= w + 8;
            }
        QString trailing = r.candidate.kind;
        if (r.candidate.shortcut) trailing = *r.candidate.shortcut + u"   "_s + trailing;
        const int trailingWidth = p.fontMetrics().horizontalAdvance(trailing);
        p.setPen(secondary);
        p.drawText(QRect(right - trailingWidth, rect.top(), trailingWidth, kRowHeight),
                   Qt::AlignRight | Qt::AlignVCenter, trailing);
        right -= trailingWidth + 12;
        if (r.candidate.source == CommandSource::apps && r.candidate.isActive) {
            p.setPen(Qt::NoPen);
            p.setBrush(selected ? Theme::onAccent() : Theme::accent());
            p.drawEllipse(QPointF(right - 4, rect.center().y()), 3, 3);
            right -= 14;
        }
        // Title with the matched characters in bold.
        const int titleWidth = right - textLeft;
        const bool hasSubtitle = r.candidate.subtitle && !r.candidate.subtitle->isEmpty();
        const int titleBase = hasSubtitle ? rect.top() + 19 : rect.top() + 27;
        QFont bold = titleFont;
        bold.setWeight(QFont::Bold);
        const QFontMetrics plainMetrics(titleFont), boldMetrics(bold);
        const auto ranges = clusterRanges(r.candidate.title);
        std::vector<bool> matched(ranges.size(), false);
        for (int m : r.matches)
            if (m >= 0 && m < int(matched.size())) matched[size_t(m)] = true;
        int x = textLeft;
        const int ellipsis = plainMetrics.horizontalAdvance(u"…"_s);
        for (size_t c = 0; c < ranges.size(); ++c) {
            const QString piece = r.candidate.title.mid(ranges[c].first, ranges[c].second);
            const QFont& f = matched[c] ? bold : titleFont;
            const int w = (matched[c] ? boldMetrics : plainMetrics).horizontalAdvance(piece);
            if (x + w > textLeft + titleWidth - ellipsis) {
                p.setFont(titleFont);
                p.setPen(ink);
                p.drawText(x, titleBase, u"…"_s);
                break;
            }
            p.setFont(f);
            p.setPen(matched[c] && !selected ? Theme::accent() : ink);
            p.drawText(x, titleBase, piece);
            x += w;
        }
        if (hasSubtitle) {
            p.setFont(subtitleFont);
            p.setPen(secondary);
            p.drawText(QRect(textLeft, rect.top() + 24, titleWidth, 16), Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(*r.candidate.subtitle, Qt::ElideMiddle, titleWidth));
        }
    }
}

CommandBarView::CommandBarView(CommandBarModel& model, CommandPreferences& prefs,
                               CommandPreview::Sources sources, QWidget* parent)
    : QWidget(parent), m_model(model), m_prefs(prefs) {
    setObjectName(u"commandBarView"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    m_glass = new WindowGlass(22, false, WindowGlass::Material::regular, this);
    m_glass->lower();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 14, 18, 10);
    header->setSpacing(10);
    header->addWidget(new SymbolView(u"magnifyingglass"_s, 20, TextStyle::secondary));
    m_search = new QLineEdit;
    m_search->setObjectName(u"commandBarSearch"_s);
    m_search->setFrame(false);
    m_search->setFont(Theme::font(20));
    m_search->setPlaceholderText(u"Search apps, files, windows and actions"_s);
    header->addWidget(m_search, 1);
    v->addLayout(header);

    m_scopeBar = new QHBoxLayout;
    m_scopeBar->setContentsMargins(14, 0, 14, 10);
    m_scopeBar->setSpacing(4);
    v->addLayout(m_scopeBar);
    v->addWidget(hairline());

    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(u"commandBarList"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new CommandResultsList(m_model);
    m_scroll->setWidget(m_list);
    // The scroll area fills what it holds; the list shows the glass instead.
    m_list->setAutoFillBackground(false);
    auto* listColumn = new QVBoxLayout;
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->addWidget(m_scroll, 1);
    m_empty = label(Theme::rowSubtitle(), TextStyle::tertiary, u"commandBarEmpty"_s);
    m_empty->setAlignment(Qt::AlignCenter);
    listColumn->addWidget(m_empty, 1);
    middle->addLayout(listColumn, 3);

    m_preview = new CommandPreview(m_model, std::move(sources));
    auto* previewLine = hairline(true);
    middle->addWidget(previewLine);
    middle->addWidget(m_preview, 2);
    v->addLayout(middle, 1);
    v->addWidget(hairline());

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(18, 8, 18, 10);
    m_footerLeft = label(Theme::caption(), TextStyle::secondary, u"commandBarFooterLeft"_s);
    m_footerRight = label(Theme::caption(), TextStyle::secondary, u"commandBarFooter"_s);
    m_readingMenus = new QWidget;
    auto* reading = new QHBoxLayout(m_readingMenus);
    reading->setContentsMargins(0, 0, 0, 0);
    reading->setSpacing(6);
    reading->addWidget(new Spinner(11));
    m_readingText = label(Theme::font(11), TextStyle::tertiary, u"commandBarReadingMenus"_s);
    reading->addWidget(m_readingText);
    footer->addWidget(m_readingMenus);
    footer->addWidget(m_footerLeft, 1);
    footer->addWidget(m_footerRight);
    v->addLayout(footer);

    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setQuery(text); });
    connect(&m_model, &CommandBarModel::queryChanged, this, [this] {
        if (m_search->text() != m_model.query()) m_search->setText(m_model.query());
        // A leading ":" selects the Emoji chip without changing the scope.
        if (m_shownScope != m_model.effectiveScope()) rebuildScopes();
    });
    connect(&m_model, &CommandBarModel::scopeChanged, this, &CommandBarView::rebuildScopes);
    connect(&m_model, &CommandBarModel::statusChanged, this, [this] {
        rebuildScopes();
        refreshEmpty();
        refreshFooter();
    });
    connect(&m_model, &CommandBarModel::resultsChanged, this, [this] {
        refreshPreview();
        refreshFooter();
    });
    connect(&m_model, &CommandBarModel::selectionChanged, this, [this] {
        refreshPreview();
        refreshFooter();
    });
    connect(&m_model, &CommandBarModel::scrollRequested, this, &CommandBarView::scrollToSelection);
    auto applyPreview = [this, previewLine] {
        m_preview->setVisible(m_prefs.showPreview.get());
        previewLine->setVisible(m_prefs.showPreview.get());
    };
    connect(&m_prefs.showPreview, &SettingSignals::changed, this, applyPreview);
    applyPreview();
    paintInks(this, m_search);
    connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, [this] {
        paintInks(this, m_search);
        rebuildScopes();
    });
    rebuildScopes();
    refreshPreview();
    refreshFooter();
}

void CommandBarView::rebuildScopes() {
    while (QLayoutItem* item = m_scopeBar->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_shownScope = m_model.effectiveScope();
    for (CommandScope scope : m_model.scopes()) {
        auto* chip = new QToolButton;
        chip->setObjectName(u"commandBarScope_"_s + CommandScopes::rawValue(scope));
        chip->setText(CommandScopes::title(scope));
        chip->setCheckable(true);
        chip->setChecked(scope == m_shownScope);
        chip->setFocusPolicy(Qt::NoFocus);
        chip->setFont(Theme::font(12, QFont::Medium));
        const bool on = scope == m_shownScope;
        chip->setStyleSheet(
            u"QToolButton { border: none; border-radius: 10px; padding: 3px 10px; color: %1; background: %2; }"_s
                .arg((on ? Theme::onAccent() : Theme::secondaryLabel()).name(QColor::HexArgb),
                     on ? Theme::accent().name(QColor::HexArgb) : u"transparent"_s));
        connect(chip, &QToolButton::clicked, this, [this, scope] {
            // The chips are rebuilt by the changes, this one among them.
            const CommandScope chosen = scope;
            if (chosen != CommandScope::emoji && m_model.query().startsWith(u':'))
                m_model.setQuery(m_model.query().mid(1));
            m_model.setScope(chosen);
        });
        m_scopeBar->addWidget(chip);
    }
    m_scopeBar->addStretch(1);
}

void CommandBarView::refreshPreview() {
    m_empty->setVisible(m_model.rows().empty());
    m_scroll->setVisible(!m_model.rows().empty());
    refreshEmpty();
    m_preview->refresh();
}

void CommandBarView::refreshEmpty() {
    if (m_model.effectiveScope() == CommandScope::menus && !m_model.menuMessage().isEmpty())
        m_empty->setText(m_model.menuMessage());
    else
        m_empty->setText(m_model.query().trimmed().isEmpty() ? u"Type to search"_s : u"No results"_s);
}

void CommandBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_glass->setGeometry(rect());
}

QString CommandBarView::footerText() const { return m_footerRight->text(); }

void CommandBarView::refreshFooter() {
    // While the front application's menus are read, the status says so in place of where the bar is.
    const bool reading =
        m_model.isReadingMenus() && m_prefs.isOn(CommandSource::menus) && m_model.frontAppName();
    m_readingMenus->setVisible(reading);
    if (reading) m_readingText->setText(u"Reading "_s + *m_model.frontAppName() + u"'s menus"_s);
    QString left = m_model.frontAppName() && !reading ? u"In "_s + *m_model.frontAppName() : QString();
    if (m_model.isSearchingFiles())
        left = left.isEmpty() ? u"Searching files…"_s : left + u" · Searching files…"_s;
    m_footerLeft->setText(left);
    const auto selected = m_model.selected();
    const QString scope = u"Switch scope  "_s + QString::fromUtf16(KeyNames::tab);
    m_footerRight->setText(selected ? selected->candidate.payload.primaryLabel() + u"  "_s +
                                          QString::fromUtf16(KeyNames::enter) + u"     "_s + scope
                                    : scope);
}

void CommandBarView::scrollToSelection() {
    if (auto index = m_model.selectedIndex()) {
        const QRect r = m_list->rowRect(*index);
        m_scroll->ensureVisible(r.center().x(), r.center().y(), 0, r.height() / 2 + 4);
    }
}

}  // namespace quillmar
