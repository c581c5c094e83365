#pragma once

#include "Platform/Workspace/Workspace.h"

#include <QDateTime>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <optional>

namespace quillmar {

class OverlayPanel;

/// What the protection display shows. Each setter announces a change only when the
/// value differs. Main thread.
class ProtectionHUDModel : public QObject {
    Q_OBJECT
public:
    enum class Style { hold, hint };

    const QString& message() const { return m_message; }
    const QString& keys() const { return m_keys; }
    const QIcon& icon() const { return m_icon; }
    Style style() const { return m_style; }
    bool done() const { return m_done; }
    double duration() const { return m_duration; }
    /// Milliseconds since the epoch when the hold began.
    qint64 startedAt() const { return m_startedAt; }

    void setMessage(const QString& v);
    void setKeys(const QString& v);
    void setIcon(const QIcon& v);
    void setStyle(Style v);
    void setDone(bool v);
    void setDuration(double v);
    void setStartedAt(qint64 v);

    /// How full the hold ring is at `nowMs`: full when done, else the time held over
    /// the duration (at least 0.05 s), within 0 and 1.
    double progress(qint64 nowMs) const;

Q_SIGNALS:
    void changed();

private:
    QString m_message;
    QString m_keys;
    QIcon m_icon;
    Style m_style = Style::hint;
    bool m_done = false;
    double m_duration = 0.8;
    qint64 m_startedAt = QDateTime::currentMSecsSinceEpoch();
};

/// The small capsule of quit protection (and of the switcher's own reminders) near
/// the bottom of the screen under the pointer: a hold in progress with a filling
/// ring, or a one-line reminder with the keys to press. It never takes focus or
/// clicks. One shared instance; main thread.
class ProtectionHUD : public QObject {
    Q_OBJECT
public:
    static ProtectionHUD& shared();

    void showHold(const QString& message, const Platform::AppRef& app, const QString& keys, double duration);
    void showHint(const QString& message, const Platform::AppRef& app, const QString& keys,
                  double autoHideAfter);
    /// The hold is complete: the ring shows full, then the display hides. Only while shown.
    void confirm();
    /// Ends a hold: hides at once, or shows `reminder` as a hint for a moment. Only while shown.
    void cancel(const std::optional<QString>& reminder = std::nullopt);
    /// Fades out on the next turn of the event loop.
    void hide();

    ProtectionHUDModel& model() { return m_model; }
    /// The panel, once it has been shown.
    OverlayPanel* panel() const;
    bool isVisible() const;
    /// The pending hide, for tests.
    const QTimer& hideTimer() const { return m_hideWork; }

    /// The panel's frame on a screen with `visible` frame (y up): 520 × 120, centred,
    /// 16 % of the height above the bottom, less 20.
    static QRectF frameIn(const QRectF& visible);

    static constexpr double kConfirmHide = 0.35;
    static constexpr double kReminderHide = 1.1;

private:
    ProtectionHUD();
    void present(std::optional<double> autoHideAfter);
    void scheduleHide(double seconds);
    void setContent(const QString& message, const Platform::AppRef& app, const QString& keys);

    QPointer<OverlayPanel> m_panel;
    QWidget* m_view = nullptr;  // the panel's content, owned by the panel
    ProtectionHUDModel m_model;
    QTimer m_hideWork;
};

}  // namespace quillmar
