#pragma once

#include "displays/DDCControlling.h"
#include "displays/DisplaySource.h"
#include "platform/LoginItem.h"

#include <QFuture>

// What the probes run the real model and views over: back-ends that answer at once, four displays
// (the built-in panel and three monitors, two of one model) and a login item that does nothing.
class InstantBackend final : public DDCControlling {
public:
    QFuture<double> readBrightness(quint32) override { return QtFuture::makeReadyFuture(50.0); }
    QFuture<void> setBrightness(double, quint32) override { return QtFuture::makeReadyFuture(); }
};

class FourDisplays final : public DisplaySource {
public:
    QList<OnlineDisplay> onlineDisplays() const override
    {
        return {{1, 1552, 41240, 0, true}, {2, 7789, 9030, 1, false}, {3, 7789, 9030, 2, false},
            {4, 4268, 16535, 3, false}};
    }
    QList<ScreenInfo> screens() const override
    {
        return {
            {2, QStringLiteral("DELL U2720Q")}, {3, QStringLiteral("DELL U2720Q")}, {4, QStringLiteral("LG 27UL850")}};
    }
};

class NoLoginItem final : public LoginItem {
public:
    Status status() const override { return Status::notRegistered; }
    std::optional<QString> registerItem() override { return std::nullopt; }
    std::optional<QString> unregisterItem() override { return std::nullopt; }
};
