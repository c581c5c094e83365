#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class QWidget;
class QVariantAnimation;

namespace quillmar {

/// The transient on-screen message: a capsule with a symbol, a line of text
/// and an optional detail, low in the middle of the screen under the pointer.
/// It stays 1.1 s (longer for the result of an operation, and long enough to read
/// all of a long text), then fades; it never takes focus or clicks.
class HUD : public QObject {
    Q_OBJECT
public:
    /// How long a message stays: a confirmation is glanced at, the result of an
    /// operation (what it freed, what stayed and why) is read, a failure's the longest.
    enum class Stay { brief, result, failure };

    HUD();
    ~HUD() override;

    static HUD& shared();
    /// Shows a message (nothing at all while the "showHUD" preference is off).
    static void show(const QString& message, const QString& symbol,
                     const std::optional<QString>& detail = std::nullopt, Stay stay = Stay::brief) {
        shared().present(message, symbol, detail, stay);
    }

    void present(const QString& message, const QString& symbol, const std::optional<QString>& detail,
                 Stay stay = Stay::brief);
    static int stayMs(Stay stay);
    /// How long `message` with `detail` stays: the kind's own time, or the time it takes to
    /// read it all where that is longer (a start plus a little per character, so a long path
    /// counts by its length, not as one word), at most `kLongestStayMs`.
    static int stayMs(Stay stay, const QString& message, const std::optional<QString>& detail);

    /// Whether messages show; reads the "showHUD" preference unless replaced.
    std::function<bool()> isEnabled;
    /// Whether a message goes to the desktop's notification service rather than to the panel: on
    /// a Wayland desktop, where a window of ours would be focused (and tiled) by the compositor and
    /// take the keys meant for the program in front, while a service is there to draw it.
    std::function<bool()> showsAsNotification;

    /// Takes the shown message away at once: another notice of ours takes its place on screen.
    void dismissNow();

    QWidget* panel() const;
    qint64 generation() const { return m_generation; }
    /// The running fade (in or out), if any.
    QVariantAnimation* fadeAnimation() const;
    /// The last message shown, for the record.
    const QString& message() const { return m_message; }
    const std::optional<QString>& detail() const { return m_detail; }
    const QString& symbol() const { return m_symbol; }
    bool isHidePending() const { return m_hideWork.isActive(); }
    /// How long the shown message stays before it fades; -1 when none is waiting.
    int remainingStayMs() const { return m_hideWork.remainingTime(); }

    static constexpr int kStayMs = 1100;
    static constexpr int kResultStayMs = 4500;
    static constexpr int kFailureStayMs = 7000;
    static constexpr int kReadingStartMs = 400;
    static constexpr int kReadingMsPerCharacter = 50;
    static constexpr int kLongestStayMs = 12000;
    static constexpr int kFadeInMs = 160;
    static constexpr int kFadeOutMs = 240;
    /// Identifies the notice among the notifications, so that a new message replaces the shown one.
    static constexpr const char* kNotificationIdentifier = "quillmar.hud";

Q_SIGNALS:
    /// A message came on screen (not as a notification): other notices of ours at its place go.
    void shown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hide();
    void placeAgain();
    void animateOpacity(double to, int ms, bool easeOut, std::function<void()> done);

    QPointer<QWidget> m_panel;
    QTimer m_hideWork;
    qint64 m_generation = 0;
    QString m_message;
    QString m_symbol;
    std::optional<QString> m_detail;
    QPointer<QVariantAnimation> m_fade;
    QRect m_wanted;  ///< where the shown message would go, were none of our windows in the way
    QRect m_area;    ///< the room it has on its screen
    QTimer m_replace;
};

}  // namespace quillmar
