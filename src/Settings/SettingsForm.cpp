#include "Settings/SettingsForm.h"

#include "Design/RowLabel.h"
#include "Design/ShowInParent.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace quillmar {

namespace {

/// The padding around a bare row, which takes no room while the row is hidden.
class RowPadding : public QHBoxLayout {
public:
    QSize sizeHint() const override { return isEmpty() ? QSize(0, 0) : QHBoxLayout::sizeHint(); }
    QSize minimumSize() const override { return isEmpty() ? QSize(0, 0) : QHBoxLayout::minimumSize(); }
};

}  // namespace

WrappingLabel::WrappingLabel(const QString& text, const QFont& font, TextStyle style, QWidget* parent)
    : TextLabel(text, font, style, parent) {
    setMaxLines(0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize WrappingLabel::minimumSizeHint() const {
    return QSize(0, text().isEmpty() ? 0 : int(std::ceil(QFontMetricsF(font()).height())));
}

SwitchButton::SwitchButton(bool mini, QWidget* parent) : QAbstractButton(parent), m_mini(mini) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
}

QSize SwitchButton::sizeHint() const { return m_mini ? QSize(26, 15) : QSize(38, 22); }

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool on = isChecked();
    QColor fill = on ? Theme::accent() : Theme::switchTrack();
    if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.5);
    p.fillPath(Theme::capsule(track), fill);
    const double inset = m_mini ? 1.5 : 2.0;
    const double d = track.height() - 2 * inset;
    const double x = on ? track.right() - inset - d : track.left() + inset;
    const QRectF knob(x, track.top() + inset, d, d);
    p.setPen(QPen(QColor(0, 0, 0, 30), 0.5));
    // On the accent (white in dark appearance) the knob takes the on-accent ink.
    p.setBrush(on ? Theme::onAccent() : QColor(Qt::white));
    p.drawEllipse(knob);
}

FormSection::FormSection(const QString& header, const QString& footer, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    if (!header.isEmpty()) {
        m_header = new TextLabel(header, Theme::font(11, QFont::DemiBold), TextStyle::secondary, this);
        m_header->setContentsMargins(10, 0, 10, 0);
        outer->addWidget(m_header);
    }
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("formCard"));
    m_card->installEventFilter(this);
    m_rows = new QVBoxLayout(m_card);
    m_rows->setContentsMargins(12, 4, 12, 4);
    m_rows->setSpacing(0);
    outer->addWidget(m_card);
    if (!footer.isEmpty()) {
        m_footer = new WrappingLabel(footer, Theme::rowSubtitle(), TextStyle::secondary, this);
        m_footer->setMaxLines(0);
        m_footer->setContentsMargins(10, 0, 10, 0);
        outer->addWidget(m_footer);
    }
    updateVisibility();
}

void FormSection::setHeader(const QString& header) {
    if (!m_header) {
        m_header = new TextLabel(header, Theme::font(11, QFont::DemiBold), TextStyle::secondary, this);
        m_header->setContentsMargins(10, 0, 10, 0);
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_header);
        return;
    }
    m_header->setText(header);
}

void FormSection::setHeaderAccessory(QWidget* accessory) {
    if (!m_header) setHeader(QString());
    if (!m_headerLine) {
        auto* outer = static_cast<QVBoxLayout*>(layout());
        m_headerLine = new QWidget(this);
        auto* line = new QHBoxLayout(m_headerLine);
        // The label draws from its own left edge, like the other headers.
        line->setContentsMargins(0, 0, 4, 0);
        line->setSpacing(8);
        outer->removeWidget(m_header);
        m_header->setParent(m_headerLine);
        m_header->setContentsMargins(0, 0, 0, 0);
        line->addWidget(m_header, 1, Qt::AlignVCenter);
        outer->insertWidget(0, m_headerLine);
    }
    accessory->setParent(m_headerLine);
    // No taller than the header's line, so the header keeps its place above the card.
    accessory->setFixedHeight(m_header->sizeHint().height() + 2);
    m_headerLine->layout()->addWidget(accessory);
}

void FormSection::setFooter(const QString& footer) {
    if (!m_footer) {
        if (footer.isEmpty()) return;
        m_footer = new WrappingLabel(footer, Theme::rowSubtitle(), TextStyle::secondary, this);
        m_footer->setMaxLines(0);
        m_footer->setContentsMargins(10, 0, 10, 0);
        layout()->addWidget(m_footer);
    }
    m_footer->setText(footer);
    m_footer->setVisible(!footer.isEmpty());
}

QString FormSection::footer() const {
    return m_footer && !m_footer->isHidden() ? m_footer->text() : QString();
}

void FormSection::addRow(QWidget* row) {
    // Every row keeps the design's padding from the separators and the card's edges,
    // also a row of the caller's own making (two lines of text, a status pill...).
    row->setParent(m_card);
    row->installEventFilter(this);
    if (QLayout* layout = row->layout()) {
        QMargins m = layout->contentsMargins();
        // A list row brings its own side padding, which the card's inset already gives.
        if (qobject_cast<RowLabel*>(row)) m.setLeft(0), m.setRight(0);
        m.setTop(std::max(m.top(), kRowPadding));
        m.setBottom(std::max(m.bottom(), kRowPadding));
        layout->setContentsMargins(m);
        m_rows->addWidget(row);
    } else {
        // A bare text or control gets the padding around it, so it stays the caller's own
        // widget (shown, hidden and deleted as before). A button keeps its own width at the
        // leading edge, as buttons stand in a form.
        auto* padded = new RowPadding;
        padded->setContentsMargins(0, kRowPadding, 0, kRowPadding);
        padded->setSpacing(0);
        if (qobject_cast<QAbstractButton*>(row))
            padded->addWidget(row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        else
            padded->addWidget(row);
        m_rows->addLayout(padded);
    }
    updateVisibility();
}

QFont FormSection::titleFont() { return Theme::font(13); }

int FormSection::rowCount() const { return m_rows->count(); }

void FormSection::clearRows() {
    // Later, not now: the click that asked for new rows can come from a button on an old one.
    const auto drop = [](QWidget* w) {
        if (!w) return;
        w->hide();
        w->deleteLater();
    };
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QLayout* padded = item->layout())
            while (QLayoutItem* inner = padded->takeAt(0)) {
                drop(inner->widget());
                delete inner;
            }
        drop(item->widget());
        delete item;
    }
    updateVisibility();
}

