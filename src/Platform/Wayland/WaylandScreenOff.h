#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QProcess;

namespace quillmar::Platform {

/// Turns a Wayland desktop's outputs off through the screen-off helper beside the application
/// (quillmar-screenoff), which holds its own connection to the compositor: it powers them on
/// again at the person's return, or as soon as this process is gone, however it ended (a crash
/// or a kill too), since our end of its input closes with us. The compositor would otherwise
/// leave them dark.
class WaylandScreenOff : public QObject {
public:
    using Done = std::function<void(const QString& refusal)>;

    /// `program`: the helper to run (the one beside the application by default).
    explicit WaylandScreenOff(QString program = {});
    /// Asks the helper for the outputs back and gives it a moment to get them on.
    ~WaylandScreenOff() override;

    /// Powers every output off once the seat is quiet, and on again at the next input. `done`
    /// hears an empty refusal once they are off, or why not.
    void sleep(Done done);
    /// Whether the outputs are off by our doing now.
    bool asleep() const { return m_asleep; }

private:
    void onOutput();
    void onFinished();
    void finish(const QString& refusal);

    QString m_program;
    std::unique_ptr<QProcess> m_helper;
    QByteArray m_output;
    bool m_asleep = false;
    Done m_done;
};

}  // namespace quillmar::Platform
