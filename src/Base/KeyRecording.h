#pragma once

#include <functional>

namespace quillmar {

/// The protocol every key recorder follows: while any recorder records, the
/// global hot keys are suspended and unregistered, so typing a bound
/// combination records it instead of running its action. The application
/// shell installs the hooks (suspend and unregister; unsuspend and register
/// again). Recordings nest: the hooks run on the first begin and the last end.
namespace KeyRecording {

void setHooks(std::function<void()> onBegin, std::function<void()> onEnd);
void begin();
/// Ends one recording; an end without a matching begin does nothing.
void end();
bool isRecording();

/// One recording held for as long as the object lives, or until finish().
class Session {
public:
    Session() { begin(); }
    ~Session() { finish(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    void finish() {
        if (m_active) end();
        m_active = false;
    }

private:
    bool m_active = true;
};

}  // namespace KeyRecording
}  // namespace quillmar
