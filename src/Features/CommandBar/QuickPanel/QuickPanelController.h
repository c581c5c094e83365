#pragma once

#include "Features/CommandBar/QuickPanel/QuickPanelModel.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <optional>

class QKeyEvent;

namespace quillmar {

class CommandPreferences;
class FloatingPanel;
class QuickPanelView;

/// The quick panel: fills the grid with the available favourites, opens the
/// panel under the pointer, takes the keyboard while open, closes on a click
/// or an activation elsewhere, and runs the chosen tool after the panel has
/// started to close. Main thread.
class QuickPanelController : public QObject {
    Q_OBJECT
public:
    explicit QuickPanelController(CommandPreferences& prefs);
    ~QuickPanelController() override;

    static constexpr int kFadeInMs = 160;
    static constexpr int kFadeOutMs = 140;
    static constexpr int kRunDelayMs = 150;
    // The view's measures, from which the window size follows.
    static constexpr double kTileWidth = 86, kTileHeight = 92, kSpacing = 6, kPadding = 14, kHeader = 34,
                            kFooter = 28;

    QuickPanelModel model;

    bool isOpen() const { return m_isOpen; }
    FloatingPanel* panel() const { return m_panel; }
    QuickPanelView* view() const { return m_view; }

    /// Opens the panel, or gives it the keyboard again when it is open.
    void show();
    /// Closes an open panel with a 0.14 s fade.
    void close();
    /// Closes, drops the window and empties the tools (feature switched off).
    void tearDown();
    /// Removes the click monitor, the in-application press filter and the
    /// activation observer.
    void removeMonitors();
    /// Whether the click monitor and activation observer are installed.
    bool monitorsInstalled() const { return m_monitors; }

    /// One key press while the panel has the keyboard; every key is taken.
    bool handleKey(QKeyEvent* event);

    /// The window size for `columns` columns and `count` favourites.
    static QSizeF panelSize(int columns, int count);
    /// The window frame in feature coordinates (y up) for `size`, placed under
    /// the pointer inside `area` (the visible frame of the screen under it, or
    /// 1440 × 900 at the origin when there is no screen).
    static QRectF frame(QSizeF size, QPointF pointer, std::optional<QRectF> area);

    /// Opens the settings window on the quick panel's page (set by the module).
    std::function<void()> openSettings;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void run(const CommandTool& tool);
    void makePanel();
    /// Lets the closed panel's window go.
    void releasePanel();
    void installMonitors();
    void openSettingsPage();

    CommandPreferences& m_prefs;
    QPointer<FloatingPanel> m_panel;
    QuickPanelView* m_view = nullptr;
    bool m_isOpen = false;
    bool m_monitors = false;
    int m_clickListener = 0;
    QMetaObject::Connection m_activation;
};

}  // namespace quillmar
