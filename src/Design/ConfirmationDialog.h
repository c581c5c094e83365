#pragma once

#include <QDialog>
#include <QList>

class QAbstractButton;
class QPushButton;

namespace quillmar {

class SymbolView;
class TextLabel;

/// The application's own question before a destructive action: the warning
/// symbol over a bold question and its explanation, centred, with two equal
/// buttons under them, "Cancel" and the action titled in red. Return and Escape
/// answer Cancel; only the action button confirms.
class ConfirmationDialog : public QDialog {
    Q_OBJECT
public:
    ConfirmationDialog(const QString& title, const QString& message, const QString& action,
                       QWidget* parent = nullptr);

    QString text() const;
    QString informativeText() const;
    /// The action button first, then Cancel.
    QList<QAbstractButton*> buttons() const;
    QPushButton* actionButton() const { return m_action; }
    QPushButton* cancelButton() const { return m_cancel; }
    /// The button that ended the dialog; none when it was closed otherwise.
    QAbstractButton* clickedButton() const { return m_clicked; }
    /// Runs the dialog modally; true only when the action button ended it.
    bool ask();

private:
    void paintColours();

    TextLabel* m_title;
    TextLabel* m_message;
    SymbolView* m_symbol;
    QPushButton* m_action;
    QPushButton* m_cancel;
    QAbstractButton* m_clicked = nullptr;
};

}  // namespace quillmar
