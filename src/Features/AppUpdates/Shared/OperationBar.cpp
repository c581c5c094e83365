#include "Features/AppUpdates/Shared/OperationBar.h"

#include "Core/Format.h"
#include "Design/Meter.h"
#include "Design/PressableButton.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/Shared/AppsUI.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmar {

using State = ToolOperations::Operation::State;

namespace {
/// An ended operation stays on show this long.
constexpr qint64 kRecentSeconds = 600;
}  // namespace

std::optional<quint64> OperationBarText::chosen(const std::vector<Operation>& operations,
                                                const QDateTime& now) {
    for (const Operation& op : operations)
        if (op.state == State::running) return op.id;
    if (operations.empty()) return std::nullopt;
    const Operation& last = operations.back();
    if (last.state == State::queued) return last.id;
    if (last.finishedAt && last.finishedAt->secsTo(now) < kRecentSeconds) return last.id;
    return std::nullopt;
}

int OperationBarText::waitingCount(const std::vector<Operation>& operations) {
    return int(std::count_if(operations.begin(), operations.end(),
                             [](const Operation& op) { return op.state == State::queued; }));
}

std::optional<QString> OperationBarText::waitingTitle(const std::vector<Operation>& operations,
                                                      const Operation& shown) {
    const int waiting = waitingCount(operations);
    if (waiting > (shown.state == State::queued ? 1 : 0))
        return QString::number(waiting) + QStringLiteral(" waiting");
    return std::nullopt;
}

QString OperationBarText::statusText(const Operation& op) {
    if (op.state == State::running && op.progress)
        return op.phase + QStringLiteral(" · ") + Format::percent(*op.progress);
    if (op.state == State::failed && op.summary) {
        const QStringList lines = op.summary->split(u'\n', Qt::SkipEmptyParts);
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (!it->trimmed().isEmpty()) return it->trimmed();
        return *op.summary;
    }
    return op.phase;
}

OperationBar::Source OperationBar::Source::of(ToolOperations& operations) {
    return {[&operations] { return operations.operations(); },
            [&operations](quint64 id) { operations.cancel(id); },
            [&operations](quint64 id) { operations.continueInTerminal(id); },
            [&operations] { operations.clearFinished(); }};
}

OperationBar::OperationBar(ToolOperations& operations, quint64 id, QWidget* parent)
    : OperationBar(Source::of(operations), id, parent) {
    connect(&operations, &ToolOperations::changed, this, &OperationBar::refresh);
}

