#include "Design/ConfirmationDialog.h"

#include "Design/ColumnWindow.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Design/WindowShape.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

namespace quillmar {

using namespace Qt::StringLiterals;

namespace {
constexpr int kWidth = 280;
constexpr int kButtonGap = 8;
constexpr int kSides = 20;
constexpr double kRadius = 12;

QString symbolName(ConfirmationDialog::Symbol symbol) {
    switch (symbol) {
        case ConfirmationDialog::Symbol::warning: return u"exclamationmark.triangle"_s;
        case ConfirmationDialog::Symbol::question: return u"questionmark.circle"_s;
        case ConfirmationDialog::Symbol::information: return u"info.circle"_s;
    }
    return {};
}
}  // namespace

ConfirmationDialog::ConfirmationDialog(const QString& title, const QString& message, const QString& action,
                                       QWidget* parent)
    : QDialog(parent), m_symbolKind(Symbol::warning) {
    setObjectName(u"confirmDestructive"_s);
    build(title, message, {{action, Role::destructive}, {u"Cancel"_s, Role::cancel}});
}

ConfirmationDialog::ConfirmationDialog(Symbol symbol, const QString& title, const QString& message,
                                       const QList<Choice>& choices, QWidget* parent)
    : QDialog(parent), m_symbolKind(symbol) {
    setObjectName(u"confirmation"_s);
    build(title, message, choices);
}

void ConfirmationDialog::build(const QString& title, const QString& message, const QList<Choice>& choices) {
    setWindowTitle(u"Quillmar"_s);
    // A question, not a window to arrange: no title bar of the window manager's, whose minimise
    // and maximise buttons some managers draw whatever the window asks (its answers close it,
    // Escape too). The window is the rounded panel it paints; its background moves it. It stays
    // above other windows until answered: the application has no window of its own in front, and
    // a question asked on its own (at the start, say) must not go behind a window opened later.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    WindowShape::setOutline(this, WindowShape::roundedRect(this, kRadius));

    auto* column = m_column = new QVBoxLayout(this);
    column->setContentsMargins(kSides, 20, kSides, 16);
    column->setSpacing(0);
    m_symbol = new SymbolView(symbolName(m_symbolKind), 30, TextStyle::custom, this);
    m_symbol->setObjectName(u"confirmSymbol"_s);
    m_symbol->setBoxSize(44);
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    column->addSpacing(12);

    QFont bold = Theme::rowTitle();
    bold.setWeight(QFont::DemiBold);
    m_title = new TextLabel(title, bold, TextStyle::primary, this);
    m_title->setObjectName(u"confirmTitle"_s);
    m_title->setMaxLines(0);
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(m_title);

    m_message = new TextLabel(message, Theme::rowSubtitle(), TextStyle::secondary, this);
    m_message->setObjectName(u"confirmMessage"_s);
    m_message->setMaxLines(0);
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_messageGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addItem(m_messageGap);
    column->addWidget(m_message);
    setInformativeText(message);
    // Where a text field goes, when the question asks for one.
    m_fieldSlot = new QVBoxLayout;
    m_fieldSlot->setSpacing(0);
    column->addLayout(m_fieldSlot);
    column->addSpacing(18);

    for (const Choice& choice : choices) {
        auto* b = new QPushButton(choice.title, this);
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(28);
        b->setAutoDefault(false);
        m_buttons << b;
        m_roles << choice.role;
        if (choice.role == Role::cancel && !m_cancel) m_cancel = b;
        if (choice.role != Role::cancel && !m_action) m_action = b;
        if (choice.role == Role::primary && !m_default) m_default = b;
        connect(b, &QPushButton::clicked, this, [this, b] {
            m_clicked = b;
            if (b == m_cancel)
                reject();
            else
                accept();
        });
    }
    // Return answers the safe choice unless a button is marked as the one to take.
    if (!m_default) m_default = m_cancel;
    if (m_default) m_default->setDefault(true);

    // Side by side while every title fits half the width, the first on the right.
    const int half = (kWidth - 2 * kSides - kButtonGap) / 2;
    bool fits = m_buttons.size() <= 2;
    for (QPushButton* b : m_buttons) fits = fits && b->sizeHint().width() <= half;
    auto* buttons = new QBoxLayout(fits ? QBoxLayout::RightToLeft : QBoxLayout::TopToBottom);
    buttons->setSpacing(fits ? kButtonGap : 6);
    for (QPushButton* b : m_buttons) buttons->addWidget(b, 1);
    column->addLayout(buttons);
    connect(this, &QDialog::finished, this, [this] { Q_EMIT answered(m_clicked); });

    fit();
    paintColours();
    connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, [this] {
        paintColours();
        update();
    });
}

void ConfirmationDialog::fit() {
    // The wrapped texts' height at the one width: no stretch between the parts.
    m_column->invalidate();
    setFixedSize(kWidth, m_column->totalHeightForWidth(kWidth));
}