QWidget* FormSection::rowAt(int index) const {
    QLayoutItem* item = m_rows->itemAt(index);
    if (!item) return nullptr;
    if (QWidget* w = item->widget()) return w;
    QLayout* padded = item->layout();
    return padded && padded->count() > 0 ? padded->itemAt(0)->widget() : nullptr;
}

QWidget* FormSection::addLabeledRow(const QString& title, QWidget* trailing) {
    auto* row = new QWidget;
    row->setMinimumHeight(36);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, kRowPadding, 0, kRowPadding);
    layout->setSpacing(12);
    layout->addWidget(new TextLabel(title, titleFont(), TextStyle::primary), 1);
    layout->addWidget(trailing, 0, Qt::AlignVCenter);
    addRow(row);
    return row;
}

SwitchButton* FormSection::addToggle(const QString& title, bool on, std::function<void(bool)> write) {
    auto* toggle = new SwitchButton;
    toggle->setChecked(on);
    toggle->setAccessibleName(title);
    if (write) QObject::connect(toggle, &QAbstractButton::clicked, toggle, std::move(write));
    addLabeledRow(title, toggle);
    return toggle;
}

QComboBox* FormSection::addPicker(const QString& title, const QStringList& labels, int current,
                                  std::function<void(int)> write) {
    auto* combo = new QComboBox;
    combo->addItems(labels);
    combo->setCurrentIndex(current);
    combo->setAccessibleName(title);
    if (write) QObject::connect(combo, &QComboBox::activated, combo, std::move(write));
    addLabeledRow(title, combo);
    return combo;
}

void FormSection::updateVisibility() {
    bool any = false;
    for (int i = 0; i < m_rows->count(); ++i)
        if (QWidget* w = rowAt(i); w && !w->isHidden()) any = true;
    // No card without a row on it; a section that never had rows still shows its texts.
    setVisibleInParent(m_card, any);
    setVisibleInParent(this, any || (m_rows->count() == 0 && (m_header || m_footer)));
    // Rows come and go after the section joined its form: make the form's
    // layout ask for this section's size again.
    m_rows->invalidate();
    m_card->updateGeometry();
    updateGeometry();
    m_card->update();
}

bool FormSection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_card && event->type() == QEvent::Paint) {
        QPainter p(m_card);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(m_card->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const auto path = Theme::continuousRect(r, 10);
        p.fillPath(path, Theme::isDark() ? QColor(255, 255, 255, 14) : QColor(255, 255, 255, 200));
        p.setPen(QPen(Theme::primary(0.07), 1));
        p.drawPath(path);
        // Hairlines between visible rows.
        QWidget* previous = nullptr;
        for (int i = 0; i < m_rows->count(); ++i) {
            QWidget* w = rowAt(i);
            if (!w || w->isHidden()) continue;
            if (previous) {
                // Along the top of the row's place, its padding included.
                const double y = m_rows->itemAt(i)->geometry().top() + 0.5;
                p.setPen(QPen(Theme::separator(), 1));
                p.drawLine(QPointF(12, y), QPointF(m_card->width() - 12, y));
            }
            previous = w;
        }
        return false;
    }
    if (watched != m_card && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        updateVisibility();
    return QWidget::eventFilter(watched, event);
}

void FormSection::paintEvent(QPaintEvent*) {}

SettingsForm::SettingsForm(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The form sits on its pane's tone: nothing of the scroll area paints.
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("formBody"));
    m_body->setAutoFillBackground(false);
    m_layout = new QVBoxLayout(m_body);
    m_layout->setContentsMargins(20, 8, 20, 20);
    m_layout->setSpacing(18);
    m_layout->addStretch(1);
    setWidget(m_body);
    viewport()->setAutoFillBackground(false);
    m_body->setAutoFillBackground(false);
    m_body->installEventFilter(this);
}

bool SettingsForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_body && event->type() == QEvent::LayoutRequest) holdBodyHeight();
    return QScrollArea::eventFilter(watched, event);
}

void SettingsForm::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    holdBodyHeight();
}

void SettingsForm::holdBodyHeight() {
    // Without a height for its width the body's own least height stands.
    const int needs = m_body->hasHeightForWidth() ? m_body->heightForWidth(viewport()->width()) : 0;
    if (needs != m_body->minimumHeight()) m_body->setMinimumHeight(std::max(0, needs));
}

FormSection* SettingsForm::addSection(const QString& header, const QString& footer) {
    auto* section = new FormSection(header, footer);
    m_layout->insertWidget(m_layout->count() - 1, section);
    return section;
}

void SettingsForm::addWidget(QWidget* widget) { m_layout->insertWidget(m_layout->count() - 1, widget); }

QList<FormSection*> SettingsForm::sections() const {
    QList<FormSection*> visible;
    for (int i = 0; i < m_layout->count(); ++i)
        if (auto* s = qobject_cast<FormSection*>(m_layout->itemAt(i)->widget()); s && !s->isHidden())
            visible << s;
    return visible;
}

}  // namespace quillmar
