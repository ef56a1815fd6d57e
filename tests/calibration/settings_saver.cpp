// Saves settings generations first, first + 1, ... into folder until it is killed. Before each save it
// announces the generation on standard output, unbuffered, so the killer knows what may be on disk.
//   settings_saver <folder> <first>
#include "SettingsGenerations.h"
#include "calibration/SettingsStore.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    SettingsStore store(QString::fromLocal8Bit(argv[1]));
    for (qint64 n = std::strtoll(argv[2], nullptr, 10);; ++n) {
        const PersistedSettings settings = settingsGeneration(n);
        char line[32];
        const int length = std::snprintf(line, sizeof line, "%lld\n", static_cast<long long>(n));
        if (write(STDOUT_FILENO, line, length) != length)
            return 3;
        store.save(settings);
    }
}
