#pragma once

#include "Features/Island/Services/IslandCalendar.h"
#include "Features/Island/Views/IslandWindowModel.h"

#include <QWidget>

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace quillmar {

class IslandHub;
class TextLabel;
class IslandNowPlaying;
class IslandIconButton;
class IslandOverviewArtwork;
class IslandTimerRing;

/// The overview page: the playing track with its controls (or launchers for the
/// music players when nothing plays) beside a narrow glance at the next event,
/// the countdown and four quick controls.
class IslandOverviewSection : public QWidget {
    Q_OBJECT
public:
    IslandOverviewSection(IslandHub& hub, IslandActions actions, QWidget* parent = nullptr);

    /// The next event's time, relative to `now`, starting with a capital.
    static QString eventTime(const IslandCalendar::Event& event, const QDateTime& now);
    /// Today's weekday, day and short month in the locale's order.
    static QString dateText(const QDate& date);
    /// The help texts of the quick controls shown now, in order.
    QStringList controls() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshPlayer();
    void refreshEvent();
    void refreshTimer();
    void rebuildControls();

    IslandHub& m_hub;
    IslandNowPlaying& m_nowPlaying;
    IslandActions m_actions;
    bool m_micMuted = false;

    // Player.
    QWidget* m_playing = nullptr;
    QWidget* m_idle = nullptr;
    IslandOverviewArtwork* m_artwork = nullptr;
    TextLabel* m_title = nullptr;
    TextLabel* m_subtitle = nullptr;
    QWidget* m_consent = nullptr;
    QWidget* m_scrubber = nullptr;
    QLabel* m_idleDetail = nullptr;
    QHBoxLayout* m_launchers = nullptr;

    // Glance.
    QVBoxLayout* m_eventBox = nullptr;
    QString m_eventKey;
    QWidget* m_timer = nullptr;
    QWidget* m_timerActive = nullptr;
    QWidget* m_timerPresets = nullptr;
    IslandTimerRing* m_ring = nullptr;
    QLabel* m_remaining = nullptr;
    IslandIconButton* m_pause = nullptr;
    QHBoxLayout* m_controls = nullptr;
};

}  // namespace quillmar
