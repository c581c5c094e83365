#pragma once

#include "Features/Homebrew/Homebrew.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace quillmar {

class ColumnWindow;

class ColumnSearchField;
class ColumnTitle;
class PaneHeader;
class OperationBar;

/// The package manager window: its sections, search, list, inspector and operation bar, or the
/// page that says the package manager is not installed and how to install it.
class HomebrewView : public QWidget {
    Q_OBJECT
public:
    enum class Section { updates, apps, tools, discover };
    static QString title(Section section);
    static QString symbol(Section section);
    static int count(Section section, const Homebrew& brew);
    /// The second line of the pane's header.
    static QString subtitle(Section section, const Homebrew& brew);
    /// The packages a section lists, in the model's order.
    static std::vector<Homebrew::Package> packages(Section section, const Homebrew& brew,
                                                   bool showDependencies);
    /// "1.2 → 1.3", "Installed 1.2", "Version 1.3", or nothing.
    static QString versionLine(const Homebrew::Package& package, Section section);
    /// The busy row's status: the running operation's phase for its own packages, else "Waiting".
    static QString busyStatus(const Homebrew::Package& package, const Homebrew& brew);
    /// The operation the bar shows: the running one, else the last one.
    static Homebrew::OperationRef shownOperation(const Homebrew& brew);

    explicit HomebrewView(Homebrew& brew, QWidget* parent = nullptr);

    Section section() const { return m_section; }
    void go(Section section);
    const std::optional<Homebrew::Package>& inspected() const { return m_inspected; }
    void inspect(const std::optional<Homebrew::Package>& package);
    /// Asks before removing a package; true when the removal was queued.
    static bool confirmUninstall(const Homebrew::Package& package, Homebrew& brew);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// Below this width the column narrows, the margins tighten and the header's buttons go under
    /// its title.
    static constexpr int kNarrowWidth = 720;
    /// Below this width the inspector takes the list's place instead of standing beside it.
    static constexpr int kInspectorBesideWidth = 860;
    int side() const { return m_narrow ? 16 : 28; }
    void rebuild();
    QWidget* notInstalled();
    QWidget* manager();
    void rebuildColumn();
    void rebuildPane();
    QWidget* list();
    QWidget* row(const Homebrew::Package& package);
    QWidget* inspector(const Homebrew::Package& package);
    void placeHeaderButtons(bool narrow);
    QWidget* operationBar();

    Homebrew& m_brew;
    Section m_section = Section::updates;
    std::optional<Homebrew::Package> m_inspected;
    std::optional<Homebrew::Details> m_details;
    bool m_detailsLoading = false;
    bool m_showDependencies = false;
    bool m_queued = false;
    QVBoxLayout* m_root;
    QWidget* m_page = nullptr;
    bool m_showsManager = false;
    // The manager's parts.
    ColumnTitle* m_title = nullptr;
    ColumnSearchField* m_search = nullptr;
    QVBoxLayout* m_rows = nullptr;
    PaneHeader* m_header = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_updateBrew = nullptr;
    QWidget* m_headerButtons = nullptr;
    QWidget* m_buttonRow = nullptr;
    QPushButton* m_updateAll = nullptr;
    QVBoxLayout* m_listBox = nullptr;
    QHBoxLayout* m_paneRow = nullptr;
    QWidget* m_listWidget = nullptr;
    QWidget* m_barWidget = nullptr;
    QPointer<OperationBar> m_bar;  ///< inside `m_barWidget`
    QWidget* m_inspectorWidget = nullptr;
    QWidget* m_main = nullptr;          ///< the header, the list and the operation bar
    ColumnWindow* m_columns = nullptr;  ///< the manager's column and pane
    bool m_narrow = false;
    bool m_inspectorCovers = false;  ///< the inspector shows in the list's place
};

}  // namespace quillmar
