#pragma once

#include "platform/LoginItem.h"

#include <QString>

#include <optional>

// A login item whose answers the caller sets, for what only the operating system can produce. By
// default not registered, and every call succeeds.
class ScriptedLoginItem final : public LoginItem {
public:
    Status status() const override { return current; }
    std::optional<QString> registerItem() override { return answer(afterRegister); }
    std::optional<QString> unregisterItem() override { return answer(Status::notRegistered); }

    Status current = Status::notRegistered;
    Status afterRegister = Status::enabled;
    std::optional<QString> failure; // when set, every call fails with it and changes nothing
    int calls = 0;

private:
    std::optional<QString> answer(Status next)
    {
        ++calls;
        if (failure)
            return failure;
        current = next;
        return std::nullopt;
    }
};
