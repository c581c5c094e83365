#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace quillmar {

/// Text snippets typed by abbreviation. This part holds the on/off switch that
/// installs and removes the keyboard listener.
class Snippets : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isEnabled() const { return m_enabled; }
    /// Does nothing when the state does not change. On: installs the listener
    /// under "snippets"; off: removes it and forgets what was typed.
    void setEnabled(bool on);

    /// Install and remove the keyboard listener on the shared event tap.
    std::function<void()> installListener;
    std::function<void()> removeListener;

    const QString& typedBuffer() const { return m_typed; }

private:
    bool m_enabled = false;
    QString m_typed;
};

}  // namespace quillmar
