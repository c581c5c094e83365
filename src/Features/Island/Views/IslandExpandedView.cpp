#include "Features/Island/Views/IslandExpandedView.h"

#include "Core/Format.h"
#include "Design/BoxLayout.h"
#include "Design/Symbols.h"
#include "Features/Island/IslandComponents.h"
#include "Features/Island/IslandHub.h"
#include "Features/Island/Sections/IslandPages.h"
#include "Features/Island/Services/IslandPower.h"
#include "Features/Island/Window/IslandController.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsSelection.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

QString IslandTimeText::relative(const QDateTime& start, const QDateTime& end, const QDateTime& now) {
    if (start <= now && end > now) return u"now"_s;
    const qint64 minutes = qint64(std::ceil(now.msecsTo(start) / 60000.0));
    if (minutes <= 59) return u"in %1 min"_s.arg(std::max<qint64>(minutes, 1));
    const QDateTime local = start.toLocalTime();
    const QLocale locale;
    const QString time = islandClockTime(local.time(), locale);
    const QDate today = now.toLocalTime().date();
    if (local.date() == today) return u"at "_s + time;
    if (local.date() == today.addDays(1)) return u"tomorrow at "_s + time;
    return locale.toString(local, u"ddd "_s) + time;
}

namespace {

/// One tab of the rail: the section's symbol on a capsule while selected.
class IslandTab : public PressableButton {
public:
    IslandTab(IslandSection section, bool selected, std::function<void()> choose, QWidget* parent)
        : PressableButton(0.92, false, 11, parent), m_section(section), m_selected(selected) {
        setAction(std::move(choose));
        setFixedSize(26, 22);
        setToolTip(IslandSections::title(section));
        setAccessibleName(IslandSections::title(section));
        setObjectName(u"islandTab-"_s + IslandSections::rawValue(section));
    }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        p.setRenderHint(QPainter::Antialiasing);
        if (m_selected || isHovering()) {
            p.setPen(Qt::NoPen);
            p.setBrush(IslandColors::white(m_selected ? 0.16 : 0.07));
            p.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
        }
        const double opacity = m_selected ? 1.0 : isHovering() ? 0.8 : 0.5;
        Symbols::paint(p, QRectF(rect.center().x() - 7, rect.center().y() - 7, 14, 14),
                       IslandSections::symbol(m_section), IslandColors::white(opacity), 12);
    }

private:
    IslandSection m_section;
    bool m_selected;
};

/// The battery figure of the status cluster.
class BatteryReadout : public QWidget {
public:
    BatteryReadout(IslandPower& power, QWidget* parent) : QWidget(parent), m_power(power) {
        setFixedSize(56, 22);
        const QString text = Format::percent(m_power.level().value_or(0));
        setAccessibleName(u"Battery "_s + text);
        connect(&m_power, &IslandPower::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(islandFont(11.5, QFont::Medium, true));
        p.setPen(IslandColors::secondary());
        p.drawText(QRectF(0, 0, width() - 19, height()), Qt::AlignRight | Qt::AlignVCenter,
                   Format::percent(m_power.level().value_or(0)));
        const QColor c = m_power.isCharging() ? QColor(52, 199, 89) : IslandColors::white(0.75);
        Symbols::paint(p, QRectF(width() - 15, height() / 2.0 - 7, 15, 14), m_power.symbol(), c, 13);
    }

private:
    IslandPower& m_power;
};

void openIslandSettings(const std::function<void()>& dismiss) {
    if (dismiss) dismiss();
    const auto& env = SettingsEnvironment::current();
    if (env.openSettings) env.openSettings(SettingsSelection::module(u"island"_s));
}

}  // namespace

int IslandExpandedView::leftCount(int count, int tabsLeftOfNotch) {
    return tabsLeftOfNotch >= count ? count : (count + 1) / 2;
}

IslandExpandedView::IslandExpandedView(IslandWindowModel& model, IslandActions actions,
                                       IslandController* controller, QWidget* parent)
    : QWidget(parent), m_model(model), m_actions(std::move(actions)), m_controller(controller) {
    setObjectName(u"islandExpanded"_s);
    // Set for the turn of the shown second, so that it turns with the controls' own.
    m_recordingTick = new QTimer(this);
    m_recordingTick->setSingleShot(true);
    m_recordingTick->setTimerType(Qt::PreciseTimer);
    connect(&m_model, &IslandWindowModel::sectionChanged, this, [this] {
        rebuildRail();
        showPage();
    });
    if (m_controller && m_controller->context().hub) {
        connect(m_controller->context().hub, &IslandHub::recordingChanged, this,
                &IslandExpandedView::rebuildRail);
    }
    if (m_controller && m_controller->context().settings)
        connect(m_controller->context().settings, &IslandSettings::changed, this, [this] {
            rebuildRail();
            showPage();
        });
    rebuildRail();
    showPage();
}

IslandExpandedView::~IslandExpandedView() = default;

