#pragma once

#include <QObject>

namespace quillmar::Platform {

/// Hears the login manager announce sleep and wake on the system bus. Nothing
/// is heard without a system bus or a login manager.
class SleepWatch : public QObject {
    Q_OBJECT
public:
    explicit SleepWatch(QObject* parent = nullptr);

Q_SIGNALS:
    void willSleep();
    void didWake();

private Q_SLOTS:
    void prepareForSleep(bool sleeping);
};

}  // namespace quillmar::Platform
