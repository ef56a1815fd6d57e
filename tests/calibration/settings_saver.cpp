// Saves settings generations first, first + 1, ... into folder until it is killed. Before each save it
// announces the generation on standard output, unbuffered, so the killer knows what may be on disk.
// With "once", it saves generation first alone and kills itself the moment save returns; with
// "durable", it saves it, waits until it is on the disk and exits.
//   settings_saver <folder> <first> [once|durable]
#include "SettingsGenerations.h"
#include "calibration/SettingsStore.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 3 && !(argc == 4 && (std::strcmp(argv[3], "once") == 0 || std::strcmp(argv[3], "durable") == 0)))
        return 2;
    SettingsStore store(QString::fromLocal8Bit(argv[1]));
    if (argc == 4 && std::strcmp(argv[3], "durable") == 0) {
        store.save(settingsGeneration(std::strtoll(argv[2], nullptr, 10)));
        store.waitForDisk();
        return store.saveFailure() ? 1 : 0;
    }
    if (argc == 4) {
        store.save(settingsGeneration(std::strtoll(argv[2], nullptr, 10)));
        std::raise(SIGKILL);
    }
    for (qint64 n = std::strtoll(argv[2], nullptr, 10);; ++n) {
        const PersistedSettings settings = settingsGeneration(n);
        char line[32];
        const int length = std::snprintf(line, sizeof line, "%lld\n", static_cast<long long>(n));
        if (write(STDOUT_FILENO, line, length) != length)
            return 3;
        store.save(settings);
    }
}
