#pragma once

#include <QWidget>
#include <functional>

class QLineEdit;

namespace quillmar {

class PressableButton;
class SpringValue;

/// The search field of a list column: magnifier, a bezel-less text field and,
/// while there is text, a clear button. Esc clears the text without moving
/// focus. A faint accent ring shows while the field has focus.
class ColumnSearchField : public QWidget {
    Q_OBJECT
public:
    explicit ColumnSearchField(const QString& prompt, const QString& text = {},
                               std::function<void(const QString&)> onTextChanged = {},
                               QWidget* parent = nullptr);

    QString text() const;
    /// Sets the text from the owner (no callback).
    void setText(const QString& text);
    /// Gives or takes keyboard focus.
    void setFocused(bool focused);
    bool isFocused() const;
    QLineEdit* lineEdit() const { return m_edit; }
    PressableButton* clearButton() const { return m_clear; }

Q_SIGNALS:
    void textEdited(const QString& text);
    void focusChanged(bool focused);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyPalette();
    void edited(const QString& text);

    QLineEdit* m_edit;
    PressableButton* m_clear;
    std::function<void(const QString&)> m_onTextChanged;
    SpringValue* m_ring;
};

}  // namespace quillmar
