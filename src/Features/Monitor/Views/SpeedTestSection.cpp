#include "Features/Monitor/Views/SpeedTestSection.h"

#include "Core/Format.h"
#include "Design/ModuleButtons.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Monitor/Network/SpeedTest.h"
#include "Features/Monitor/Views/MonitorRows.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmar {

namespace {

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

QString rpm(double value) { return QString::number(static_cast<long long>(value)) + QStringLiteral(" RPM"); }

}  // namespace

// MARK: stat cell

SpeedStatCell::SpeedStatCell(const QString& title, const QString& symbol, const QColor& tint, QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* label = new QHBoxLayout;
    label->setSpacing(4);
    auto* glyph = new SymbolView(symbol, 9, TextStyle::custom);
    glyph->setColor(tint);
    label->addWidget(glyph);
    label->addWidget(new TextLabel(title, Theme::caption(), TextStyle::secondary));
    label->addStretch(1);
    column->addLayout(label);
    m_value = new TextLabel(kValueDash, Theme::font(15, QFont::DemiBold, Theme::Design::rounded),
                            TextStyle::primary);
    m_value->setMinimumScale(0.7);
    m_value->setNumericTransition(true);
    column->addWidget(m_value);
    m_detail = new TextLabel({}, Theme::font(10), TextStyle::tertiary);
    m_detail->setVisible(false);
    column->addWidget(m_detail);
}

void SpeedStatCell::setValue(const QString& value, const std::optional<QString>& detail) {
    m_value->setText(value);
    m_detail->setText(detail.value_or(QString()));
    m_detail->setVisible(detail.has_value());
}

// MARK: progress

SpeedTestProgress::SpeedTestProgress(QWidget* parent) : QWidget(parent) {
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_tick.setInterval(250);
    connect(&m_tick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

double SpeedTestProgress::value(const std::optional<QDateTime>& startedAt, const QDateTime& now) {
    const double elapsed = startedAt ? std::max(0.0, startedAt->msecsTo(now) / 1000.0) : 0.0;
    return std::min(elapsed / 16.0, 0.97);
}

double SpeedTestProgress::value(const QDateTime& now) const { return value(m_startedAt, now); }

void SpeedTestProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::primary(0.1));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    QRectF fill = track;
    fill.setWidth(track.width() * value());
    p.setBrush(Theme::accent());
    if (fill.width() > 0) p.drawRoundedRect(fill, track.height() / 2, track.height() / 2);
}

void SpeedTestProgress::showEvent(QShowEvent*) { m_tick.start(); }
void SpeedTestProgress::hideEvent(QHideEvent*) { m_tick.stop(); }

// MARK: history chart

SpeedHistoryChart::SpeedHistoryChart(const std::vector<SpeedTestResult>& history, QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(30);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const size_t count = std::min<size_t>(10, history.size());
    for (size_t i = count; i-- > 0;) m_bars.push_back(history[i].download / 1'000'000.0);
    setAccessibleName(QStringLiteral("Download speed of the last %1 tests").arg(m_bars.size()));
}

