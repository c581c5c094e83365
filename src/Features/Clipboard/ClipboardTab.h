#pragma once

#include "Features/Clipboard/ClipAnalysis.h"
#include "Features/Clipboard/ClipItem.h"
#include "Features/Clipboard/ClipboardViews.h"

#include <QUuid>
#include <QWidget>

#include <functional>

class QLineEdit;
class QMenu;
class QVBoxLayout;

namespace quillmar {

class ClipboardPickerController;
class ShortcutStore;
class PressableButton;

/// Opens the settings window on the clipboard page.
void openClipboardSettings();

/// The drop-down panel's clipboard page: search, category chips, the latest
/// clip, the pinned and the other clips, and the picker's shortcut hint.
class ClipboardTab : public QWidget {
    Q_OBJECT
public:
    struct Parts {
        ClipboardStore& store;
        FeatureStore& features;
        ShortcutStore& shortcuts;
        ClipboardPickerController& picker;
        /// Hides the drop-down panel.
        std::function<void()> closePanel;
    };
    explicit ClipboardTab(Parts parts, QWidget* parent = nullptr);

    static constexpr int kListed = 50;

    QLineEdit* searchField() const { return m_search; }
    QMenu* moreMenu() const { return m_more; }
    ClipCategory category() const { return m_category; }
    void setCategory(ClipCategory category);
    /// The titles of the chips shown and of the sections, in order.
    QStringList chipTitles() const;
    QStringList sectionTitles() const;
    /// Rebuilds the content from the store.
    void rebuild();
    /// The row action: hide the panel, then use the clip.
    void useClip(const ClipItem& item);
    /// The last-copied card's action: the newest clip, even one the card does not show yet.
    void useLatestClip(const ClipItem& shown);

protected:
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    /// The store changed: rebuilt now, or once the pointer leaves when a copy made elsewhere
    /// would slide another clip under it.
    void storeChanged();
    QWidget* section(const QString& title, const QString& symbol, const std::vector<ClipItem>& clips,
                     int total);
    void showPicker();
    void showSnippetMenu();
    /// A clip's menu (of a row or of the last-copied card), owned by the tab.
    void showMenu(const ClipContext& context, const ClipItem& item, QPoint global);

    Parts m_parts;
    QString m_query;
    ClipCategory m_category = ClipCategory::all;
    QLineEdit* m_search;
    QMenu* m_more;
    QWidget* m_chips;
    QVBoxLayout* m_content;
    QWidget* m_hint;
    QStringList m_sections;
    /// What the rows show: the newest clip and how many there were.
    QUuid m_shownNewest;
    size_t m_shownCount = 0;
    bool m_rebuildWhenLeft = false;
};

}  // namespace quillmar
