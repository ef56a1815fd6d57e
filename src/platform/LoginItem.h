#pragma once

#include <QString>

#include <optional>

// The application's registration as a login item, kept by the operating system. Main thread only;
// every call is synchronous and quick (a file or a system service).
class LoginItem {
public:
    enum class Status { notRegistered, enabled, requiresApproval };

    virtual ~LoginItem() = default;

    virtual Status status() const = 0;
    // Each returns nothing on success, or the failure's description as the system words it.
    virtual std::optional<QString> registerItem() = 0;
    virtual std::optional<QString> unregisterItem() = 0;
    // What the user should know about the registration as it stands, such as that it starts a
    // program in a build folder; empty when there is nothing to say.
    virtual QString caution() const { return {}; }
};