void SpeedHistoryChart::paintEvent(QPaintEvent*) {
    if (m_bars.empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double peak = std::max(*std::max_element(m_bars.begin(), m_bars.end()), 1e-9);
    const double slot = double(width()) / double(m_bars.size());
    for (size_t i = 0; i < m_bars.size(); ++i) {
        const double h = std::max(2.0, height() * std::max(m_bars[i], 0.0) / peak);
        const QRectF bar(slot * (double(i) + 0.5) - 5, height() - h, 10, h);
        const bool newest = i + 1 == m_bars.size();
        const QColor color = newest ? Theme::accent() : Theme::primary(0.18);
        p.fillPath(Theme::continuousRect(bar, 2), Theme::gradient(color, bar));
    }
}

// MARK: section

SpeedTestSection::SpeedTestSection(SpeedTest& test, QWidget* parent) : QWidget(parent), m_test(test) {
    setObjectName(QStringLiteral("monitor.speedTest"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(new SymbolView(QStringLiteral("speedometer"), 12, TextStyle::secondary), 0,
                      Qt::AlignVCenter);
    header->addWidget(new TextLabel(QStringLiteral("Speed test"), Theme::moduleTitle()), 0, Qt::AlignVCenter);
    header->addSpacing(4);
    header->addStretch(1);
    m_chip = new ChipButton(QStringLiteral("Run test"), true);
    m_chip->setObjectName(QStringLiteral("speedTest.chip"));
    // This platform has no haptic feedback, so the chip only acts.
    m_chip->setAction([this] {
        if (m_test.phase().kind == SpeedTest::Phase::Kind::running)
            m_test.cancel();
        else
            m_test.start();
    });
    header->addWidget(m_chip, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_content = new QWidget;
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(8);
    column->addWidget(m_content);

    m_failure = new MonitorNote({}, QStringLiteral("exclamationmark.triangle.fill"), Theme::orange());
    m_failure->setObjectName(QStringLiteral("speedTest.failure"));
    column->addWidget(m_failure);

    connect(&m_test, &SpeedTest::changed, this, &SpeedTestSection::refresh);
    refresh();
}

QString SpeedTestSection::rating(double responsiveness) {
    if (responsiveness < 200) return QStringLiteral("Low");
    if (responsiveness < 1000) return QStringLiteral("Medium");
    return QStringLiteral("High");
}

QString SpeedTestSection::footnote(const SpeedTestResult& result, const QDateTime& now) {
    QString text = Format::relative(result.date, now);
    if (result.idleLatency)
        text += QStringLiteral(" · ") +
                QString::number(static_cast<long long>(std::round(*result.idleLatency))) +
                QStringLiteral(" ms idle");
    return text + QStringLiteral(" · ") + result.server.value_or(QStringLiteral("the configured server"));
}

void SpeedTestSection::refresh() {
    const auto& phase = m_test.phase();
    const auto& history = m_test.history();
    const bool running = phase.kind == SpeedTest::Phase::Kind::running;
    m_chip->setTitle(running           ? QStringLiteral("Stop")
                     : history.empty() ? QStringLiteral("Run test")
                                       : QStringLiteral("Run again"));
    m_chip->setProminent(!running);
    // A missing measuring program is said before anyone presses the chip.
    const QString unavailable = running ? QString() : m_test.unavailable();
    m_chip->setEnabled(unavailable.isEmpty());

    const Mode mode = running ? Mode::running : history.empty() ? Mode::intro : Mode::result;
    const QUuid newest = history.empty() ? QUuid() : history.front().id;
    if (mode != m_mode ||
        (mode == Mode::result && (newest != m_shownResult || history.size() != m_shownCount)))
        rebuild(mode);
    if (mode == Mode::running) showLive();

    m_failure->setVisible(phase.kind == SpeedTest::Phase::Kind::failed || !unavailable.isEmpty());
    m_failure->setText(!unavailable.isEmpty() ? unavailable : phase.message);
}

void SpeedTestSection::rebuild(Mode mode) {
    m_mode = mode;
    auto* layout = static_cast<QVBoxLayout*>(m_content->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_download = m_upload = m_responsiveness = nullptr;
    m_progress = nullptr;
    m_shownResult = QUuid();
    m_shownCount = 0;

    if (mode == Mode::intro) {
        layout->addWidget(new MonitorNote(
            QStringLiteral("Measures download, upload and responsiveness with %1. Takes about "
                           "15 seconds.")
                .arg(m_test.serverName().isEmpty() ? QStringLiteral("the configured server")
                                                   : m_test.serverName())));
        return;
    }
    auto* row = new QWidget;
    auto* cells = new QHBoxLayout(row);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(8);
    m_download = new SpeedStatCell(QStringLiteral("Download"), QStringLiteral("arrow.down"), Theme::accent());
    m_upload = new SpeedStatCell(QStringLiteral("Upload"), QStringLiteral("arrow.up"),
                                 withOpacity(Theme::accent(), 0.45));
    m_responsiveness = new SpeedStatCell(QStringLiteral("Responsiveness"),
                                         QStringLiteral("arrow.left.arrow.right"), Theme::secondaryLabel());
    m_download->setObjectName(QStringLiteral("speedTest.download"));
    m_upload->setObjectName(QStringLiteral("speedTest.upload"));
    m_responsiveness->setObjectName(QStringLiteral("speedTest.responsiveness"));
    for (auto* cell : {m_download, m_upload, m_responsiveness}) cells->addWidget(cell, 1, Qt::AlignTop);
    layout->addWidget(row);

    if (mode == Mode::running) {
        layout->setSpacing(8);
        m_progress = new SpeedTestProgress;
        m_progress->setObjectName(QStringLiteral("speedTest.progress"));
        layout->addWidget(m_progress);
        return;
    }
    layout->setSpacing(6);
    const auto& history = m_test.history();
    const SpeedTestResult& r = history.front();
    m_shownResult = r.id;
    m_shownCount = history.size();
    m_download->setValue(NetworkQualityParser::format(r.download));
    m_upload->setValue(NetworkQualityParser::format(r.upload));
    if (r.responsiveness)
        m_responsiveness->setValue(
            rating(*r.responsiveness),
            QString::number(static_cast<long long>(std::round(*r.responsiveness))) + QStringLiteral(" RPM"));
    else
        m_responsiveness->setValue(kValueDash);
    auto* note = new TextLabel(footnote(r), Theme::font(10), TextStyle::tertiary);
    note->setObjectName(QStringLiteral("speedTest.footnote"));
    layout->addWidget(note);
    if (history.size() >= 2) {
        auto* chart = new SpeedHistoryChart(history);
        chart->setObjectName(QStringLiteral("speedTest.chart"));
        layout->addWidget(chart);
    }
}

void SpeedTestSection::showLive() {
    const auto& live = m_test.live();
    m_download->setValue(live ? NetworkQualityParser::format(live->download) : kValueDash);
    m_upload->setValue(live ? NetworkQualityParser::format(live->upload) : kValueDash);
    m_responsiveness->setValue(live && live->responsiveness ? rpm(*live->responsiveness) : kValueDash);
    m_progress->setStartedAt(m_test.startedAt());
    m_progress->update();
}

}  // namespace quillmar
