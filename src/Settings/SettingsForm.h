#pragma once

#include "Design/TextLabel.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;
class QComboBox;

namespace quillmar {

/// Text that wraps onto as many lines as it needs. Its minimum height is one
/// line, so a form does not reserve the height of a very narrow column; the
/// layout gives it its height for the actual width.
class WrappingLabel : public TextLabel {
    Q_OBJECT
public:
    WrappingLabel(const QString& text, const QFont& font, TextStyle style, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
};

/// An on/off switch drawn as a capsule with a knob; `mini` is the small size
/// used in list rows.
class SwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchButton(bool mini = false, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_mini;
};

/// One grouped section of a settings form: an optional header, the rows on a
/// rounded card separated by hairlines, and an optional footer. A section
/// whose rows are all hidden hides itself; one without rows shows no card.
class FormSection : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(const QString& header = {}, const QString& footer = {}, QWidget* parent = nullptr);

    /// The least space between a row's content and the separator or card edge above and below it.
    static constexpr int kRowPadding = 6;
    /// The face of a row's title, the same on every row of a form (a row of its own making too).
    static QFont titleFont();

    /// Adds a row; the section takes ownership. A row with a layout gets at least
    /// kRowPadding above and below its content.
    void addRow(QWidget* row);
    /// A row with a title on the left and `trailing` on the right.
    QWidget* addLabeledRow(const QString& title, QWidget* trailing);
    /// A switch row bound through `read` and `write`; `changed` connects the
    /// model's change signal so the switch follows edits made elsewhere.
    SwitchButton* addToggle(const QString& title, bool on, std::function<void(bool)> write);
    /// A drop-down of labelled choices; `write` gets the chosen index.
    QComboBox* addPicker(const QString& title, const QStringList& labels, int current,
                         std::function<void(int)> write);

    /// Changes the header (a section made without one gets it at the top).
    void setHeader(const QString& header);
    /// Puts `accessory` (a menu button) at the trailing end of the header line.
    void setHeaderAccessory(QWidget* accessory);
    /// Changes the footer; an empty text hides it.
    void setFooter(const QString& footer);
    QString footer() const;

    /// Hides the section while it has no visible row.
    void updateVisibility();

    /// The number of rows added and the widget of row `index` (as added, also a bare one).
    int rowCount() const;
    QWidget* rowAt(int index) const;
    /// Takes every row off the card (deleted once control is back in the event loop).
    void clearRows();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_card;
    QVBoxLayout* m_rows;
    TextLabel* m_header = nullptr;
    QWidget* m_headerLine = nullptr;
    TextLabel* m_footer = nullptr;
};

/// A scrolling settings form of grouped sections, on a transparent background.
class SettingsForm : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsForm(QWidget* parent = nullptr);

    FormSection* addSection(const QString& header = {}, const QString& footer = {});
    /// Adds a widget of the caller's own (a module page's content) as it is.
    void addWidget(QWidget* widget);
    /// The visible sections, top to bottom (for tests and inspection).
    QList<FormSection*> sections() const;
    QWidget* body() const { return m_body; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// Holds the body at least as tall as its rows at the view's width: the scroll area reads
    /// the rows' least heights otherwise, which wrapped texts overstate, and shows a scroll
    /// bar beside a form that fits.
    void holdBodyHeight();

    QWidget* m_body;
    QVBoxLayout* m_layout;
};

/// The first visible descendant whose object name is `name`; pages name
/// their controls so that tests and accessibility find them.
template <typename T>
T* findVisible(QWidget* root, const QString& name) {
    for (T* child : root->findChildren<T*>(name))
        if (child->isVisibleTo(root)) return child;
    return nullptr;
}

}  // namespace quillmar
