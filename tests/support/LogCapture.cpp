#include "support/LogCapture.h"

#include <QtGlobal>

#include <mutex>

namespace quillmar::test {

namespace {

std::mutex s_lock;
QStringList s_messages;
QtMessageHandler s_previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    {
        std::lock_guard lock(s_lock);
        s_messages << message;
    }
    if (s_previous) s_previous(type, context, message);
}

}  // namespace

LogCapture::LogCapture() {
    std::lock_guard lock(s_lock);
    s_messages.clear();
    s_previous = qInstallMessageHandler(collect);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(s_previous);
    std::lock_guard lock(s_lock);
    s_previous = nullptr;
}

QStringList LogCapture::messages() const {
    std::lock_guard lock(s_lock);
    return s_messages;
}

bool LogCapture::saw(const QString& part) const {
    for (const QString& message : messages())
        if (message.contains(part)) return true;
    return false;
}

}  // namespace quillmar::test
