#pragma once

#include <QString>
#include <QStringList>

namespace quillmar::test {

/// Collects what the code under test writes to the log while it lives (messages from any
/// thread), and passes them on as before; for checking that a bound that was hit is told.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList messages() const;
    /// Whether a message holding `part` was written.
    bool saw(const QString& part) const;
};

}  // namespace quillmar::test
