#pragma once

#include "Platform/Accessibility/UIElement.h"
#include "Platform/WindowServer/WindowServer.h"

#include <QObject>
#include <QRectF>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace quillmar {

class Preferences;

/// Moves and resizes other applications' windows: the sixteen named layouts on the
/// focused window or a given one, maximise and back, restore, and moving the focused
/// window to another display. Frames here have the origin at the bottom left of the
/// primary screen with y upwards, like the screens' frames. Main thread.
class WindowManager : public QObject {
    Q_OBJECT
public:
    enum class Layout {
        leftHalf,
        rightHalf,
        topHalf,
        bottomHalf,
        topLeft,
        topRight,
        bottomLeft,
        bottomRight,
        firstThird,
        centerThird,
        lastThird,
        firstTwoThirds,
        lastTwoThirds,
        maximize,
        almostMaximize,
        center,
    };
    enum class Failure { accessibility, noWindow, notMovable };
    using Screen = Platform::ScreenInfo;
    using Window = Platform::UIElementRef;

    static constexpr size_t kHistoryLimit = 50;

    using QObject::QObject;

    static const std::vector<Layout>& allLayouts();
    /// The smallest rectangle of whole points that contains `r`.
    static QRectF roundedOut(QRectF r);
    static QString rawValue(Layout layout);
    static std::optional<Layout> layoutFromRaw(const QString& raw);
    /// The HUD title: the title of the shortcut action of the same name.
    static QString title(Layout layout);
    static QString symbol(Layout layout);
    /// Where `layout` puts a window of frame `current` in the visible frame `visible`,
    /// keeping `gap` from the edges and between neighbours. Not rounded.
    static QRectF frame(Layout layout, QRectF visible, QRectF current, double gap);

    /// Each returns a failure, or none on success.
    std::optional<Failure> apply(Layout layout);
    std::optional<Failure> apply(Layout layout, const Window& window, std::optional<Screen> screen,
                                 bool feedback);
    /// Maximises, or gives back the earlier frame (or a smaller centred one) when the
    /// window is maximised already; the frame set, none when nothing was done.
    std::optional<QRectF> toggleMaximize(const Window& window, bool restoreWhenMaximized);
    std::optional<Failure> restore();
    std::optional<Failure> moveToDisplay(bool next);

    /// The preferences the window gap is read from; the shared ones when unset.
    void setPreferences(Preferences* preferences) { m_preferences = preferences; }

    /// The window gap, read at each operation.
    double gap() const;

    /// The frames before the first move, oldest first.
    const std::vector<std::pair<Window, QRectF>>& history() const { return m_history; }

    /// Flips a rectangle between the top-left and the bottom-left origin.
    static QRectF toAppKit(QRectF rect);
    static std::vector<Screen> screens();
    static std::optional<Screen> screen(QRectF frame);
    /// The window to act on: the window that last had the keyboard where the workspace
    /// names it (with or without a process; none when it is unusable or unknown), else
    /// the focused, else main, else first usable window of the last frontmost other
    /// application.
    static Window focusedWindow();
    static bool isUsable(const Window& window);
    static std::optional<QRectF> frameOf(const Window& window);

private:
    static bool trusted();
    void remember(const Window& window, QRectF frame);
    void set(const Window& window, QRectF frame);

    std::vector<std::pair<Window, QRectF>> m_history;
    // The newest frame write of each window, by write number, for the delayed check.
    std::vector<std::pair<Window, uint64_t>> m_lastWrites;
    uint64_t m_writeGeneration = 0;
    Preferences* m_preferences = nullptr;
};

}  // namespace quillmar
