#include "Features/Tools/Agents/IslandAgentsPage.h"

#include "Design/BoxLayout.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Features/Island/IslandComponents.h"
#include "Features/Tools/Agents/AgentUsage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillmar {

/// The plan-limit rings, side by side: a ring with the share or the agent's
/// symbol, then the agent and window, then when it resets.
class IslandLimitRings : public QWidget {
public:
    static constexpr int kColumn = 86, kRing = 56, kSpacing = 8;

    explicit IslandLimitRings(QWidget* parent) : QWidget(parent) {
        setObjectName(u"islandAgentRings"_s);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setRings(std::vector<IslandAgents::Ring> rings) {
        m_rings = std::move(rings);
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const int n = int(m_rings.size());
        const int height =
            kRing + 6 + QFontMetrics(titleFont()).height() + 1 + QFontMetrics(detailFont()).height();
        return QSize(n == 0 ? 0 : n * kColumn + (n - 1) * kSpacing, height);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        for (size_t i = 0; i < m_rings.size(); ++i) paintRing(p, m_rings[i], int(i) * (kColumn + kSpacing));
    }

private:
    static QFont titleFont() { return islandFont(10.5, QFont::DemiBold); }
    static QFont detailFont() { return islandFont(10, QFont::Normal); }

    static QColor tint(IslandAgents::Tint tint) {
        switch (tint) {
            case IslandAgents::Tint::red: return Theme::red();
            case IslandAgents::Tint::orange: return Theme::orange();
            case IslandAgents::Tint::accent: break;
        }
        return IslandColors::accent();
    }

    /// One line, shrunk down to 80 % of its size before it is cut.
    static void drawLine(QPainter& p, const QRectF& box, const QString& text, QFont font,
                         const QColor& color) {
        const double size = font.pointSizeF();
        for (double f = 1.0; f >= 0.8 && QFontMetricsF(font).horizontalAdvance(text) > box.width(); f -= 0.05)
            font.setPointSizeF(size * f);
        p.setFont(font);
        p.setPen(color);
        p.drawText(box, Qt::AlignHCenter | Qt::AlignTop,
                   QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width()));
    }

    void paintRing(QPainter& p, const IslandAgents::Ring& ring, int x) {
        const QRectF area(x + (kColumn - kRing) / 2.0, 0, kRing, kRing);
        IslandRing::paint(p, area, ring.progress, tint(ring.tint), 5);
        if (ring.centerIsSymbol) {
            Symbols::paint(p, QRectF(area.center() - QPointF(8, 8), QSizeF(16, 16)), ring.center,
                           IslandColors::tertiary(), 15);
        } else {
            QFont digits = islandFont(13, QFont::DemiBold, true);
            digits.setStyleHint(QFont::TypeWriter);
            p.setFont(digits);
            p.setPen(Qt::white);
            p.drawText(area, Qt::AlignCenter, ring.center);
        }
        const double titleHeight = QFontMetricsF(titleFont()).height();
        const QRectF title(x, kRing + 6, kColumn, titleHeight);
        drawLine(p, title, ring.title, titleFont(), Qt::white);
        drawLine(p, QRectF(x, title.bottom() + 1, kColumn, QFontMetricsF(detailFont()).height()), ring.detail,
                 detailFont(), IslandColors::secondary());
    }

    std::vector<IslandAgents::Ring> m_rings;
};

