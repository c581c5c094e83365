#include "Features/CommandBar/QuickPanel/QuickPanelView.h"

#include "Base/Shortcut.h"
#include "Design/EmptyState.h"
#include "Design/Motion.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Design/WindowGlass.h"
#include "Features/CommandBar/QuickPanel/QuickPanelController.h"
#include "Features/CommandBar/QuickPanel/QuickPanelModel.h"
#include "Features/CommandBar/Shared/CommandKeyHint.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

namespace quillmar {

using namespace Qt::StringLiterals;

namespace {

constexpr double kTileRadius = 14;

}  // namespace

QuickSymbolButton::QuickSymbolButton(const QString& symbol, double pointSize, std::function<QColor()> color,
                                     double scale, bool hoverBackground, double cornerRadius, QSize size,
                                     QWidget* parent)
    : PressableButton(scale, hoverBackground, cornerRadius, parent),
      m_pointSize(pointSize),
      m_color(std::move(color)) {
    setSymbol(symbol);
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void QuickSymbolButton::paintLabel(QPainter& p, const QRectF& rect) {
    Symbols::paint(p, rect, symbol(), m_color(), m_pointSize);
}

// --- tile ---

QStringList QuickTile::titleLines(const QString& text, double width, const QFont& font, bool* cut) {
    const QFontMetricsF fm(font);
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    bool wasCut = false;
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const QString piece = text.mid(line.textStart(), line.textLength());
        lines.append(piece.trimmed());
        // A word broken inside, or text left over after the second line, is cut.
        const bool inWord = line.textStart() + line.textLength() < text.size() && !piece.endsWith(u' ');
        if (inWord && i == 0) wasCut = true;
        if (i == 1 && line.textStart() + line.textLength() < text.size()) {
            lines.back() = fm.elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
            wasCut = true;
        }
    }
    layout.endLayout();
    if (cut) *cut = wasCut;
    return lines;
}

QFont QuickTile::titleFont() { return Theme::font(10.5, QFont::Medium); }

double QuickTile::titleWidth() { return QuickPanelController::kTileWidth - 8; }

void QuickTile::drawTitle(QPainter& p, const QRectF& rect, const QString& text, const QFont& font) {
    const QFontMetricsF fm(font);
    const QStringList lines = titleLines(text, rect.width(), font);
    p.setFont(font);
    double y = rect.top();
    for (const QString& line : lines) {
        p.drawText(QRectF(rect.left(), y, rect.width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop, line);
        y += fm.height();
    }
}

QuickTile::QuickTile(const CommandTool& tool, int index, std::optional<int> number, bool selected,
                     QWidget* parent)
    : PressableButton(0.94, false, kTileRadius, parent),
      m_tool(tool),
      m_index(index),
      m_number(number),
      m_selected(selected),
      m_isOn(tool.isOn ? tool.isOn() : false),
      m_highlight(new SpringValue(selected ? 1 : 0, Motion::quick(), this)) {
    setObjectName(u"quickTile_"_s + tool.id);
    setFixedSize(int(QuickPanelController::kTileWidth), int(QuickPanelController::kTileHeight));
    setFocusPolicy(Qt::NoFocus);  // the controller takes every key
    setAccessibleName(tool.title);
    setAccessibleDescription(tool.isOn ? (m_isOn ? u"On"_s : u"Off"_s) : QString());
    setToolTip(tool.subtitle ? tool.title + u". "_s + *tool.subtitle : tool.title);
    connect(m_highlight, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
}

QSize QuickTile::sizeHint() const {
    return QSize(int(QuickPanelController::kTileWidth), int(QuickPanelController::kTileHeight));
}

void QuickTile::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    m_highlight->moveTo(selected ? 1 : 0, isVisible());
    update();
}

QPainterPath QuickTile::hitShape() const { return Theme::continuousRect(QRectF(rect()), kTileRadius); }

void QuickTile::enterEvent(QEnterEvent* event) {
    PressableButton::enterEvent(event);
    if (onHover) onHover(m_index);
}

void QuickTile::paintLabel(QPainter& p, const QRectF& rect) {
    p.setRenderHint(QPainter::Antialiasing);
    if (const double h = m_highlight->value(); h > 0.001) {
        QColor fill = Theme::accent();
        fill.setAlphaF(float(0.14 * h));
        p.fillPath(Theme::continuousRect(rect, kTileRadius), fill);
    }
    // Symbol on its circle, 8 points from the top.
    const QRectF circle(rect.center().x() - 21, rect.top() + 8, 42, 42);
    p.setPen(Qt::NoPen);
    p.setBrush(m_isOn ? Theme::accent() : Theme::primary(0.07));
    p.drawEllipse(circle);
    Symbols::paint(p, circle, m_tool.symbol, m_isOn ? Theme::onAccent() : Theme::primary(0.85), 17);
    // Title below, 6 points under the circle.
    p.setPen(m_selected ? Theme::label() : Theme::secondaryLabel());
    drawTitle(p,
              QRectF(rect.left() + 4, circle.bottom() + 6, rect.width() - 8, rect.bottom() - circle.bottom()),
              m_tool.shortTitle.value_or(m_tool.title), titleFont());
    if (m_number) {
        const QFont font = Theme::font(9.5, QFont::DemiBold, Theme::Design::rounded);
        p.setFont(font);
        p.setPen(Theme::tertiaryLabel());
        const QString digit = QString::number(*m_number);
        const QFontMetricsF fm(font);
        p.drawText(QRectF(rect.right() - 6 - fm.horizontalAdvance(digit), rect.top() + 6,
                          fm.horizontalAdvance(digit), fm.height()),
                   Qt::AlignRight | Qt::AlignTop, digit);
    }
}

// --- view ---

QuickPanelView::QuickPanelView(QuickPanelModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(u"quickPanelView"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    m_glass = new WindowGlass(22, false, WindowGlass::Material::regular, this);
    m_glass->lower();

    auto* v = new QVBoxLayout(this);
    const int pad = int(QuickPanelController::kPadding);
    v->setContentsMargins(pad, pad, pad, pad);
    v->setSpacing(0);

    auto* header = new QWidget;
    header->setFixedHeight(int(QuickPanelController::kHeader));
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(4, 0, 4, 0);
    h->setSpacing(8);
    m_title = new TextLabel(u"Quick panel"_s, Theme::sectionTitle(), TextStyle::secondary);
    m_title->setObjectName(u"quickPanelTitle"_s);
    h->addWidget(m_title);
    m_magnifier = new SymbolView(u"magnifyingglass"_s, 11, TextStyle::accent);
    m_magnifier->setObjectName(u"quickPanelMagnifier"_s);
    h->addWidget(m_magnifier);
    m_filterText = new TextLabel(QString(), Theme::font(12, QFont::DemiBold), TextStyle::primary);
    m_filterText->setObjectName(u"quickPanelFilter"_s);
    h->addWidget(m_filterText);
    h->addStretch(1);
    auto* settings = new QuickSymbolButton(
        u"slider.horizontal.3"_s, 12, [] { return Theme::secondaryLabel(); }, 0.9, true, 12, QSize(24, 24),
        header);
    settings->setObjectName(u"quickPanelSettings"_s);
    settings->setToolTip(u"Choose tools"_s);
    settings->setAccessibleName(u"Choose tools"_s);
    settings->setAction([this] {
        if (onOpenSettings) onOpenSettings();
    });
    h->addWidget(settings);
    v->addWidget(header);

    m_grid = new QWidget;
    m_grid->setObjectName(u"quickPanelGrid"_s);
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setSpacing(int(QuickPanelController::kSpacing));
    m_gridLayout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    v->addWidget(m_grid, 1);

    m_empty = new QWidget;
    m_empty->setObjectName(u"quickPanelEmpty"_s);
    auto* e = new QVBoxLayout(m_empty);
    e->setSpacing(8);
    e->addStretch(1);
    e->addWidget(
        new EmptyState(u"square.grid.3x3"_s, u"No favorites yet"_s, u"Pick the tools you want here."_s));
    auto* choose = new QPushButton(u"Choose tools…"_s);
    choose->setObjectName(u"quickPanelChooseTools"_s);
    choose->setFocusPolicy(Qt::NoFocus);
    connect(choose, &QPushButton::clicked, this, [this] {
        if (onOpenSettings) onOpenSettings();
    });
    e->addWidget(choose, 0, Qt::AlignHCenter);
    e->addStretch(1);
    v->addWidget(m_empty, 1);

    m_noMatch = new EmptyState(u"magnifyingglass"_s, u"No matching tools"_s);
    m_noMatch->setObjectName(u"quickPanelNoMatch"_s);
    v->addWidget(m_noMatch, 1);

    auto* footer = new QWidget;
    footer->setFixedHeight(int(QuickPanelController::kFooter));
    auto* f = new QHBoxLayout(footer);
    f->setContentsMargins(4, 0, 4, 0);
    f->setSpacing(16);
    f->addWidget(new CommandKeyHint(KeyNames::word(u"↩"_s), u"Run"_s));
    f->addWidget(new CommandKeyHint(u"1–9"_s, u"Pick"_s));
    f->addStretch(1);
    f->addWidget(new TextLabel(u"Type to filter"_s, Theme::font(11), TextStyle::tertiary));
    v->addWidget(footer);

    connect(&m_model, &QuickPanelModel::toolsChanged, this, &QuickPanelView::rebuild);
    connect(&m_model, &QuickPanelModel::filterChanged, this, &QuickPanelView::rebuild);
    connect(&m_model, &QuickPanelModel::columnsChanged, this, &QuickPanelView::rebuild);
    connect(&m_model, &QuickPanelModel::selectionChanged, this, &QuickPanelView::refreshSelection);
    rebuild();
}

void QuickPanelView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_glass->setGeometry(rect());
}

void QuickPanelView::rebuild() {
    const QString filter = m_model.filter();
    m_title->setVisible(filter.isEmpty());
    m_magnifier->setVisible(!filter.isEmpty());
    m_filterText->setVisible(!filter.isEmpty());
    m_filterText->setText(filter);

    for (QuickTile* tile : m_tiles) delete tile;
    m_tiles.clear();
    const std::vector<CommandTool> visible = m_model.visible();
    const int columns = std::max(1, m_model.columns());
    // Every column keeps its width, so a filtered grid starts at the left like the full one.
    for (int c = 0; c < std::max(columns, m_gridLayout->columnCount()); ++c)
        m_gridLayout->setColumnMinimumWidth(c, c < columns ? int(QuickPanelController::kTileWidth) : 0);
    for (int i = 0; i < int(visible.size()); ++i) {
        const std::optional<int> number =
            filter.isEmpty() && i < 9 ? std::optional<int>(i + 1) : std::nullopt;
        auto* tile = new QuickTile(visible[size_t(i)], i, number, i == m_model.selection(), m_grid);
        const CommandTool tool = visible[size_t(i)];
        tile->setAction([this, tool] {
            if (m_model.onRun) m_model.onRun(tool);
        });
        tile->onHover = [this](int index) { m_model.hover(index); };
        m_gridLayout->addWidget(tile, i / columns, i % columns);
        m_tiles.push_back(tile);
    }
    m_grid->setVisible(!visible.empty());
    m_empty->setVisible(m_model.tools().empty());
    m_noMatch->setVisible(!m_model.tools().empty() && visible.empty());
}

void QuickPanelView::refreshSelection() {
    for (int i = 0; i < int(m_tiles.size()); ++i) m_tiles[size_t(i)]->setSelected(i == m_model.selection());
}

}  // namespace quillmar
