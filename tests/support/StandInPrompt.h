#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace quillmar::test {

/// A stand-in of the administrator prompt (pkexec) first on the search path, for as long
/// as it lives; it answers as `Answer` says and keeps the command it was asked to run.
class StandInPrompt {
public:
    enum class Answer {
        run,        ///< runs the command, as a given password would
        succeed,    ///< exits 0 without running anything
        dismiss,    ///< exits 126, as when the dialog is dismissed
        refuse,     ///< exits 127 saying it was not authorised
        noAgent,    ///< exits 127 saying no authentication agent runs
        cannotRun,  ///< exits 127 saying the program can't be run
        fail,       ///< exits 1 saying "kill: Operation not permitted"
        absent,     ///< no prompt on the search path at all
    };

    explicit StandInPrompt(Answer answer = Answer::run);
    ~StandInPrompt();
    StandInPrompt(const StandInPrompt&) = delete;
    StandInPrompt& operator=(const StandInPrompt&) = delete;

    void answer(Answer answer);
    /// The command of the last run (program and arguments), one item each; empty before one.
    QStringList asked() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_path;
};

}  // namespace quillmar::test
