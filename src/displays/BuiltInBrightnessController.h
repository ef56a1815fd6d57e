#pragma once

#include "displays/DDCControlling.h"
#include "displays/SerialExecutor.h"

#include <QString>

// The back-end of the built-in panel: the platform's private DisplayServices library, loaded once and
// called through DisplayServicesGetBrightness and DisplayServicesSetBrightness (levels 0.0 to 1.0).
// One call at a time. Fails with unavailable when the library or a function is missing, and with
// unsupported when a call fails, in texts of its own: the panel needs no m1ddc.
class BuiltInBrightnessController final : public DDCControlling {
public:
    static DDCError notLoaded(); // unavailable
    static DDCError unreadable(); // unsupported: a failed read, or a level outside 0 to 1
    static DDCError refused(); // unsupported: a write the panel did not take

    // Loads "/System/Library/PrivateFrameworks/DisplayServices.framework/DisplayServices".
    BuiltInBrightnessController();
    // Loads the library at libraryPath instead.
    explicit BuiltInBrightnessController(const QString &libraryPath);
    ~BuiltInBrightnessController() override;

    QFuture<double> readBrightness(quint32 displayID) override;
    QFuture<void> setBrightness(double value, quint32 displayID) override;

private:
    // From dlopen, or null when loading failed. Never closed: the library stays for the process's life.
    void *const m_handle;
    // Last, so that it is destroyed first: its destructor waits for queued calls.
    SerialExecutor m_executor;
};
