#include "Features/Island/Sections/IslandCalendarSection.h"

#include "Design/BoxLayout.h"
#include "Design/Symbols.h"
#include "Features/Island/IslandComponents.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

using Event = IslandCalendar::Event;

// --- rules --------------------------------------------------------------------------

bool IslandAgenda::isToday(const Event& event, const QDateTime& now) {
    return event.start.toLocalTime().date() == now.toLocalTime().date() ||
           (event.start <= now && event.end > now);
}

std::vector<IslandAgenda::EventGroup> IslandAgenda::groups(const std::vector<Event>& events,
                                                           const QDateTime& now) {
    EventGroup today, rest{u"Tomorrow"_s, {}};
    for (const Event& e : events) (isToday(e, now) ? today : rest).events.push_back(e);
    std::vector<EventGroup> result;
    if (!today.events.empty()) result.push_back(std::move(today));
    if (!rest.events.empty()) result.push_back(std::move(rest));
    return result;
}

int IslandAgenda::leftToday(const std::vector<Event>& events, const QDateTime& now) {
    return int(std::count_if(events.begin(), events.end(),
                             [&](const Event& e) { return !e.isAllDay && isToday(e, now); }));
}

QString IslandAgenda::summary(int count) {
    if (count <= 0) return u"Nothing else today"_s;
    if (count == 1) return u"1 event left today"_s;
    return QString::number(count) + u" events left today"_s;
}

IslandAgenda::RowState IslandAgenda::state(const Event& event, const QDateTime& now) {
    if (event.start <= now && event.end > now) return RowState::happening;
    if (event.start > now && now.msecsTo(event.start) < 600'000) return RowState::soon;
    return RowState::later;
}

QString IslandAgenda::detail(const Event& event, const QDateTime& now) {
    if (event.isAllDay)
        return event.calendarTitle.isEmpty() ? u"All day"_s : u"All day \u00B7 "_s + event.calendarTitle;
    auto minutesUntil = [&](const QDateTime& when) { return qint64(std::ceil(now.msecsTo(when) / 60000.0)); };
    if (state(event, now) == RowState::happening)
        return u"Now \u00B7 %1 min left"_s.arg(minutesUntil(event.end));
    const QLocale locale;
    const QString range = islandClockTime(event.start.toLocalTime().time(), locale) + u" \u2013 "_s +
                          islandClockTime(event.end.toLocalTime().time(), locale);
    const qint64 minutes = minutesUntil(event.start);
    if (minutes <= 59) return range + u" \u00B7 in %1 min"_s.arg(std::max<qint64>(minutes, 1));
    if (event.location && !event.location->isEmpty() && !event.meeting)
        return range + u" \u00B7 "_s + *event.location;
    return range;
}

// --- views --------------------------------------------------------------------------

namespace {

/// A capsule with a symbol and a short text ("Calendar", "Join").
class AgendaCapsule : public PressableButton {
public:
    AgendaCapsule(const QString& title, const QString& symbol, double fontSize, double padding, QColor text,
                  QColor fill, QWidget* parent)
        : PressableButton(0.95, false, 12, parent),
          m_title(title),
          m_symbolName(symbol),
          m_font(islandFont(fontSize, QFont::DemiBold)),
          m_padding(padding),
          m_text(text),
          m_fill(fill) {
        setFixedHeight(24);
        setAccessibleName(title);
        const double width = 2 * padding + QFontMetricsF(m_font).horizontalAdvance(title) + 4 + fontSize + 2;
        setFixedWidth(int(std::ceil(width)));
    }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        p.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
        const double size = m_font.pointSizeF();
        const double textWidth = QFontMetricsF(m_font).horizontalAdvance(m_title);
        const double x = rect.center().x() - (textWidth + 4 + size) / 2;
        p.setFont(m_font);
        p.setPen(m_text);
        p.drawText(QRectF(x, rect.y(), textWidth + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   m_title);
        Symbols::paint(p, QRectF(x + textWidth + 4, rect.center().y() - size / 2, size, size), m_symbolName,
                       m_text, size * 0.9);
    }

private:
    QString m_title;
    QString m_symbolName;
    QFont m_font;
    double m_padding;
    QColor m_text;
    QColor m_fill;
};

/// An event's colour bar, title and detail; a click shows it in its calendar.
class EventRowButton : public PressableButton {
public:
    EventRowButton(const Event& event, const QString& detail, QColor detailColor, QWidget* parent)
        : PressableButton(0.98, false, 10, parent),
          m_event(event),
          m_detail(detail),
          m_detailColor(detailColor) {
        setFixedHeight(32);
        setMinimumWidth(60);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setToolTip(u"Show in Calendar"_s);
        setAccessibleName(event.title);
        setAccessibleDescription(detail);
    }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        const double x = paintIslandEventBar(p, rect, m_event.color, 3.5, 10);
        const double width = std::max(0.0, rect.right() - x - 6);
        const QFont title = islandFont(13, QFont::DemiBold);
        const QFont detail = islandFont(11, QFont::Normal);
        const double h1 = QFontMetricsF(title).height();
        const double h2 = QFontMetricsF(detail).height();
        const double top = rect.center().y() - (h1 + 1 + h2) / 2;
        paintIslandLine(p, QRectF(x, top, width, h1), title, Qt::white, m_event.title);
        paintIslandLine(p, QRectF(x, top + h1 + 1, width, h2), detail, m_detailColor, m_detail);
    }

private:
    Event m_event;
    QString m_detail;
    QColor m_detailColor;
};

/// One event of the agenda, on a faint background while it is happening.
class EventRow : public QWidget {
public:
    EventRow(const Event& event, const QDateTime& now, IslandCalendar& calendar, QWidget* parent)
        : QWidget(parent) {
        const auto state = IslandAgenda::state(event, now);
        const bool emphasised = state != IslandAgenda::RowState::later;
        m_background = state == IslandAgenda::RowState::happening ? 0.07 : 0;
        setObjectName(u"islandEventRow"_s);
        setAccessibleName(event.title);
        auto* row = boxLayout<QHBoxLayout>(this, {8, 4, 8, 4}, 10);
        auto* main =
            new EventRowButton(event, IslandAgenda::detail(event, now),
                               emphasised ? IslandColors::accent() : IslandColors::secondary(), this);
        main->setAction([&calendar, event] { calendar.open(event); });
        row->addWidget(main, 1);
        if (event.meeting) {
            auto* join = new AgendaCapsule(
                u"Join"_s, u"video.fill"_s, 11.5, 10, emphasised ? QColor(Qt::black) : QColor(Qt::white),
                emphasised ? IslandColors::accent() : IslandColors::white(0.12), this);
            join->setObjectName(u"islandEventJoin"_s);
            join->setToolTip(u"Join on "_s + event.meeting->service);
            join->setAction([url = event.meeting->url] {
                if (auto ws = Platform::services().workspace) ws->openOutsideURL(url);
            });
            row->addWidget(join);
        }
    }
    double background() const { return m_background; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_background <= 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(IslandColors::white(m_background));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }

private:
    double m_background = 0;
};

/// A thin vertical line between the date column and the events.
class AgendaDivider : public QWidget {
public:
    explicit AgendaDivider(QWidget* parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(0, 0, 0.5, height()), IslandColors::white(0.10));
    }
};

}  // namespace

