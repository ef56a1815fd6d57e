#pragma once

#include "displays/SystemEvents.h"

#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class DDCControlling;

// The macOS sources of SystemEvents: Quartz's display reconfiguration callback, the workspace's
// did-wake notification, and, since DisplayServices announces no change of the panel, a read of the
// panel once a second, only while it is watched. Main thread only.
class MacSystemEvents final : public SystemEvents {
public:
    // builtIn: the panel's back-end, which the watch reads through.
    explicit MacSystemEvents(std::shared_ptr<DDCControlling> builtIn);
    ~MacSystemEvents() override;

    void watchBuiltIn(std::optional<quint32> displayID) override;

    static constexpr std::chrono::seconds readInterval{1};
    // DisplayServices keeps a float level: what it reads back of a write is that write within this.
    static constexpr double levelStep = 0.1;

    // For the callback and the observer, which call back in.
    void reconfigured(quint32 flags);
    void didWake();

private:
    void readPanel();

    std::shared_ptr<DDCControlling> m_builtIn;
    QTimer m_timer;
    std::optional<quint32> m_watched;
    std::optional<double> m_last;
    void *m_wakeObserver = nullptr; // the Objective-C observer, retained
};
