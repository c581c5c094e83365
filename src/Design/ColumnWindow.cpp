#include "Design/ColumnWindow.h"

#include "Design/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quillmar {

namespace WindowTone {
namespace {
QColor tone(bool dark, QRgb light, QRgb darkValue) { return QColor::fromRgb(dark ? darkValue : light); }
}  // namespace
QColor rail(bool dark) { return tone(dark, qRgb(235, 235, 237), qRgb(20, 20, 22)); }
QColor column(bool dark) { return tone(dark, qRgb(244, 244, 246), qRgb(26, 26, 28)); }
QColor pane(bool dark) { return tone(dark, qRgb(251, 251, 252), qRgb(31, 31, 33)); }
QColor selection(bool dark) { return tone(dark, qRgb(255, 255, 255), qRgb(44, 44, 47)); }
QColor rail() { return rail(Theme::isDark()); }
QColor column() { return column(Theme::isDark()); }
QColor pane() { return pane(Theme::isDark()); }
QColor selection() { return selection(Theme::isDark()); }
}  // namespace WindowTone

class ColumnWindow::Side : public QWidget {
public:
    Side(bool isColumn, QWidget* parent) : QWidget(parent), m_isColumn(isColumn) {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
    }
    QWidget* content = nullptr;

    void setContent(QWidget* widget) {
        if (widget == content) return;
        delete content;
        content = widget;
        auto* box = static_cast<QVBoxLayout*>(layout());
        while (QLayoutItem* item = box->takeAt(0)) delete item;
        if (!widget) return;
        widget->setParent(this);
        // Content that wants the height gets it; other content sits at the top.
        const bool grows = widget->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag;
        box->addWidget(widget, grows ? 1 : 0);
        if (!grows) box->addStretch(1);
        widget->show();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), m_isColumn ? WindowTone::column() : WindowTone::pane());
    }

private:
    bool m_isColumn;
};

namespace {
class Divider : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), WindowTone::pane());
        p.fillRect(rect(), Theme::separator());
    }
};
}  // namespace

ColumnWindow::ColumnWindow(int columnWidth, QWidget* column, QWidget* pane, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_column = new Side(true, this);
    m_column->setObjectName(QStringLiteral("column"));
    m_column->setFixedWidth(columnWidth);
    m_pane = new Side(false, this);
    m_pane->setObjectName(QStringLiteral("pane"));
    auto* divider = new Divider(this);
    divider->setFixedWidth(1);
    row->addWidget(m_column);
    row->addWidget(divider);
    row->addWidget(m_pane, 1);
    setColumn(column);
    setPane(pane);
}

void ColumnWindow::setColumnWidth(int width) { m_column->setFixedWidth(width); }
int ColumnWindow::columnWidth() const { return m_column->width(); }
void ColumnWindow::setColumn(QWidget* column) { m_column->setContent(column); }
void ColumnWindow::setPane(QWidget* pane) { m_pane->setContent(pane); }
QWidget* ColumnWindow::column() const { return m_column->content; }
QWidget* ColumnWindow::pane() const { return m_pane->content; }

ColumnTitle::ColumnTitle(const QString& title, std::optional<QString> detail, QWidget* accessory,
                         QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 38, 18, 0);
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new TextLabel(title, Theme::font(17, QFont::DemiBold), TextStyle::primary, this);
    m_detail = new TextLabel(detail.value_or(QString()), Theme::font(11.5), TextStyle::secondary, this);
    m_detail->setNumericTransition(true);
    m_detail->setTransitionSpring(Motion::quick());
    m_detail->setVisible(detail.has_value());
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    if (accessory) row->addWidget(accessory, 0, Qt::AlignBottom);
}

void ColumnTitle::setTitle(const QString& title) { m_title->setText(title); }

void ColumnTitle::setDetail(std::optional<QString> detail) {
    m_detail->setText(detail.value_or(QString()));
    m_detail->setVisible(detail.has_value());
}

ColumnGroupTitle::ColumnGroupTitle(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(10, 12, 0, 3);
    m_title = new TextLabel(title, Theme::sectionTitle(), TextStyle::secondary, this);
    box->addWidget(m_title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ColumnGroupTitle::setTitle(const QString& title) { m_title->setText(title); }

ColumnCount::ColumnCount(const QString& text, QWidget* parent)
    : TextLabel(text, Theme::font(11.5, QFont::Medium, Theme::Design::rounded), TextStyle::secondary,
                parent) {
    setNumericTransition(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

PaneHeader::PaneHeader(const QString& title, std::optional<QString> subtitle, QWidget* leading,
                       QWidget* accessory, QWidget* parent)
    : QWidget(parent) {
    auto* row = m_row = new QHBoxLayout(this);
    row->setContentsMargins(28, 36, 28, 14);
    row->setSpacing(0);
    if (leading) {
        row->addWidget(leading, 0, Qt::AlignVCenter);
        row->addSpacing(14);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title = new TextLabel(title, Theme::font(20, QFont::DemiBold), TextStyle::primary, this);
    m_subtitle = new TextLabel(subtitle.value_or(QString()), Theme::font(12), TextStyle::secondary, this);
    m_subtitle->setMaxLines(2);
    m_subtitle->setNumericTransition(true);
    m_subtitle->setVisible(subtitle.has_value());
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    if (accessory) {
        m_accessory = accessory;
        m_gap = new QSpacerItem(14 + 12, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        row->addSpacerItem(m_gap);
        row->addWidget(accessory, 0, Qt::AlignVCenter);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

void PaneHeader::setStacked(bool stacked) {
    const auto direction = stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (!m_accessory || m_row->direction() == direction) return;
    m_row->setDirection(direction);
    if (stacked)
        m_gap->changeSize(0, 10, QSizePolicy::Minimum, QSizePolicy::Fixed);
    else
        m_gap->changeSize(14 + 12, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    m_row->setAlignment(m_accessory, stacked ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignVCenter);
    m_row->invalidate();
}

void PaneHeader::setTitle(const QString& title) { m_title->setText(title); }

void PaneHeader::setSubtitle(std::optional<QString> subtitle) {
    m_subtitle->setText(subtitle.value_or(QString()));
    m_subtitle->setVisible(subtitle.has_value());
}

}  // namespace quillmar