IslandCalendarSection::IslandCalendarSection(IslandCalendar& calendar, std::function<void()> openSettings,
                                             QWidget* parent)
    : QWidget(parent),
      m_calendar(calendar),
      m_openSettings(std::move(openSettings)),
      m_now([] { return QDateTime::currentDateTimeUtc(); }),
      m_tick(new QTimer(this)) {
    setObjectName(u"islandCalendarSection"_s);
    m_tick->setSingleShot(true);
    connect(m_tick, &QTimer::timeout, this, [this] {
        rebuild();
        scheduleTick();
    });
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    connect(&m_calendar, &IslandCalendar::changed, this, &IslandCalendarSection::rebuild);
    rebuild();
}

IslandCalendarSection::~IslandCalendarSection() = default;

void IslandCalendarSection::setClock(std::function<QDateTime()> now) {
    m_now = std::move(now);
    rebuild();
}

int IslandCalendarSection::listHeight() const { return m_list ? m_list->height() : 0; }

void IslandCalendarSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_calendar.refreshAccess();
    rebuild();
    scheduleTick();
}

void IslandCalendarSection::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_tick->stop();
}

void IslandCalendarSection::scheduleTick() {
    // The next minute boundary, only while a person can see the page.
    if (!isVisible() || m_calendar.access() != IslandCalendar::Access::granted) return;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    m_tick->start(int(60'000 - ms % 60'000) + 5);
}

void IslandCalendarSection::rebuild() {
    if (m_content) {
        // Later, not now: a button of the old content may be what asked for this.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
        m_list = nullptr;
    }
    QWidget* content = nullptr;
    switch (m_calendar.access()) {
        case IslandCalendar::Access::notDetermined:
            content =
                new IslandMessage(u"calendar"_s, u"See what's next"_s,
                                  u"Show today's and tomorrow's events here, with one-click meeting links."_s,
                                  {new IslandPillButton(u"Allow calendar access"_s, QString(), true,
                                                        [this] { m_calendar.requestAccess(); })},
                                  this);
            break;
        case IslandCalendar::Access::denied:
            // The calendars chosen can't be read: they are put right where they are chosen, in
            // the island's settings.
            content = new IslandMessage(
                u"calendar.badge.exclamationmark"_s, u"Calendar access is off"_s,
                u"Quillmar can't read the calendar files you chose. Choose them again under Calendar in "
                u"the island's settings."_s,
                {new IslandPillButton(u"Open Settings"_s, QString(), false,
                                      [open = m_openSettings] {
                                          if (open) open();
                                      })},
                this);
            break;
        case IslandCalendar::Access::granted: content = makeAgenda(m_now()); break;
    }
    m_content = content;
    layout()->addWidget(content);
    content->show();
    updateGeometry();
}