void IslandExpandedView::rebuildRail() {
    delete m_rail;
    m_rail = new QWidget(this);
    m_rail->setObjectName(u"islandRail"_s);
    const IslandGeometry& g = m_model.geometry();
    const auto sections = m_controller ? m_controller->availableSections() : std::vector<IslandSection>{};
    const int n = int(sections.size());
    const int left = leftCount(n, g.tabsLeftOfNotch());
    const double side = (g.expandedWidth(n) - g.notch.width()) * 0.5;
    const double rowHeight = g.top();
    auto makeTab = [this](IslandSection s, QWidget* parent) {
        auto select = m_actions.select;
        return new IslandTab(
            s, s == m_model.section(),
            [select, s] {
                if (select) select(s);
            },
            parent);
    };
    auto* leftSide = new QWidget(m_rail);
    leftSide->setGeometry(0, 0, int(side), int(rowHeight));
    auto* leftRow = boxLayout<QHBoxLayout>(leftSide, {22, 0, 0, 0}, 3);
    for (int i = 0; i < left; ++i) leftRow->addWidget(makeTab(sections[size_t(i)], leftSide));
    leftRow->addStretch();
    auto* rightSide = new QWidget(m_rail);
    rightSide->setGeometry(int(side + g.notch.width()), 0, int(side), int(rowHeight));
    auto* rightRow = boxLayout<QHBoxLayout>(rightSide, {6, 0, 16, 0}, 6);
    rightRow->addStretch();
    for (int i = left; i < n; ++i) rightRow->addWidget(makeTab(sections[size_t(i)], rightSide));
    const bool compact = left < n;
    // The status cluster: a running recording's stop button, the battery, the settings.
    IslandHub* hub = m_controller ? m_controller->context().hub : nullptr;
    auto* status = new QWidget(rightSide);
    auto* statusRow = boxLayout<QHBoxLayout>(status, {}, 10);
    if (hub && hub->recording()) {
        auto stop = [hub] {
            if (hub->recording() && hub->recording()->stop) hub->recording()->stop();
        };
        // Whole seconds gone, as the recording's own controls count them.
        auto elapsed = [hub] {
            return Format::countdown(double(hub->recording()->seconds(QDateTime::currentDateTimeUtc())));
        };
        // A little past the turn, never just before it; nothing while the clock stands.
        auto next = [tick = m_recordingTick, hub] { IslandRecording::armTick(*tick, hub->recording()); };
        auto* button =
            new IslandPillButton(compact ? QString() : elapsed(), u"stop.fill"_s, false, stop, status);
        button->setToolTip(u"Stop recording"_s);
        button->setAccessibleName(u"Stop recording"_s);
        statusRow->addWidget(button);
        if (!compact) {
            connect(m_recordingTick, &QTimer::timeout, button, [button, hub, elapsed, next] {
                if (hub->recording()) button->setTitle(elapsed());
                next();
            });
            next();
        }
    } else {
        m_recordingTick->stop();
        if (!compact && hub && hub->power().level())
            statusRow->addWidget(new BatteryReadout(hub->power(), status));
    }
    auto dismiss = m_actions.dismiss;
    auto* gear = new IslandIconButton(
        u"gearshape.fill"_s, 24, false, u"Island settings"_s, [dismiss] { openIslandSettings(dismiss); },
        status);
    gear->setHoverBackground(true);
    statusRow->addWidget(gear);
    rightRow->addWidget(status);
    m_rail->setGeometry(0, 0, width(), int(rowHeight));
    m_rail->show();
}

void IslandExpandedView::showPage() {
    delete m_page;
    m_page = nullptr;
    const auto sections = m_controller ? m_controller->availableSections() : std::vector<IslandSection>{};
    const IslandSection s = m_model.section();
    const bool available = std::find(sections.begin(), sections.end(), s) != sections.end();
    if (available) m_page = IslandPages::make(s, m_actions, m_controller, this);
    if (!m_page) {
        auto dismiss = m_actions.dismiss;
        auto* open = new IslandPillButton(u"Open Settings"_s, QString(), false,
                                          [dismiss] { openIslandSettings(dismiss); });
        m_page = new IslandMessage(u"rectangle.topthird.inset.filled"_s, u"No sections"_s,
                                   u"Choose what the island shows in Settings."_s, {open}, this);
    }
    m_page->installEventFilter(this);
    m_page->show();
    layoutContent();
    reportHeight();
}

void IslandExpandedView::layoutContent() {
    if (m_rail) m_rail->setGeometry(0, 0, width(), int(m_model.geometry().top()));
    if (!m_page) return;
    const int top = int(m_model.geometry().top()) + 8;
    const int w = std::max(0, width() - 40);
    const int natural =
        m_page->heightForWidth(w) > 0 ? m_page->heightForWidth(w) : m_page->sizeHint().height();
    m_page->setGeometry(20, top, w, std::max(natural, height() - top - 16));
}

void IslandExpandedView::reportHeight() {
    if (!m_page) return;
    const int w = std::max(0, width() - 40);
    const int natural =
        m_page->heightForWidth(w) > 0 ? m_page->heightForWidth(w) : m_page->sizeHint().height();
    m_model.noteContentHeight(natural, m_model.section());
}

void IslandExpandedView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->oldSize().width() != event->size().width()) rebuildRail();
    layoutContent();
}

bool IslandExpandedView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_page && event->type() == QEvent::LayoutRequest) reportHeight();
    return QWidget::eventFilter(watched, event);
}

}  // namespace quillmar
