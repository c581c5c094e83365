#pragma once

#include "Design/Spinner.h"
#include "Design/Theme.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLayout;

namespace quillmar {

class ScrollSight;

/// What a card shows for a value it has no reading of.
inline const QString kValueDash = QStringLiteral("—");

/// Deletes every item of `layout`, its widgets and nested layouts included.
void clearLayout(QLayout* layout);

class PressableButton;
class SymbolView;
class TextLabel;

/// A label and a value on one line, the value optionally copyable with a small
/// button that confirms with a check mark for 1.2 s. Texts are shown verbatim.
class MonitorDetailRow : public QWidget {
    Q_OBJECT
public:
    MonitorDetailRow(const QString& label, const QString& value, bool copyable = false,
                     QWidget* parent = nullptr);

    void setValue(const QString& value);
    QString value() const { return m_value; }
    bool isCopied() const { return m_copied; }
    /// The copy button, or null when the row is not copyable.
    PressableButton* copyButton() const { return m_copy; }

    static constexpr int kCopiedMs = 1200;

private:
    void copyValue();
    void setCopied(bool copied);

    QString m_value;
    TextLabel* m_valueLabel = nullptr;
    PressableButton* m_copy = nullptr;
    SymbolView* m_copySymbol = nullptr;
    bool m_copied = false;
    int m_pendingResets = 0;
};

/// A small labelled number: the label above, the value below in a tint.
class MonitorInfoCell : public QWidget {
    Q_OBJECT
public:
    MonitorInfoCell(const QString& label, const QString& value, std::optional<QColor> tint = std::nullopt,
                    QWidget* parent = nullptr);
    void setValue(const QString& value);
    void setTint(std::optional<QColor> tint);
    TextLabel* valueLabel() const { return m_value; }

private:
    TextLabel* m_value = nullptr;
};

/// An explanatory line with an optional symbol in a tint.
class MonitorNote : public QWidget {
    Q_OBJECT
public:
    /// `tint` empty means the secondary style.
    MonitorNote(const QString& text, const QString& symbol = {}, std::optional<QColor> tint = std::nullopt,
                QWidget* parent = nullptr);
    void setText(const QString& text);
    TextLabel* textLabel() const { return m_text; }

private:
    TextLabel* m_text = nullptr;
};

/// A spinner beside a text, 26 points high, while a reading is being taken.
class MonitorMeasuringRow : public QWidget {
    Q_OBJECT
public:
    explicit MonitorMeasuringRow(const QString& text, QWidget* parent = nullptr);
};

/// The design's spinner that also stops while scrolled out of sight (a card below the fold).
class ActivitySpinner : public Spinner {
    Q_OBJECT
public:
    explicit ActivitySpinner(int side = 12, QWidget* parent = nullptr);
};

}  // namespace quillmar
