#pragma once

#include "displays/DDCControlling.h"

#include <QHash>
#include <QPromise>

#include <optional>

// A back-end that answers at once from a script: each display's brightness, or the failure of its
// reads or writes.
class SampleBackend final : public DDCControlling {
public:
    struct Script {
        double brightness = 50;
        // Descriptions of the failures; optional<DDCError> trips GCC 12's maybe-uninitialized
        // warning in Release builds.
        std::optional<QString> readFailure;
        std::optional<QString> writeFailure;
    };

    void script(quint32 displayID, Script script) { m_scripts.insert(displayID, std::move(script)); }

    QFuture<double> readBrightness(quint32 displayID) override
    {
        const Script script = m_scripts.value(displayID);
        QPromise<double> promise;
        promise.start();
        if (script.readFailure)
            promise.setException(DDCError::commandFailed(*script.readFailure));
        else
            promise.addResult(script.brightness);
        promise.finish();
        return promise.future();
    }

    QFuture<void> setBrightness(double value, quint32 displayID) override
    {
        Script &script = m_scripts[displayID];
        QPromise<void> promise;
        promise.start();
        if (script.writeFailure)
            promise.setException(DDCError::commandFailed(*script.writeFailure));
        else
            script.brightness = value;
        promise.finish();
        return promise.future();
    }

private:
    QHash<quint32, Script> m_scripts;
};
