#pragma once

#include "Design/TextLabel.h"

#include <QColor>
#include <QWidget>
#include <optional>

class QBoxLayout;
class QSpacerItem;

namespace quillmar {

/// The four background tones of the column windows, per appearance.
namespace WindowTone {
QColor rail(bool dark);
QColor column(bool dark);
QColor pane(bool dark);
QColor selection(bool dark);
/// The same, in the current appearance.
QColor rail();
QColor column();
QColor pane();
QColor selection();
}  // namespace WindowTone

/// A fixed-width list column beside a detail pane, each on its own tone,
/// separated by a divider line. Both run up under the title bar.
class ColumnWindow : public QWidget {
    Q_OBJECT
public:
    ColumnWindow(int columnWidth, QWidget* column, QWidget* pane, QWidget* parent = nullptr);

    void setColumnWidth(int width);
    int columnWidth() const;
    void setColumn(QWidget* column);
    void setPane(QWidget* pane);
    QWidget* column() const;
    QWidget* pane() const;

private:
    class Side;
    Side* m_column;
    Side* m_pane;
};

/// The heading at the top of a column: a title with an optional detail line
/// (digits roll) and a trailing accessory.
class ColumnTitle : public QWidget {
    Q_OBJECT
public:
    ColumnTitle(const QString& title, std::optional<QString> detail = std::nullopt,
                QWidget* accessory = nullptr, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setDetail(std::optional<QString> detail);
    TextLabel* detailLabel() const { return m_detail; }

private:
    TextLabel* m_title;
    TextLabel* m_detail;
};

/// A group caption inside a column.
class ColumnGroupTitle : public QWidget {
    Q_OBJECT
public:
    explicit ColumnGroupTitle(const QString& title, QWidget* parent = nullptr);
    void setTitle(const QString& title);

private:
    TextLabel* m_title;
};

/// A count or short value beside a column heading or row.
class ColumnCount : public TextLabel {
    Q_OBJECT
public:
    explicit ColumnCount(const QString& text, QWidget* parent = nullptr);
};

/// The heading of the detail pane: a leading view, title, up to two lines of
/// subtitle and a trailing accessory.
class PaneHeader : public QWidget {
    Q_OBJECT
public:
    PaneHeader(const QString& title, std::optional<QString> subtitle = std::nullopt,
               QWidget* leading = nullptr, QWidget* accessory = nullptr, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(std::optional<QString> subtitle);
    TextLabel* subtitleLabel() const { return m_subtitle; }
    TextLabel* titleLabel() const { return m_title; }
    /// Puts the accessory under the title instead of beside it (for a narrow pane, so that
    /// the title keeps its words).
    void setStacked(bool stacked);

private:
    QBoxLayout* m_row;
    QWidget* m_accessory = nullptr;
    QSpacerItem* m_gap = nullptr;
    TextLabel* m_title;
    TextLabel* m_subtitle;
};

}  // namespace quillmar
