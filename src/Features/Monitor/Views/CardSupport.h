#pragma once

#include "Features/Monitor/MonitorExtras.h"

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>

class QAbstractScrollArea;
class QWidget;

namespace quillmar {

class MonitorNote;
class SystemMonitor;

/// A note for a card. Its wrapping text asks for no more height than one line
/// as its minimum, so a card is never taller than its content.
MonitorNote* cardNote(const QString& text, const QString& symbol, std::optional<QColor> tint = std::nullopt);

/// Tells whether a view's window can really be seen: shown and not minimised.
/// Reports only changes, always from the event loop (never inside the event
/// that caused them); follows the view when it moves to another window.
class WindowVisibilityReader : public QObject {
    Q_OBJECT
public:
    WindowVisibilityReader(QWidget* view, std::function<void(bool)> onChange);

    /// Evaluates now and reports when the answer changed.
    void check();
    /// The single path through which visibility reaches `onChange`.
    void report(bool visible);
    std::optional<bool> lastReported() const { return m_lastReported; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();

    QWidget* m_view;
    QPointer<QWidget> m_window;
    std::function<void(bool)> m_onChange;
    std::optional<bool> m_lastReported;
};

/// Tells whether a view lies in the visible part of the scroll area it sits in
/// (always, outside one). Looks again after scrolling, a change of the page's
/// height or the view's own move, once that pass has settled, and reports only
/// changes.
class ScrollSight : public QObject {
    Q_OBJECT
public:
    /// Belongs to `owner` when given (the view otherwise).
    ScrollSight(QWidget* view, std::function<void(bool)> onChange, QObject* owner = nullptr);
    bool inSight() const { return m_inSight; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void check();

    QWidget* m_view;
    QPointer<QAbstractScrollArea> m_area;
    std::function<void(bool)> m_onChange;
    bool m_inSight = true;
    bool m_checkQueued = false;
};

/// Holds a card's claim on the extras sampler (and optionally on the system
/// monitor) exactly while the card is shown in a visible window and, inside a
/// scroll area, while some of it lies in the visible part. The claim's
/// identifier is "card.<name>.<UUID>", one UUID per card instance; the cadence
/// is always live.
class ExtrasClaim : public QObject {
    Q_OBJECT
public:
    /// `monitor` is claimed too when given.
    ExtrasClaim(QWidget* view, MonitorExtras& extras, const QString& name, ExtraMetrics metrics,
                SystemMonitor* monitor = nullptr);
    ~ExtrasClaim() override;

    QString identifier() const;
    bool isHeld() const { return m_held; }
    void setMetrics(const ExtraMetrics& metrics);
    WindowVisibilityReader* visibility() const { return m_visibility; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();

    QWidget* m_view;
    ScrollSight* m_sight;
    QPointer<MonitorExtras> m_extras;
    QPointer<SystemMonitor> m_monitor;
    QString m_name;
    ExtraMetrics m_metrics;
    QUuid m_id = QUuid::createUuid();
    bool m_appeared = false;
    bool m_windowVisible = true;
    bool m_held = false;
    WindowVisibilityReader* m_visibility;
};

/// Turns a process into the application it belongs to, for the energy list.
/// Answers are cached by process id and name; the cache is emptied whole once
/// it holds more than 300 entries. Main thread only.
class EnergyAppIdentity {
public:
    struct Identity {
        QString name;
        QIcon icon;
        QString iconName;
        bool isApp = false;
    };
    static constexpr int cacheLimit = 300;

    static Identity resolve(int32_t pid, const QString& name);
    static Identity lookup(int32_t pid, const QString& name);
    /// The application folder an executable lives in ("/opt/<app>/...",
    /// "/usr/lib/<app>/...", "/usr/share/<app>/..."), outermost first; none for
    /// programs installed loose (/usr/bin) and the system's own services.
    static std::optional<QString> applicationFolder(const QString& executable);
    static int cacheSize();
    static void clearCache();

private:
    static std::map<QString, Identity>& cache();
};

}  // namespace quillmar
