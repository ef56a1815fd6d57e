#pragma once

#include "calibration/Models.h"

// The settings the crash test's saver writes as generation n. Generations differ in size, so a file
// cut short or mixed from two of them can never decode as a whole one.
inline PersistedSettings settingsGeneration(qint64 n)
{
    PersistedSettings settings;
    settings.syncEnabled = n % 2 == 0;
    settings.lastSourceID = QStringLiteral("generation-%1").arg(n);
    const int displays = 1 + int(n % 4);
    for (int d = 0; d < displays; ++d) {
        const QString id = QStringLiteral("%1-9030-16843009-%2").arg(n).arg(d);
        CalibrationProfile calibration;
        for (int p = 0; p < 2 + int((n + d) % 7); ++p)
            calibration.points.append({p * 12.5, 20.0 + p * 41.25 + double(n % 97)});
        settings.profiles.insert(
            id, DisplayProfile{id, QStringLiteral("Écran %1 \"n°%2\"").arg(d).arg(n), calibration, double(n % 101)});
    }
    return settings;
}

// The generation a settings value belongs to, from its last source; -1 when it is none.
inline qint64 generationOf(const PersistedSettings &settings)
{
    const QString prefix = QStringLiteral("generation-");
    if (!settings.lastSourceID || !settings.lastSourceID->startsWith(prefix))
        return -1;
    bool ok = false;
    const qint64 n = settings.lastSourceID->mid(prefix.size()).toLongLong(&ok);
    return ok ? n : -1;
}
