#pragma once

#include "Design/WindowDrag.h"

#include <QDialog>
#include <QList>

class QAbstractButton;
class QLineEdit;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

namespace quillmar {

class SymbolView;
class TextLabel;

/// The application's own alert: a symbol over a bold question and its explanation,
/// centred at one width, with the answers under them.
///
/// Before a destructive action (the three-text constructor) it shows the warning symbol
/// and two equal buttons, "Cancel" and the action titled in red; Return and Escape answer
/// Cancel, so only a click on the action confirms.
///
/// Other questions and notices name their symbol and their buttons, first the one that
/// answers Return: a `primary` button is filled with the accent and is the default; a
/// `destructive` one is titled in red; `cancel` answers Escape. Without a primary button,
/// Return answers the cancel button. Two buttons sit side by side, the first on the right;
/// more, or titles too long for half the width, stand one above the other, the first on top.
///
/// A question that asks for a name adds a text field under its texts (`addTextField`); it
/// takes the keyboard, and Return and Escape answer as they do without it.
class ConfirmationDialog : public QDialog {
    Q_OBJECT
public:
    enum class Symbol { warning, question, information };
    enum class Role { primary, plain, destructive, cancel };
    struct Choice {
        QString title;
        Role role = Role::plain;
    };

    ConfirmationDialog(const QString& title, const QString& message, const QString& action,
                       QWidget* parent = nullptr);
    ConfirmationDialog(Symbol symbol, const QString& title, const QString& message,
                       const QList<Choice>& choices, QWidget* parent = nullptr);

    QString text() const;
    QString informativeText() const;
    Symbol symbol() const { return m_symbolKind; }
    /// The buttons in the order they were given (the action first, then Cancel).
    QList<QAbstractButton*> buttons() const;
    /// The first button that is not the cancel button.
    QPushButton* actionButton() const { return m_action; }
    QPushButton* cancelButton() const { return m_cancel; }
    /// The button Return answers.
    QPushButton* defaultButton() const { return m_default; }
    /// The button that ended the dialog; none when it was closed otherwise.
    QAbstractButton* clickedButton() const { return m_clicked; }
    /// The place in `buttons()` of the button that ended the dialog, or -1.
    int clickedIndex() const;
    /// Runs the dialog modally; true only when the action button ended it.
    bool ask();
    /// Runs the dialog modally and gives `clickedIndex()`.
    int choose();
    /// Shows the dialog without waiting for the answer (`answered` tells it), and brings it
    /// forward with the keyboard. Like every question here it stays above other windows until
    /// answered, so a window opened after it cannot hide it.
    void present();

    /// Adds a text field under the texts: `placeholder` names it while it is empty, `text` is
    /// its first content, selected.
    QLineEdit* addTextField(const QString& placeholder, const QString& text = {});
    QLineEdit* textField() const { return m_field; }
    /// What the text field holds; empty without one.
    QString textValue() const;
    /// Replace the question or its explanation; the dialog's height follows.
    void setText(const QString& text);
    void setInformativeText(const QString& text);

Q_SIGNALS:
    /// Once the dialog has ended, with the button that ended it (none when closed otherwise).
    void answered(QAbstractButton* button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void build(const QString& title, const QString& message, const QList<Choice>& choices);
    void bringForward();
    void fit();
    void paintColours();

    Symbol m_symbolKind;
    TextLabel* m_title = nullptr;
    TextLabel* m_message = nullptr;
    SymbolView* m_symbol = nullptr;
    QVBoxLayout* m_column = nullptr;
    QSpacerItem* m_messageGap = nullptr;
    QVBoxLayout* m_fieldSlot = nullptr;
    QLineEdit* m_field = nullptr;
    QList<QPushButton*> m_buttons;
    QList<Role> m_roles;
    QPushButton* m_action = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_default = nullptr;
    QAbstractButton* m_clicked = nullptr;
    WindowDrag m_drag{this};  // without a title bar it moves by its background
};

}  // namespace quillmar