QString ConfirmationDialog::text() const { return m_title->text(); }
QString ConfirmationDialog::informativeText() const { return m_message->text(); }

void ConfirmationDialog::setText(const QString& text) {
    m_title->setText(text);
    fit();
}

void ConfirmationDialog::setInformativeText(const QString& text) {
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
    m_messageGap->changeSize(0, text.isEmpty() ? 0 : 6, QSizePolicy::Minimum, QSizePolicy::Fixed);
    if (m_fieldSlot) fit();
}

QLineEdit* ConfirmationDialog::addTextField(const QString& placeholder, const QString& text) {
    if (!m_field) {
        m_field = new QLineEdit(this);
        m_field->setObjectName(u"confirmField"_s);
        m_field->setMinimumHeight(28);
        m_fieldSlot->addSpacing(14);
        m_fieldSlot->addWidget(m_field);
    }
    m_field->setPlaceholderText(placeholder);
    m_field->setAccessibleName(placeholder);
    m_field->setText(text);
    m_field->selectAll();
    fit();
    return m_field;
}

QString ConfirmationDialog::textValue() const { return m_field ? m_field->text() : QString(); }

QList<QAbstractButton*> ConfirmationDialog::buttons() const {
    QList<QAbstractButton*> all;
    for (QPushButton* b : m_buttons) all << b;
    return all;
}

int ConfirmationDialog::clickedIndex() const {
    for (int i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i] == m_clicked) return i;
    return -1;
}

void ConfirmationDialog::bringForward() {
    m_clicked = nullptr;
    if (m_field) {
        m_field->setFocus();
        m_field->selectAll();
    } else if (m_default) {
        m_default->setFocus();
    }
    // The application runs without a window of its own in front: the question comes forward
    // once shown (shown by the modal loop, so it is modal).
    QTimer::singleShot(0, this, [this] {
        raise();
        activateWindow();
    });
}

bool ConfirmationDialog::ask() {
    bringForward();
    exec();
    return m_clicked && m_clicked == m_action;
}

int ConfirmationDialog::choose() {
    bringForward();
    exec();
    return clickedIndex();
}

void ConfirmationDialog::present() {
    bringForward();
    show();
}

void ConfirmationDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::isDark();
    const QPainterPath panel =
        Theme::continuousRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5);
    WindowShape::underlay(p, Theme::continuousRect(QRectF(rect()), kRadius), WindowTone::pane(dark));
    p.fillPath(panel, WindowTone::pane(dark));
    // Without a frame of the window manager's, the edge keeps the panel apart from what is behind.
    p.setPen(QPen(Theme::primary(dark, dark ? 0.22 : 0.16), 1));
    p.drawPath(panel);
}

void ConfirmationDialog::mousePressEvent(QMouseEvent* event) {
    m_drag.press(*event);
    QDialog::mousePressEvent(event);
}

void ConfirmationDialog::mouseMoveEvent(QMouseEvent* event) {
    if (!m_drag.follow(*event)) QDialog::mouseMoveEvent(event);
}

void ConfirmationDialog::mouseReleaseEvent(QMouseEvent* event) {
    m_drag.release(*event);
    QDialog::mouseReleaseEvent(event);
}

void ConfirmationDialog::paintColours() {
    m_symbol->setColor(m_symbolKind == Symbol::warning ? Theme::orange() : Theme::accent());
    // A style sheet's colour is fixed when it is set: set again when the appearance changes.
    // Buttons are plain, a destructive one titled in red; only a primary one is filled.
    const auto rgba = [](const QColor& c) {
        return u"rgba(%1,%2,%3,%4)"_s.arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
    };
    const QString look =
        u"QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:6px;padding:4px 14px;}"
        "QPushButton:hover{background:%4;}QPushButton:pressed{background:%5;}"_s;
    const auto plain = [&](const QColor& ink) {
        return look.arg(rgba(Theme::primary(0.07)), rgba(ink), rgba(Theme::primary(0.14)),
                        rgba(Theme::primary(0.11)), rgba(Theme::primary(0.15)));
    };
    const QColor accent = Theme::accent();
    const QString filled = look.arg(rgba(accent), rgba(Theme::onAccent()), rgba(accent),
                                    rgba(accent.lighter(110)), rgba(accent.darker(115)));
    for (int i = 0; i < m_buttons.size(); ++i) {
        switch (m_roles[i]) {
            case Role::primary: m_buttons[i]->setStyleSheet(filled); break;
            case Role::destructive: m_buttons[i]->setStyleSheet(plain(Theme::red())); break;
            case Role::plain:
            case Role::cancel: m_buttons[i]->setStyleSheet(plain(Theme::label())); break;
        }
    }
}

}  // namespace quillmar
