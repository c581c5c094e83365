#pragma once

#include "Core/FloatingPanel.h"
#include "Features/Capture/Recents/RecentCaptures.h"
#include "Features/Capture/Thumbnail/FileDragSource.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

namespace quillmar {

/// One recent capture in the palette: its poster (a play badge on recordings)
/// and the capture date. A click opens it, a drag takes its file out, the
/// context menu copies, pins or removes it.
class RecentTile : public DragSourceView {
    Q_OBJECT
public:
    static constexpr QSize previewSize{164, 104};

    RecentTile(RecentCaptures& store, RecentCaptures::Entry entry, std::function<void()> close,
               QWidget* parent = nullptr);

    const RecentCaptures::Entry& entry() const { return m_entry; }
    bool hasPoster() const { return m_poster.has_value(); }
    /// The context menu's entries for this tile.
    void fillMenu(QMenu& menu);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    RecentCaptures& m_store;
    RecentCaptures::Entry m_entry;
    std::function<void()> m_close;
    std::optional<QPixmap> m_poster;
    bool m_hovering = false;
};

/// The palette's content: a header with "Clear", a grid of tiles (or the
/// empty state), and a footer line. Rebuilt when the store changes.
class RecentCapturesView : public QWidget {
    Q_OBJECT
public:
    RecentCapturesView(RecentCaptures& store, std::function<void()> close, QWidget* parent = nullptr);

    QWidget* clearButton() const { return m_clear; }
    QList<RecentTile*> tiles() const;
    bool showsEmptyState() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();

    RecentCaptures& m_store;
    std::function<void()> m_close;
    QWidget* m_clear = nullptr;
    QWidget* m_body = nullptr;
};

/// The floating palette of recent captures, centred a little above the middle
/// of the screen under the pointer. Closes on Escape and when it loses the
/// keyboard.
class RecentCapturesPalette : public QObject {
    Q_OBJECT
public:
    static RecentCapturesPalette& shared();
    explicit RecentCapturesPalette(RecentCaptures& store);

    void show();
    void close();

    FloatingPanel* panel() const { return m_panel; }
    RecentCapturesView* view() const { return m_view; }
    bool isVisible() const;

private:
    RecentCaptures& m_store;
    QPointer<FloatingPanel> m_panel;
    QPointer<RecentCapturesView> m_view;
};

}  // namespace quillmar
