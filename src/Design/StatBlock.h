#pragma once

#include <QFont>
#include <QWidget>
#include <optional>

namespace quillmar {

class TextLabel;

/// A labelled figure: caption, value (shrinks to 70 % before it is cut; digits
/// roll when it changes) and an optional detail line.
class StatBlock : public QWidget {
    Q_OBJECT
public:
    StatBlock(const QString& label, const QString& value, std::optional<QString> detail = std::nullopt,
              const QFont& valueFont = QFont(), QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setValue(const QString& value);
    void setDetail(std::optional<QString> detail);
    TextLabel* valueLabel() const { return m_value; }

private:
    TextLabel* m_label;
    TextLabel* m_value;
    TextLabel* m_detail;
};

}  // namespace quillmar
