#pragma once

#include "Features/Island/Views/IslandWindowModel.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QTimer;

namespace quillmar {

class IslandController;
class IslandPillButton;

/// Short texts for an event's time relative to now: "now", "in 5 min", "at 14:30",
/// "tomorrow at 09:00", or the weekday with the time.
namespace IslandTimeText {
QString relative(const QDateTime& start, const QDateTime& end, const QDateTime& now);
}

/// The open island: a rail of section tabs split around the notch with a small
/// status cluster at the right end, and below it the selected section's page at
/// its natural height, which it reports to the window model.
class IslandExpandedView : public QWidget {
    Q_OBJECT
public:
    IslandExpandedView(IslandWindowModel& model, IslandActions actions, IslandController* controller,
                       QWidget* parent = nullptr);
    ~IslandExpandedView() override;

    /// How many of `count` tabs sit left of the notch.
    static int leftCount(int count, int tabsLeftOfNotch);
    QWidget* page() const { return m_page; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildRail();
    void showPage();
    void layoutContent();
    void reportHeight();

    IslandWindowModel& m_model;
    IslandActions m_actions;
    QPointer<IslandController> m_controller;
    QWidget* m_rail = nullptr;
    QWidget* m_page = nullptr;
    QTimer* m_recordingTick = nullptr;
};

}  // namespace quillmar
