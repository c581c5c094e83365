#pragma once

#include "Platform/LoginItems/LoginItems.h"

namespace quillmar::Platform {

/// A flag; `failing` makes both calls fail as a refusing service would.
class SimLoginItems : public LoginItems {
public:
    Status status() const override { return enabled ? Status::enabled : Status::notRegistered; }
    bool registerApp(QString* error) override { return change(true, error); }
    bool unregisterApp(QString* error) override { return change(false, error); }

    bool enabled = false;
    bool failing = false;

private:
    bool change(bool on, QString* error) {
        if (failing) {
            if (error) *error = QStringLiteral("The login item service refused the change.");
            return false;
        }
        enabled = on;
        return true;
    }
};

}  // namespace quillmar::Platform