QWidget* IslandCalendarSection::makeAgenda(const QDateTime& now) {
    auto* agenda = new QWidget(this);
    agenda->setObjectName(u"islandAgenda"_s);
    auto* row = boxLayout<QHBoxLayout>(agenda, {}, 20);
    const auto& events = m_calendar.events();

    // Date column.
    auto* dateColumn = new QWidget(agenda);
    dateColumn->setFixedWidth(104);
    auto* date = boxLayout<QVBoxLayout>(dateColumn);
    const QDate today = now.toLocalTime().date();
    date->addWidget(islandLabel(QLocale().dayName(today.dayOfWeek(), QLocale::LongFormat), 11, QFont::Bold,
                                IslandColors::accent(), dateColumn));
    auto* day = islandLabel(QString::number(today.day()), 44, QFont::DemiBold, Qt::white, dateColumn, true);
    date->addWidget(day);
    auto* summary = islandLabel(IslandAgenda::summary(IslandAgenda::leftToday(events, now)), 11,
                                QFont::Normal, IslandColors::secondary(), dateColumn);
    summary->setObjectName(u"islandAgendaSummary"_s);
    summary->setWordWrap(true);
    date->addWidget(summary);
    if (m_calendar.isPartial()) {
        auto* partial = islandLabel(u"Some events weren't read: a calendar is too large."_s, 10,
                                    QFont::Normal, IslandColors::tertiary(), dateColumn);
        partial->setObjectName(u"islandAgendaPartial"_s);
        partial->setWordWrap(true);
        date->addWidget(partial);
    }
    date->addSpacing(6);
    date->addStretch(1);
    // Offered only where there is a calendar application to open: a button that does nothing
    // would look broken.
    if (IslandCalendar::hasCalendarApp()) {
        auto* open = new AgendaCapsule(u"Calendar"_s, u"arrow.up.forward.app"_s, 11, 9,
                                       IslandColors::white(0.75), IslandColors::white(0.10), dateColumn);
        open->setObjectName(u"islandAgendaOpen"_s);
        open->setAction([this] { m_calendar.openCalendarApp(); });
        date->addWidget(open);
    }
    row->addWidget(dateColumn);
    row->addWidget(new AgendaDivider(agenda));

    // Events.
    if (events.empty()) {
        auto* empty = new QWidget(agenda);
        empty->setObjectName(u"islandAgendaEmpty"_s);
        auto* stack = new QVBoxLayout(empty);
        stack->setSpacing(6);
        stack->addStretch();
        const bool loading = m_calendar.isLoading();
        auto* symbol = new QLabel(empty);
        symbol->setPixmap(Symbols::pixmap(loading ? u"hourglass"_s : u"sun.max"_s, 26,
                                          IslandColors::tertiary(), devicePixelRatioF()));
        stack->addWidget(symbol, 0, Qt::AlignHCenter);
        auto* title = islandLabel(loading ? u"Loading events"_s : u"Nothing else today or tomorrow"_s, 13,
                                  QFont::DemiBold, Qt::white, empty);
        title->setObjectName(u"islandAgendaEmptyTitle"_s);
        stack->addWidget(title, 0, Qt::AlignHCenter);
        if (!loading)
            stack->addWidget(
                islandLabel(u"Enjoy the free time."_s, 11.5, QFont::Normal, IslandColors::secondary(), empty),
                0, Qt::AlignHCenter);
        stack->addStretch();
        row->addWidget(empty, 1);
        return agenda;
    }
    auto* list = new QWidget;
    list->setObjectName(u"islandAgendaList"_s);
    auto* items = boxLayout<QVBoxLayout>(list, {0, 0, 0, 4}, 4);
    for (const auto& group : IslandAgenda::groups(events, now)) {
        if (group.title) {
            auto* title = islandLabel(*group.title, 10.5, QFont::Bold, IslandColors::tertiary(), list);
            title->setObjectName(u"islandAgendaGroupTitle"_s);
            title->setContentsMargins(8, 6, 0, 0);
            items->addWidget(title);
        }
        for (const Event& e : group.events) items->addWidget(new EventRow(e, now, m_calendar, list));
    }
    items->addStretch();
    m_list = new QScrollArea(agenda);
    m_list->setObjectName(u"islandAgendaScroll"_s);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setWidgetResizable(true);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setWidget(list);
    list->setAutoFillBackground(false);  // the scroll area turns it on
    // As tall as its content, between 40 and 220 points.
    m_list->setFixedHeight(std::clamp(list->sizeHint().height(), 40, 220));
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* listBox = new QVBoxLayout;
    listBox->addWidget(m_list);
    listBox->addStretch();
    row->addLayout(listBox, 1);
    return agenda;
}

}  // namespace quillmar
