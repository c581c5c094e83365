#include "Design/ColumnSearchField.h"

#include "Design/Motion.h"
#include "Design/PressableButton.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {
class ClearButton : public PressableButton {
public:
    explicit ClearButton(QWidget* parent) : PressableButton(1.0, false, 8, parent) {
        setFixedSize(16, 16);
        setToolTip(u"Clear"_s);
        setAccessibleName(u"Clear"_s);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        Symbols::paint(p, rect, u"xmark.circle.fill"_s, Theme::tertiaryLabel(), 11.5);
    }
};
}  // namespace

ColumnSearchField::ColumnSearchField(const QString& prompt, const QString& text,
                                     std::function<void(const QString&)> onTextChanged, QWidget* parent)
    : QWidget(parent), m_onTextChanged(std::move(onTextChanged)) {
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 0, 9, 0);
    row->setSpacing(6);
    auto* magnifier = new SymbolView(u"magnifyingglass"_s, 11.5, TextStyle::secondary, this);
    row->addWidget(magnifier, 0, Qt::AlignVCenter);
    m_edit = new QLineEdit(text, this);
    m_edit->setObjectName(u"searchText"_s);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(prompt);
    m_edit->setFont(Theme::font(12.5));
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1, Qt::AlignVCenter);
    m_clear = new ClearButton(this);
    m_clear->setObjectName(u"clearSearch"_s);
    m_clear->setVisible(!text.isEmpty());
    m_clear->setAction([this] { edited(QString()); });
    row->addWidget(m_clear, 0, Qt::AlignVCenter);
    m_ring = new SpringValue(0, Motion::quick(), this);
    connect(m_ring, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& t) { edited(t); });
    connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, &ColumnSearchField::applyPalette);
    applyPalette();
}

QString ColumnSearchField::text() const { return m_edit->text(); }

void ColumnSearchField::setText(const QString& text) {
    if (m_edit->text() != text) m_edit->setText(text);
    m_clear->setVisible(!text.isEmpty());
}

void ColumnSearchField::edited(const QString& text) {
    setText(text);
    if (m_onTextChanged) m_onTextChanged(text);
    Q_EMIT textEdited(text);
}

void ColumnSearchField::setFocused(bool focused) {
    if (focused)
        m_edit->setFocus(Qt::OtherFocusReason);
    else
        m_edit->clearFocus();
}

bool ColumnSearchField::isFocused() const { return m_edit->hasFocus(); }

bool ColumnSearchField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit) {
        switch (event->type()) {
            case QEvent::FocusIn:
            case QEvent::FocusOut: {
                const bool focused = event->type() == QEvent::FocusIn;
                m_ring->animateTo(focused ? 1 : 0);
                Q_EMIT focusChanged(focused);
                break;
            }
            case QEvent::KeyPress:
                if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                    // Esc empties the field and keeps focus where it is.
                    if (!m_edit->text().isEmpty()) edited(QString());
                    return true;
                }
                break;
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ColumnSearchField::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) applyPalette();
    QWidget::changeEvent(event);
}

void ColumnSearchField::applyPalette() {
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Theme::label());
    pal.setColor(QPalette::PlaceholderText, Theme::tertiaryLabel());
    pal.setColor(QPalette::Highlight, Theme::primary(0.2));
    pal.setColor(QPalette::HighlightedText, Theme::label());
    m_edit->setPalette(pal);
}

void ColumnSearchField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    p.fillPath(Theme::continuousRect(box, 8), Theme::primary(0.06));
    const double ring = m_ring->value();
    if (ring > 0.001) {
        QColor c = Theme::accent();
        c.setAlphaF(0.2 * ring);
        p.setPen(QPen(c, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(Theme::continuousRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 7.5));
    }
}

}  // namespace quillmar
