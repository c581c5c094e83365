#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct wl_display;
struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;
class QSocketNotifier;
class QThread;

namespace quillmar::Platform {

/// Other programs' copies on a Wayland desktop whose compositor offers the data-control
/// protocol (zwlr_data_control_manager_v1, wlroots desktops and KDE): without it a Wayland
/// client sees the clipboard only while one of its windows has the keyboard. Runs on a
/// connection of its own, dispatched on a thread of its own; `changed` comes on the thread
/// that opened it.
class WaylandClipboardWatch : public QObject {
    Q_OBJECT
public:
    /// Null without a Wayland display or without the protocol.
    static std::unique_ptr<WaylandClipboardWatch> open();
    ~WaylandClipboardWatch() override;

    /// The clipboard's content as it is now: its MIME types, and a read of one of them that
    /// may run on any thread (nullopt once the clipboard has changed again, or when the owner
    /// does not answer in time or sends more than `maxBytes`).
    struct Snapshot {
        QStringList mimeTypes;
        std::function<std::optional<QByteArray>(const QString& mime, qint64 maxBytes)> read;
    };
    Snapshot snapshot() const;

    /// Which of a new copy's MIME types are read at once, as the compositor announces it: the
    /// program that copied may be gone (replaced by the next copy, its data with it) by the time
    /// a reader gets to it. What is read is kept for that copy's `Snapshot`, up to
    /// `kPrefetchBytes` a type; the rest is read when asked for, while that copy lasts.
    void setPrefetch(std::function<QStringList(const QStringList& mimeTypes)> choose);
    static constexpr qint64 kPrefetchBytes = 1024 * 1024;
    /// The copies announced since the last call, oldest first, each as it was: its read gives
    /// what was read at once, and anything else only while it is still the clipboard's.
    std::vector<Snapshot> takeAnnounced();

    /// Whether the compositor also shows and lets us set the primary selection (the
    /// protocol's second version): a Qt client sees it only while one of its windows has
    /// the keyboard, and may set it only with the serial of a recent input event.
    bool offersPrimarySelection() const;
    /// The primary selection's text now, read on the calling thread; nullopt when nothing
    /// with text is selected, or the owner does not answer in time or sends more than `maxBytes`.
    std::optional<QString> primarySelectionText(qint64 maxBytes) const;
    /// Makes `text` the primary selection, served from here until something else is
    /// selected; nullopt leaves nothing selected.
    void setPrimarySelection(const std::optional<QString>& text);

    /// Longest wait for the owner's next bytes, and for the whole transfer.
    static constexpr int kAnswerTimeoutMs = 1500;
    static constexpr int kTransferTimeoutMs = 10000;

Q_SIGNALS:
    /// Another copy is on the clipboard (or it was emptied).
    void changed();

public:
    /// What the protocol's callbacks and readers on other threads share, under its lock.
    struct State;

private:
    explicit WaylandClipboardWatch(std::shared_ptr<State> state);
    /// Reads and handles what the compositor sent, on the watch's thread; whether the clipboard
    /// changed.
    bool dispatch();

    std::shared_ptr<State> m_state;
    QThread* m_thread = nullptr;
    QSocketNotifier* m_notifier = nullptr;  ///< lives on `m_thread`
};

}  // namespace quillmar::Platform
