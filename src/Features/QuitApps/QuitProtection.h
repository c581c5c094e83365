#pragma once

#include <QObject>
#include <functional>

namespace quillmar {

/// Guards against an accidental quit (and close) shortcut in other applications.
/// This part holds the switches and the registration on the shared event tap.
class QuitProtection : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool quitEnabled = false;
    bool closeEnabled = false;

    /// Registers the "quitProtection" filter while quit or close guarding is on,
    /// otherwise removes it and cancels pending guards.
    void updateRegistration();
    bool isRegistered() const { return m_registered; }
    int registrationChanges() const { return m_registrationChanges; }

    std::function<void()> registerFilter;
    std::function<void()> unregisterFilter;

private:
    bool m_registered = false;
    int m_registrationChanges = 0;
};

}  // namespace quillmar
