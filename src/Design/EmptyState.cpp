#include "Design/EmptyState.h"

#include "Design/SymbolView.h"

#include <QVBoxLayout>

namespace quillmar {

EmptyState::EmptyState(const QString& symbol, const QString& title, std::optional<QString> message,
                       QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 28, 0, 28);
    column->setSpacing(8);
    m_symbol = new SymbolView(symbol, 28, TextStyle::tertiary, this);
    m_title = new TextLabel(title, Theme::rowTitle(), TextStyle::primary, this);
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_message = new TextLabel(message.value_or(QString()), Theme::rowSubtitle(), TextStyle::secondary, this);
    m_message->setMaxLines(0);
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setVisible(message.has_value());
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    column->addWidget(m_title);
    column->addWidget(m_message);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void EmptyState::setTitle(const QString& title) { m_title->setText(title); }

void EmptyState::setMessage(std::optional<QString> message) {
    m_message->setText(message.value_or(QString()));
    m_message->setVisible(message.has_value());
}

KeyHint::KeyHint(std::optional<Shortcut> shortcut, QWidget* parent)
    : TextLabel(QString(), Theme::font(10.5, QFont::Medium, Theme::Design::rounded), TextStyle::tertiary,
                parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setShortcut(std::move(shortcut));
}

void KeyHint::setCompact(bool compact) {
    m_compact = compact;
    setFont(compact ? Theme::font(10, QFont::Medium)
                    : Theme::font(10.5, QFont::Medium, Theme::Design::rounded));
    // One line always: a key combination broken across lines reads as two hints. Where even the
    // compact words are too wide it shrinks a little, and past that it is elided.
    setMaxLines(1);
    setMinimumScale(compact ? 0.8 : 1.0);
    setSizePolicy(compact ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
    setShortcut(m_shortcut);
}

void KeyHint::setShortcut(std::optional<Shortcut> shortcut) {
    m_shortcut = std::move(shortcut);
    setText(m_shortcut ? (m_compact ? m_shortcut->compactDisplay() : m_shortcut->display()) : QString());
    setVisible(m_shortcut.has_value());
    updateGeometry();
}

QSize KeyHint::sizeHint() const { return m_shortcut ? TextLabel::sizeHint() : QSize(0, 0); }

}  // namespace quillmar
