#pragma once

#include <QString>

namespace quillmar::Platform {

/// Whether the application starts when the user logs in.
class LoginItems {
public:
    enum class Status { enabled, notRegistered };

    virtual ~LoginItems() = default;
    virtual Status status() const = 0;
    /// Registers the application as a login item; false with `error` set when it could not.
    virtual bool registerApp(QString* error = nullptr) = 0;
    /// Removes the login item; false with `error` set when it could not.
    virtual bool unregisterApp(QString* error = nullptr) = 0;
};

}  // namespace quillmar::Platform
