#pragma once

#include "platform/LoginItem.h"

// Launch at login through ServiceManagement's main-application service (macOS 13 and later).
class SMAppServiceLoginItem final : public LoginItem {
public:
    Status status() const override;
    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;
};
