#pragma once

#include "Base/Shortcut.h"
#include "Design/TextLabel.h"

#include <QWidget>
#include <optional>

namespace quillmar {

class SymbolView;

/// A placeholder for empty content: a large faint symbol, a title and an
/// optional centred message.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(const QString& symbol, const QString& title, std::optional<QString> message = std::nullopt,
               QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setMessage(std::optional<QString> message);
    TextLabel* messageLabel() const { return m_message; }

private:
    SymbolView* m_symbol;
    TextLabel* m_title;
    TextLabel* m_message;
};

/// The display text of a shortcut in small tertiary type; with no shortcut it
/// is hidden and takes no space.
class KeyHint : public TextLabel {
    Q_OBJECT
public:
    explicit KeyHint(std::optional<Shortcut> shortcut = std::nullopt, QWidget* parent = nullptr);
    void setShortcut(std::optional<Shortcut> shortcut);
    /// For a small corner: the compact words in the narrower text face, on one line, shrunk a
    /// little where even they are too wide.
    void setCompact(bool compact);
    const std::optional<Shortcut>& shortcut() const { return m_shortcut; }
    QSize sizeHint() const override;

private:
    std::optional<Shortcut> m_shortcut;
    bool m_compact = false;
};

}  // namespace quillmar
