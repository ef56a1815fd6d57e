#pragma once

#include "calibration/SettingsStore.h"

#include <QElapsedTimer>
#include <QList>

// The real store in the folder it is given, which also counts its saves and times the part of each
// that runs on the caller's thread. Made with Saves::skipped, a save is counted and does nothing else,
// to show what the file system adds to a step.
class CountingStore final : public SettingsStore {
public:
    enum class Saves { written, skipped };

    explicit CountingStore(const QString &folder, Saves kind = Saves::written)
        : SettingsStore(folder)
        , m_kind(kind)
    {
    }

    void save(const PersistedSettings &settings) override
    {
        ++saves;
        if (m_kind == Saves::skipped)
            return;
        QElapsedTimer timer;
        timer.start();
        SettingsStore::save(settings);
        saveMs.append(double(timer.nsecsElapsed()) / 1e6);
    }

    int saves = 0;
    QList<double> saveMs; // of each written save

private:
    Saves m_kind;
};
