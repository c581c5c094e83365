#pragma once

#include "Features/Files/Finder/FinderBridge.h"
#include "Platform/Events/Events.h"
#include "Platform/HotKeys/KeyboardGrab.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace quillmar {

class FilesPreferences;
namespace Platform {
class Accessibility;
class Pasteboard;
class RunningApplication;
class WindowServer;
class Workspace;
}  // namespace Platform

/// Shortcuts added to the desktop's file manager while it is in front: Ctrl+V with
/// an image on the clipboard saves it as a PNG in the folder the window shows, and
/// another rename key than F2 starts renaming. What the file manager does itself
/// (cutting and pasting files, F2, pasting images in Dolphin) is left to it: only
/// the keys it lacks are caught, and only while it is the frontmost application and
/// no text field has the focus. Main thread.
class FinderShortcuts : public QObject {
    Q_OBJECT
public:
    struct Context {
        FilesPreferences* preferences = nullptr;
        std::shared_ptr<Platform::Workspace> workspace;
        std::shared_ptr<Platform::WindowServer> windows;
        std::shared_ptr<Platform::Pasteboard> pasteboard;
        std::shared_ptr<Platform::KeyboardGrab> grab;
        std::shared_ptr<Platform::Accessibility> accessibility;
        QString home;
        /// Plays the system beep (QApplication::beep by default).
        std::function<void()> beep;
    };

    /// The platform's services where `context` leaves them empty.
    FinderShortcuts(Context context, QObject* parent = nullptr);
    ~FinderShortcuts() override;

    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    /// The file manager in front, while the feature is on and one is.
    const FinderBridge::FileManager* frontManager() const { return m_manager; }
    /// The keys caught now (empty while no file manager is in front).
    const std::vector<Platform::KeyChord>& chords() const { return m_chords; }
    /// Why no key can be caught on this desktop; empty while keys can be.
    QString unavailableReason() const;
    /// Brings the caught keys in line with the preferences (the settings page calls it).
    void refresh();

    /// Ctrl+V, the paste key of this desktop.
    static constexpr uint16_t kV = 9;
    static constexpr uint16_t kF2 = 120;

Q_SIGNALS:
    void frontManagerChanged();
    /// A pasted image was saved at `path`.
    void imageSaved(const QString& path);

private:
    void follow(const std::shared_ptr<Platform::RunningApplication>& app);
    void grabEvent(uint32_t type, const Platform::EventRef& event);
    /// Whether a text field has the focus; true without the accessibility bus, so that
    /// keys are never taken from a field being typed in.
    bool isEditingText() const;
    void warmImageCheck();
    void pasteImage(qint64 changeCount, int64_t pid);
    void save(const QByteArray& png, int64_t pid);
    /// Finds the folder the front file manager window of `pid` shows and calls `done`
    /// with it, or with none and why; from its title at once, otherwise from its
    /// location field on the accessibility bus, read off the main thread.
    void findFolder(int64_t pid, std::function<void(std::optional<QString>, QString)> done);

    Context m_context;
    bool m_enabled = false;
    const FinderBridge::FileManager* m_manager = nullptr;
    int64_t m_pid = 0;
    std::vector<Platform::KeyChord> m_chords;
    /// Whether the clipboard held an image at a change count.
    std::optional<std::pair<qint64, bool>> m_imageCheck;
    QMetaObject::Connection m_activation;
};

}  // namespace quillmar
