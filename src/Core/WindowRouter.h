#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

namespace quillmar {

/// Opens the application's own document windows, at most one per destination,
/// bringing an open one forward instead of making a second.
class WindowRouter : public QObject {
    Q_OBJECT
public:
    enum class Destination { settings, scratchpad, cleaner, uninstaller, homebrew, onboarding };

    /// How a destination's window is made.
    struct Spec {
        QString title;
        QSize contentSize;
        QSize minimumSize;
        bool resizable;
        bool titleHidden;  ///< transparent title bar with the title hidden
        QString autosaveName;
        /// The destination's own view; empty until its area installs one.
        std::function<QWidget*()> makeRoot;
    };

    WindowRouter();
    ~WindowRouter() override;
    static WindowRouter& shared();

    static QString rawValue(Destination d);
    static const Spec& spec(Destination d);
    /// The size a window saved under `autosaveName` had when it last closed, if any.
    static std::optional<QSize> savedSize(const QString& autosaveName);
    static void saveSize(const QString& autosaveName, QSize size);

    /// Opens or raises the destination's window. A destination whose view
    /// does not exist yet opens nothing: an empty window is never offered.
    void open(Destination d);
    /// Whether `d` has a view to show, so callers offer it only then.
    bool canOpen(Destination d) const;
    /// The open-settings sequence: open the settings window and tell it to show
    /// the current selection.
    void openSettings();
    void close(Destination d);
    /// Replaces a destination's root view (the application installs the views
    /// that live above this layer: settings, onboarding, ...).
    void setRootFactory(Destination d, std::function<QWidget*()> makeRoot);
    /// The open window of `d`, or null.
    QWidget* window(Destination d) const;

    /// Start and end an open-ended permission watch while settings or onboarding is open.
    std::function<void()> beginPermissionWatch;
    std::function<void()> endPermissionWatch;
    /// Marks the onboarding as done (the window's close button counts as finishing).
    std::function<void()> completeOnboarding;

Q_SIGNALS:
    /// "QuillmarOpenSettings": the settings window shows the router's selection again.
    void openSettingsRequested();
    /// A destination's window was made and shown.
    void opened(WindowRouter::Destination d);

private:
    QWidget* makeWindow(Destination d);
    void didClose(Destination d, QWidget* closed);

    std::map<Destination, QPointer<QWidget>> m_windows;
    std::map<Destination, std::function<QWidget*()>> m_roots;
};

}  // namespace quillmar
