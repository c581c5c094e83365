#pragma once

#include "Features/Island/Services/IslandCalendar.h"

#include <QWidget>

class QScrollArea;
class QTimer;

namespace quillmar {

/// The agenda's rules: which events are today's, how they group, and the texts.
namespace IslandAgenda {
struct EventGroup {
    std::optional<QString> title;  ///< none for today's group, "Tomorrow" for the rest
    std::vector<IslandCalendar::Event> events;
};
/// Starts on now's day, or has started and not ended.
bool isToday(const IslandCalendar::Event& event, const QDateTime& now);
/// Today's events (untitled), then the rest as "Tomorrow"; empty groups are left out.
std::vector<EventGroup> groups(const std::vector<IslandCalendar::Event>& events, const QDateTime& now);
/// Today's events that are not all-day.
int leftToday(const std::vector<IslandCalendar::Event>& events, const QDateTime& now);
/// "Nothing else today", "1 event left today", "3 events left today".
QString summary(int count);

enum class RowState { happening, soon, later };
/// Happening: started and not ended; soon: starts within ten minutes.
RowState state(const IslandCalendar::Event& event, const QDateTime& now);
/// The row's second line: "All day · Work", "Now · 20 min left", the time range
/// with its location or " · in 5 min".
QString detail(const IslandCalendar::Event& event, const QDateTime& now);
}  // namespace IslandAgenda

/// The calendar page: an offer to read the user's calendars, or a date column
/// beside today's and tomorrow's events with one-click meeting links. Redraws
/// at each minute boundary while shown, and as the calendar changes.
class IslandCalendarSection : public QWidget {
    Q_OBJECT
public:
    /// `openSettings` closes the island and opens its settings, where the calendars are chosen.
    explicit IslandCalendarSection(IslandCalendar& calendar, std::function<void()> openSettings = {},
                                   QWidget* parent = nullptr);
    ~IslandCalendarSection() override;

    /// The instant the agenda was last drawn for; by default the wall clock.
    void setClock(std::function<QDateTime()> now);
    /// The height the event list takes now (40 … 220).
    int listHeight() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void scheduleTick();
    QWidget* makeAgenda(const QDateTime& now);

    IslandCalendar& m_calendar;
    std::function<void()> m_openSettings;
    std::function<QDateTime()> m_now;
    QWidget* m_content = nullptr;
    QScrollArea* m_list = nullptr;
    QTimer* m_tick = nullptr;
};

}  // namespace quillmar
