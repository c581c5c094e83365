#pragma once

#include "Features/AppUpdates/Shared/ToolWindow.h"
#include "Features/Cleaner/Cleaner.h"

#include <QWidget>
#include <optional>

class QPushButton;

namespace quillmar {

class IconTile;
class TextLabel;

/// The cleaner window's texts and figures, apart from the widgets.
namespace CleanerText {
QString bytes(qint64 count);
QString symbol(CleanerCatalog::CategoryID id);
QString summary(CleanerCatalog::CategoryID id);
/// "1 item", "3 items".
QString items(int count);
/// How many things a category's page lists: the Trash counts what it holds.
int itemCount(const Cleaner::Category& category);
/// What a category with a note and no items shows for its size: "Locked" or "Unavailable".
QString unavailable(const Cleaner::Category& category);
/// The row's size: "Locked", "Unavailable", "Measuring…" or the size.
QString rowSize(const Cleaner::Category& category);
/// The column entry's size: "Locked", "Unavailable", "…" or the size.
QString columnSize(const Cleaner::Category& category);
/// What the column's heading says was found: the sum of the sizes its rows show.
qint64 columnTotal(const Cleaner& cleaner);
/// A category's size relative to the largest one (0 when nothing has bytes).
double share(const Cleaner::Category& category, const Cleaner& cleaner);
/// The categories with bytes, largest first (ties keep the cleaner's order).
std::vector<const Cleaner::Category*> breakdown(const Cleaner& cleaner);
/// The opacity of the accent for a position of the breakdown.
double shade(size_t position);
QString heroDetail(const Cleaner& cleaner);
/// Whether the chosen items include runtimes Flatpak removes (which skip the Trash).
bool removesRuntimes(const Cleaner& cleaner);
/// Why nothing can go to the Trash now (the Trash folder is unusable); none when it can.
std::optional<QString> trashRefusal(const Cleaner& cleaner);
/// Whether a clean can do anything: not when all it would do is move to an unusable Trash.
bool canClean(const Cleaner& cleaner);
/// The line under the selected count: where what is cleaned goes.
QString footnote(const Cleaner& cleaner);
/// The confirmation before a clean: message, informative text, action button.
struct Confirmation {
    QString message, informative, action;
};
Confirmation confirmation(const Cleaner& cleaner);
QString cleanTitle(qint64 selected);
QString finishedText(qint64 freed, qint64 moved, int failures);
/// The schedule footer's two lines.
QString footerTitle(bool on, const std::optional<QDateTime>& next);
QString footerDetail(bool on);
}  // namespace CleanerText

/// The cleaner window: the categories column with the schedule footer, and
/// the overview or a category's page above the clean bar.
class CleanerView : public ToolWindow {
    Q_OBJECT
public:
    explicit CleanerView(Cleaner& cleaner, QWidget* parent = nullptr);
    /// The shown page: none for the overview.
    std::optional<CleanerCatalog::CategoryID> page() const { return m_page; }
    void go(std::optional<CleanerCatalog::CategoryID> page);
    QPushButton* scanButton() const { return m_scan; }
    QPushButton* cleanButton() const { return m_clean; }
    QWidget* pageWidget() const { return m_pageWidget; }
    /// Asks first, then cleans.
    void confirmClean();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void rebuildColumn();
    void rebuildPage();
    void refreshBar();
    QWidget* overview();
    QWidget* categoryPage(CleanerCatalog::CategoryID id);
    Cleaner& m_cleaner;
    std::optional<CleanerCatalog::CategoryID> m_page;
    std::vector<CleanerCatalog::CategoryID> m_ids;
    TextLabel* m_footerTitle;
    TextLabel* m_footerDetail;
    IconTile* m_footerTile;
    QPushButton* m_select;
    QPushButton* m_scan;
    QWidget* m_pageWidget = nullptr;
    QWidget* m_status;
    QHBoxLayout* m_bar;
    QPushButton* m_clean;
    bool m_queued = false;
    bool m_narrow = false;
};

}  // namespace quillmar
