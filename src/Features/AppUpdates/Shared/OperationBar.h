#pragma once

#include "Features/AppUpdates/Shared/ToolOperations.h"

#include <QWidget>
#include <optional>

class QBoxLayout;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace quillmar {

class LogConsole;
class Meter;
class PressableButton;
class SourcePill;
class Spinner;
class SymbolView;
class TextLabel;

namespace OperationBarText {
using Operation = ToolOperations::Operation;
/// The operation a window shows: the running one; else the last one when it waits, or
/// when it ended less than ten minutes before `now`; none otherwise.
std::optional<quint64> chosen(const std::vector<Operation>& operations, const QDateTime& now);
/// The queued operations; the shown one counts when it is queued itself.
int waitingCount(const std::vector<Operation>& operations);
/// "2 waiting" when more wait than the shown one; none otherwise.
std::optional<QString> waitingTitle(const std::vector<Operation>& operations, const Operation& shown);
/// The step and the percentage while running, the last line of a failure, else the step.
QString statusText(const Operation& operation);
}  // namespace OperationBarText

/// One tool operation at the bottom of a window: its state, progress, how many
/// wait behind it, its output, and cancel, continue-in-terminal and dismiss.
class OperationBar : public QWidget {
    Q_OBJECT
public:
    /// Where the operations come from, and what the bar's buttons ask of it. The owner of a
    /// source that is not a `ToolOperations` calls `refresh()` when its operations change.
    struct Source {
        std::function<std::vector<ToolOperations::Operation>()> operations;
        std::function<void(quint64)> cancel;
        std::function<void(quint64)> continueInTerminal;
        std::function<void()> clearFinished;
        static Source of(ToolOperations& operations);
    };
    OperationBar(ToolOperations& operations, quint64 id, QWidget* parent = nullptr);
    OperationBar(Source source, quint64 id, QWidget* parent = nullptr);
    void refresh();
    quint64 operationID() const { return m_id; }
    /// Whether the output shows: as the user chose, else only for a failure.
    bool showsOutput() const;
    void setShowsOutput(bool on);

    // What a person sees, for tests.
    QString statusSymbol() const;  ///< the symbol's name; empty while the spinner turns
    TextLabel* titleLabel() const { return m_title; }
    TextLabel* statusLabel() const { return m_status; }
    SourcePill* waitingPill() const { return m_pill; }
    Meter* meter() const { return m_meter; }
    QPushButton* outputToggle() const { return m_toggle; }
    QPushButton* terminalButton() const { return m_terminal; }
    QPushButton* cancelButton() const { return m_cancel; }
    PressableButton* dismissButton() const { return m_dismiss; }
    LogConsole* console() const { return m_console; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    /// The buttons beside the text, or below it when the bar is narrow.
    void arrange();

    Source m_source;
    quint64 m_id;
    std::optional<bool> m_showsOutput;  ///< the user's choice; none until the toggle is pressed
    bool m_failed = false;
    SymbolView* m_symbol;
    Spinner* m_spinner;
    TextLabel* m_title;
    SourcePill* m_pill;
    Meter* m_meter;
    TextLabel* m_status;
    QPushButton* m_toggle;
    QPushButton* m_terminal;
    QPushButton* m_cancel;
    PressableButton* m_dismiss;
    LogConsole* m_console;
    QBoxLayout* m_body;
    QHBoxLayout* m_buttons;
    QVBoxLayout* m_text;
    bool m_toggleBelowText = false;
};

}  // namespace quillmar