namespace {

/// The small accent dot before running work.
class LiveDot : public QWidget {
public:
    explicit LiveDot(QWidget* parent) : QWidget(parent) { setFixedSize(6, 6); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(IslandColors::accent());
        p.drawEllipse(rect());
    }
};

QFont monospacedDigits(QFont font) {
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

}  // namespace

IslandAgentsPage::IslandAgentsPage(AgentUsage& usage, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_usage(usage), m_dismiss(std::move(dismiss)) {
    setObjectName(u"islandAgentsSection"_s);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);

    m_message = new IslandMessage(
        u"sparkle"_s, u"No coding agents yet"_s,
        u"Use Claude Code, Codex, OpenCode or Copilot and their limits show up here."_s, {}, this);
    m_message->setObjectName(u"islandAgentsEmpty"_s);
    stack->addWidget(m_message);

    m_content = new QWidget(this);
    auto* row = boxLayout<QHBoxLayout>(m_content, {}, 16);
    auto* leftColumn = new QWidget(m_content);
    leftColumn->setFixedWidth(168);
    auto* left = boxLayout<QVBoxLayout>(leftColumn, {}, 10);

    auto* today = new QVBoxLayout;
    today->setSpacing(2);
    today->addWidget(islandLabel(u"Today"_s, 11, QFont::DemiBold, IslandColors::tertiary(), leftColumn));
    auto* tokens = new QHBoxLayout;
    tokens->setSpacing(8);
    m_tokens = islandLabel(QString(), 26, QFont::DemiBold, Qt::white, leftColumn, true);
    m_tokens->setObjectName(u"islandAgentsTokens"_s);
    m_tokens->setFont(monospacedDigits(m_tokens->font()));
    tokens->addWidget(m_tokens, 0, Qt::AlignBaseline);
    tokens->addWidget(islandLabel(u"tokens"_s, 11, QFont::Normal, IslandColors::secondary(), leftColumn), 0,
                      Qt::AlignBaseline);
    tokens->addStretch();
    today->addLayout(tokens);
    m_value = islandLabel(QString(), 12, QFont::Medium, IslandColors::accent(), leftColumn);
    m_value->setObjectName(u"islandAgentsValue"_s);
    m_value->setFont(monospacedDigits(m_value->font()));
    today->addWidget(m_value);
    left->addLayout(today);

    auto* liveLine = new QHBoxLayout;
    liveLine->setSpacing(6);
    m_dot = new LiveDot(leftColumn);
    liveLine->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_live = islandLabel(QString(), 12, QFont::DemiBold, Qt::white, leftColumn);
    m_live->setObjectName(u"islandAgentsLive"_s);
    m_live->setMinimumWidth(10);
    liveLine->addWidget(m_live);
    m_others = islandLabel(QString(), 11, QFont::Normal, IslandColors::secondary(), leftColumn);
    m_others->setObjectName(u"islandAgentsOthers"_s);
    liveLine->addWidget(m_others);
    liveLine->addStretch();
    left->addLayout(liveLine);
    m_elapsed = islandLabel(QString(), 11, QFont::Normal, IslandColors::secondary(), leftColumn);
    m_elapsed->setObjectName(u"islandAgentsElapsed"_s);
    m_elapsed->setFont(monospacedDigits(m_elapsed->font()));
    left->addWidget(m_elapsed);
    left->addSpacing(2);
    auto* open = new IslandPillButton(u"Open"_s, u"chart.bar.xaxis"_s, false,
                                      [this] { IslandAgents::open(m_dismiss); });
    open->setObjectName(u"islandAgentsOpen"_s);
    left->addWidget(open, 0, Qt::AlignLeft);
    left->addStretch();
    row->addWidget(leftColumn, 0, Qt::AlignTop);

    m_rings = new IslandLimitRings(m_content);
    row->addStretch();
    row->addWidget(m_rings, 0, Qt::AlignTop | Qt::AlignRight);
    stack->addWidget(m_content);

    m_tick = new QTimer(this);
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, &IslandAgentsPage::tick);
    connect(&m_usage, &AgentUsage::snapshotChanged, this, &IslandAgentsPage::refresh);
    connect(&m_usage, &AgentUsage::limitsChanged, this, &IslandAgentsPage::refresh);
    refresh();
}

IslandAgentsPage::~IslandAgentsPage() {
    if (m_claimed) IslandAgents::disappeared(m_usage);
}

bool IslandAgentsPage::isTicking() const { return m_tick->isActive(); }

void IslandAgentsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_claimed) {
        m_claimed = true;
        IslandAgents::appeared(m_usage);
    }
    refresh();
}

void IslandAgentsPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_tick->stop();
    if (m_claimed) {
        m_claimed = false;
        IslandAgents::disappeared(m_usage);
    }
}

void IslandAgentsPage::refresh() {
    m_page = IslandAgents::make(m_usage, m_usage.now());
    m_message->setVisible(m_page.empty);
    m_content->setVisible(!m_page.empty);
    m_tokens->setText(m_page.todayTokens);
    m_value->setText(m_page.todayValue);
    m_dot->setVisible(m_page.working);
    m_live->setText(m_page.liveTitle);
    m_live->setFont(m_page.working ? islandFont(12, QFont::DemiBold) : islandFont(11.5, QFont::Normal));
    QPalette palette = m_live->palette();
    palette.setColor(QPalette::WindowText, m_page.working ? QColor(Qt::white) : IslandColors::tertiary());
    m_live->setPalette(palette);
    m_others->setText(m_page.othersText);
    m_others->setVisible(!m_page.othersText.isEmpty());
    m_elapsed->setVisible(m_page.elapsedText.has_value());
    m_elapsed->setText(m_page.elapsedText.value_or(QString()));
    m_rings->setRings(m_page.rings);
    // Only the elapsed line moves with time, and only while someone can see it.
    if (m_page.turnStarted && isVisible())
        m_tick->start();
    else
        m_tick->stop();
}

void IslandAgentsPage::tick() {
    if (m_page.turnStarted)
        m_elapsed->setText(IslandAgents::elapsedLine(m_page.liveAgent, *m_page.turnStarted, m_usage.now()));
}

}  // namespace quillmar
