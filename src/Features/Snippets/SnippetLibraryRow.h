#pragma once

#include "Features/Snippets/TextSnippet.h"

#include <QWidget>
#include <functional>

class QMenu;

namespace quillmar {

class SpringValue;

/// One snippet in the settings page's library: its trigger cap, name and preview
/// line, "After space" when it waits for a space, a mark when it is hidden from the
/// snippet menu, and a chevron. A click anywhere edits it; a right click offers the
/// row's menu.
class SnippetLibraryRow : public QWidget {
    Q_OBJECT
public:
    explicit SnippetLibraryRow(const TextSnippet& snippet, QWidget* parent = nullptr);
    const TextSnippet& snippet() const { return m_snippet; }
    /// The preview line, or empty when none is shown.
    QString previewText() const { return m_preview; }

    std::function<void()> onClick;
    /// Fills the row's context menu.
    std::function<void(QMenu&)> fillMenu;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TextSnippet m_snippet;
    QString m_preview;
    SpringValue* m_hover;
};

/// A small capsule label, such as "After space".
class SnippetBadge : public QWidget {
    Q_OBJECT
public:
    explicit SnippetBadge(const QString& text, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

}  // namespace quillmar
