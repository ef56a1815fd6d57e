// One slider step at a time (AppModel::updateBrightness with its save, sync on, four displays), each
// timed alone, with the settings in the given folder: prints the median, the 99th percentile and the
// longest step. Run it beside a writer to the same disk to see whether the steps follow the disk.
//   step_probe <settings folder> [steps]
#include "InstantDisplays.h"
#include "calibration/SettingsStore.h"
#include "model/AppModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    const int steps = argc > 2 ? QByteArray(argv[2]).toInt() : 2000;
    auto backend = instantBackend();
    AppModel model(std::make_shared<SettingsStore>(QString::fromLocal8Bit(argv[1])), backend, backend, fourDisplays());
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10'000
        && !std::all_of(model.displays().cbegin(), model.displays().cend(),
            [](const ConnectedDisplay &d) { return d.capability.kind() == DDCCapability::Kind::available; }))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    const QString source = model.displays().at(1).id;
    QList<double> times;
    times.reserve(steps);
    double value = 20;
    for (int i = 0; i < steps; ++i) {
        QElapsedTimer step;
        step.start();
        model.updateBrightness(value, source);
        times.append(double(step.nsecsElapsed()) / 1e3);
        value = value >= 80 ? 20 : value + 0.5;
        // As between two events of a drag: queued results arrive, replaced timers go.
        QCoreApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    const auto at
        = [&](double q) { return times.at(std::min<qsizetype>(times.size() - 1, qsizetype(q * times.size()))); };
    std::printf("%d steps: median %.0f us, p99 %.0f us, longest %.0f us\n", steps, at(0.5), at(0.99), times.last());
}
