#pragma once

#include "Design/PaintedImage.h"
#include "Design/PressableButton.h"
#include "Panel/PanelColumns.h"
#include "Panel/PanelTab.h"
#include "Settings/SettingsSelection.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QVBoxLayout;

namespace quillmar {

class AppServices;
class CircleIconButton;
class IslandNowPlaying;
class PanelRail;
class PanelScrollArea;
class SpringValue;
class TextLabel;

/// A tab's face on the rail: its symbol over its short title, 58 × 48.
struct PanelRailLabel {
    PanelTab tab;
    bool filled = false;
    void paint(QPainter& painter, const QRectF& rect, const QColor& ink) const;
};

/// One tab's button on the rail. Where the sliding indicator lies over it, the
/// label turns into its filled form in the accent's ink.
class PanelRailButton : public PressableButton {
    Q_OBJECT
public:
    PanelRailButton(PanelTab tab, PanelRail* rail, QWidget* parent = nullptr);
    PanelTab tab() const { return m_tab; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool on);
    QSize sizeHint() const override { return QSize(58, 48); }

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;
    QPainterPath hitShape() const override;

private:
    PanelTab m_tab;
    PanelRail* m_rail;
    bool m_selected = false;
};

/// A symbol button at the rail's foot (settings, quit).
class PanelRailIconButton : public PressableButton {
    Q_OBJECT
public:
    PanelRailIconButton(const QString& symbol, const QString& help, std::function<void()> action,
                        QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(40, 34); }

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;
    QPainterPath hitShape() const override;
};

/// The tab rail: the tab buttons with the sliding selection indicator, then the
/// settings and quit buttons at the foot.
class PanelRail : public QWidget {
    Q_OBJECT
public:
    explicit PanelRail(QWidget* parent = nullptr);

    /// Shows `tabs`, with `selected` marked (the indicator rests at the top when
    /// it is not among them).
    void setTabs(const std::vector<PanelTab>& tabs, PanelTab selected, bool animated);
    const std::vector<PanelRailButton*>& buttons() const { return m_buttons; }
    /// The indicator's frame now, in the rail's coordinates.
    QRectF indicatorRect() const;
    /// The indicator's resting offset from the first position.
    double indicatorTarget() const;

    std::function<void(PanelTab)> onSelect;
    PanelRailIconButton* settingsButton() const { return m_settings; }
    PanelRailIconButton* quitButton() const { return m_quit; }
    void setSettingsButton(PanelRailIconButton* b);
    void setQuitButton(PanelRailIconButton* b);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_tabBox;
    QVBoxLayout* m_foot;
    std::vector<PanelRailButton*> m_buttons;
    SpringValue* m_indicator;
    PanelRailIconButton* m_settings = nullptr;
    PanelRailIconButton* m_quit = nullptr;
};

/// The drop-down panel's root: the tab rail on the left, the selected tab's
/// title and page on the right. Reports the height it wants and remembers the
/// selected tab in "panel.tab".
class PanelView : public QWidget {
    Q_OBJECT
public:
    PanelView(AppServices& services, std::function<void()> close,
              std::optional<PanelTab> initialTab = std::nullopt, bool sizesToContent = false,
              std::function<void(double)> onHeightChange = {}, IslandNowPlaying* nowPlaying = nullptr,
              QWidget* parent = nullptr);
    ~PanelView() override;

    static constexpr double kWidth = 434;

    /// Hides the panel that holds `from`; outside a panel it does nothing.
    static void closePanel(const QWidget* from);

    PanelTab tab() const { return m_tab; }
    const std::vector<PanelTab>& tabs() const { return m_tabs; }
    void select(PanelTab tab);
    double contentHeight() const { return m_contentHeight; }
    double wantedHeight() const;
    PanelOverflow overflow() const { return m_overflow; }

    PanelRail* rail() const { return m_rail; }
    TextLabel* titleLabel() const { return m_title; }
    CircleIconButton* searchButton() const { return m_search; }
    PanelScrollArea* scrollArea() const { return m_scroll; }
    QWidget* page() const;
    /// The settings button's context menu: "Settings…", "Features…", "Permissions…".
    QMenu* settingsMenu() const { return m_settingsMenu; }

    /// Makes the page of a tab; replaceable so hosts and checks can plug pages in.
    std::function<QWidget*(PanelTab)> makePage;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* defaultPage(PanelTab tab);
    void tabsChanged();
    void showPage(bool animated);
    void setContentHeight(double h);
    void reportHeight();
    /// Closes the panel, then opens the settings window on `page`.
    void openSettings(SettingsPage page);

    AppServices& m_services;
    std::function<void()> m_close;
    std::optional<PanelTab> m_initialTab;
    bool m_sizesToContent;
    std::function<void(double)> m_onHeightChange;
    IslandNowPlaying* m_nowPlaying;
    PanelTab m_tab;
    std::vector<PanelTab> m_tabs;
    double m_contentHeight = 300;
    std::optional<double> m_reported;
    PanelOverflow m_overflow;
    PanelRail* m_rail;
    TextLabel* m_title;
    CircleIconButton* m_search;
    PanelScrollArea* m_scroll;
    QMenu* m_settingsMenu;
    /// The glass, painted once: a small repaint of a card over it copies its pixels.
    PaintedImage m_glass;
};

}  // namespace quillmar