OperationBar::OperationBar(Source source, quint64 id, QWidget* parent)
    : QWidget(parent), m_source(std::move(source)), m_id(id) {
    setObjectName(QStringLiteral("operationBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* line = new QHBoxLayout;
    line->setSpacing(12);

    auto* status = new QWidget;
    status->setFixedWidth(20);
    auto* statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    m_symbol = new SymbolView(QStringLiteral("clock"), 15, TextStyle::secondary);
    m_spinner = new Spinner(14);
    statusLayout->addWidget(m_symbol, 0, Qt::AlignCenter);
    statusLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    line->addWidget(status);

    auto* text = m_text = new QVBoxLayout;
    text->setSpacing(3);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    m_title = new TextLabel(QString(), Theme::rowTitle());
    m_title->setMaxLines(2);
    m_pill = new SourcePill(QString());
    titleLine->addWidget(m_title);
    titleLine->addWidget(m_pill);
    titleLine->addStretch(1);
    text->addLayout(titleLine);
    m_meter = new Meter(0, 2, 2, 4);
    m_meter->setMaximumWidth(240);
    text->addWidget(m_meter);
    m_status = new TextLabel(QString(), Theme::rowSubtitle(), TextStyle::secondary);
    m_status->setMaxLines(2);
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->addWidget(m_status);
    // The text and the buttons side by side, or the buttons on a line of their own where the
    // bar is too narrow for both (beside an inspector): buttons are never cut.
    m_body = new QBoxLayout(QBoxLayout::LeftToRight);
    m_body->setSpacing(8);
    m_body->addLayout(text, 1);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(12);
    m_body->addLayout(m_buttons);
    line->addLayout(m_body, 1);

    m_toggle = new QPushButton;
    m_toggle->setFlat(true);
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setFont(Theme::caption());
    followTint(m_toggle, Theme::accent(), [toggle = m_toggle](const QColor& accent) {
        toggle->setStyleSheet(
            QStringLiteral("QPushButton{border:none;background:transparent;color:%1}").arg(accent.name()));
    });
    connect(m_toggle, &QPushButton::clicked, this, [this] { setShowsOutput(!showsOutput()); });
    m_buttons->addWidget(m_toggle);

    m_terminal = glassButton(
        QStringLiteral("Continue in a terminal"), [this] { m_source.continueInTerminal(m_id); }, true);
    m_buttons->addWidget(m_terminal);

    m_cancel = glassButton(QStringLiteral("Cancel"), [this] { m_source.cancel(m_id); });
    m_buttons->addWidget(m_cancel);

    m_dismiss = new PressableButton(0.9, true, 10);
    m_dismiss->setSymbol(QStringLiteral("xmark"));
    m_dismiss->setLabelFont(Theme::font(10, QFont::Bold));
    m_dismiss->setFixedSize(20, 20);
    m_dismiss->setToolTip(QStringLiteral("Dismiss"));
    m_dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    m_dismiss->setAction([this] { m_source.clearFinished(); });
    m_buttons->addWidget(m_dismiss);
    column->addLayout(line);

    m_console = new LogConsole(QString(), 80, 200);
    column->addWidget(m_console);

    // The status symbol's colour is the theme's of the moment: worked out again after a switch.
    connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, &OperationBar::refresh);
    refresh();
}

bool OperationBar::showsOutput() const { return m_showsOutput.value_or(m_failed); }

void OperationBar::setShowsOutput(bool on) {
    m_showsOutput = on;
    refresh();
}

QString OperationBar::statusSymbol() const {
    return m_spinner->isVisibleTo(this) ? QString() : m_symbol->symbol();
}

void OperationBar::refresh() {
    const std::vector<ToolOperations::Operation> all = m_source.operations();
    const auto found = std::find_if(all.begin(), all.end(), [this](const auto& o) { return o.id == m_id; });
    if (found == all.end()) return;  // dismissed: whoever holds the bar removes it
    const ToolOperations::Operation* op = &*found;
    switch (op->state) {
        case State::queued:
            m_symbol->setSymbol(QStringLiteral("clock"));
            m_symbol->setTextStyle(TextStyle::secondary);
            break;
        case State::running: break;
        case State::succeeded:
            m_symbol->setSymbol(QStringLiteral("checkmark.circle.fill"));
            m_symbol->setColor(Theme::green());
            break;
        case State::failed:
            m_symbol->setSymbol(QStringLiteral("exclamationmark.triangle.fill"));
            m_symbol->setColor(Theme::orange());
            break;
        case State::cancelled:
            m_symbol->setSymbol(QStringLiteral("xmark.circle"));
            m_symbol->setTextStyle(TextStyle::secondary);
            break;
    }
    m_symbol->setVisible(op->state != State::running);
    m_spinner->setVisible(op->state == State::running);

    // A failure says so in the title, as the notice at its end did.
    m_title->setText(op->state == State::failed
                         ? (op->tool.isEmpty() ? QStringLiteral("Couldn't finish")
                                               : op->tool + QStringLiteral(" couldn't finish")) +
                               QStringLiteral(": ") + op->title
                         : op->title);
    const auto waiting = OperationBarText::waitingTitle(all, *op);
    m_pill->setVisible(waiting.has_value());
    if (waiting) m_pill->setTitle(*waiting);
    m_meter->setVisible(op->state == State::running && op->progress);
    if (op->progress) m_meter->setFraction(*op->progress);
    m_status->setText(OperationBarText::statusText(*op));

    m_failed = op->state == State::failed;
    // The label says what a press does to the output as it shows now.
    m_toggle->setText(showsOutput() ? QStringLiteral("Hide output") : QStringLiteral("Show output"));
    const bool ended = op->hasEnded();
    m_terminal->setVisible(ended && op->needsTerminal);
    m_terminal->setToolTip(op->tool + QStringLiteral(" needs your administrator password, which it can "
                                                     "only ask for in a terminal"));
    m_dismiss->setVisible(ended);
    m_cancel->setVisible(!ended);
    m_cancel->setEnabled(op->phase != u"Stopping…");

    // A failure unfolds its output by itself, smaller than output unfolded by hand; once the
    // user folds or unfolds it, their choice stands.
    m_console->setVisible(showsOutput());
    m_console->setHeightRange(80, m_showsOutput.value_or(false) ? 200 : 110);
    if (m_console->isVisibleTo(this)) m_console->setText(op->log);
    arrange();
}

void OperationBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void OperationBar::arrange() {
    // Room for the status symbol, a few words of text and every shown button in one line.
    constexpr int kSymbolAndWords = 20 + 12 + 160 + 8;
    int buttons = m_buttons->sizeHint().width();
    if (m_toggleBelowText) buttons += m_toggle->sizeHint().width() + m_buttons->spacing();
    const bool narrow = contentsRect().width() < kSymbolAndWords + buttons;
    const auto direction = narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (m_body->direction() != direction) m_body->setDirection(direction);
    m_buttons->setAlignment(narrow ? Qt::AlignLeft : Qt::Alignment());
    // Narrow, the output toggle reads as a link under the status line, so that the buttons
    // left fit on their line.
    if (narrow != m_toggleBelowText) {
        m_toggleBelowText = narrow;
        m_buttons->removeWidget(m_toggle);
        m_text->removeWidget(m_toggle);
        if (narrow)
            m_text->addWidget(m_toggle, 0, Qt::AlignLeft);
        else
            m_buttons->insertWidget(0, m_toggle);
    }
}

}  // namespace quillmar
