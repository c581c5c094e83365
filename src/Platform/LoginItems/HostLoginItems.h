#pragma once

#include "Platform/LoginItems/LoginItems.h"

namespace quillmar::Platform {

/// An autostart entry in the user's XDG autostart folder.
class HostLoginItems : public LoginItems {
public:
    /// `entryPath` empty: ~/.config/autostart/quillmar.desktop (XDG_CONFIG_HOME honoured).
    explicit HostLoginItems(QString entryPath = {}, QString executable = {});

    Status status() const override;
    bool registerApp(QString* error) override;
    bool unregisterApp(QString* error) override;

    const QString& entryPath() const { return m_path; }

    /// The Exec value that runs `executable` with no arguments, escaped by the
    /// desktop-entry rules so that GLib's loader, too, starts it; empty for a
    /// path no entry can hold.
    static QString execValue(const QString& executable);

private:
    QString m_path;
    QString m_executable;
};

}  // namespace quillmar::Platform
