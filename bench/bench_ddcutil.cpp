// The ddcutil back-end through the real /usr/bin/ddcutil, talking to emulated monitors that answer at
// once (tests/ddcemu), so that each figure is ddcutil's own cost: its start, its bus checks and the
// waits it keeps between DDC/CI messages. A real monitor adds its own answer time on top.
#include "calibration/SettingsStore.h"
#include "model/AppModel.h"
#include "platform/linux/DdcutilController.h"
#include "platform/linux/LinuxPlatform.h"

#include "DdcEmulator.h"
#include "SysfsFixture.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QThread>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>

namespace {

bool g_failed = false;

// card0-DP-1 on bus 5, card0-DP-2 on bus 6, card0-HDMI-A-1 on bus 3 (through its ddc link).
constexpr quint32 dp1 = 0x00'0A'01;
constexpr quint32 hdmi1 = 0x00'0B'01;

struct Rig {
    Rig()
    {
        sysfs.addCard(0, QStringLiteral("0000:00:02.0"));
        const QByteArray monitor = edidFixture(QStringLiteral("monitor-with-extension"));
        const QByteArray tv = edidFixture(QStringLiteral("name-in-last-descriptor"));
        sysfs.addI2cChild(sysfs.addConnector(0, QStringLiteral("card0-DP-1"), "connected", "enabled", monitor), 5);
        // The same model on another port: a serial of its own keeps the two apart.
        QByteArray second = monitor;
        second[12] = 2;
        char sum = 0;
        for (int i = 0; i < 127; ++i)
            sum = char(sum + second[i]);
        second[127] = char(-sum); // ddcutil checks the base block's checksum
        sysfs.addI2cChild(sysfs.addConnector(0, QStringLiteral("card0-DP-2"), "connected", "enabled", second), 6);
        sysfs.addDdcLink(sysfs.addConnector(0, QStringLiteral("card0-HDMI-A-1"), "connected", "enabled", tv), 3);
        emulator.addMonitor(5, monitor, 50, 100);
        emulator.addMonitor(6, second, 50, 100);
        emulator.addMonitor(3, tv, 50, 100);
    }

    SysfsFixture sysfs;
    DdcEmulator emulator;
};

bool waitFor(const std::function<bool()> &condition)
{
    const QDeadlineTimer deadline(60'000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    return true;
}

void fail(benchmark::State &state, const char *why)
{
    g_failed = true;
    state.SkipWithError(why);
}

// One getvcp: what a read costs.
void ddcutilRead(benchmark::State &state)
{
    Rig rig;
    DdcutilController controller(DdcEmulator::ddcutil(), rig.sysfs.drmRoot());
    for (auto _ : state) {
        QFuture<double> read = controller.readBrightness(dp1);
        read.waitForFinished();
        if (read.result() != 50.0)
            return fail(state, "the read gave another value");
    }
}
BENCHMARK(ddcutilRead)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// One setvcp, which ddcutil verifies with a getvcp of its own; the maximum comes from an earlier read.
void ddcutilWrite(benchmark::State &state)
{
    Rig rig;
    DdcutilController controller(DdcEmulator::ddcutil(), rig.sysfs.drmRoot());
    controller.readBrightness(dp1).waitForFinished();
    int value = 30;
    for (auto _ : state) {
        QFuture<void> write = controller.setBrightness(value, dp1);
        write.waitForFinished();
        value = 100 - value;
    }
    if (rig.emulator.setVcps().size() != int(state.iterations()))
        fail(state, "not every write reached the monitor");
}
BENCHMARK(ddcutilWrite)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// A read of a monitor that stops answering in one way or another (the emulator's setting named by the
// argument's index): what each call costs it before it gives up with the communication failure, bounded
// by the back-end's --maxtries (and its own runs on 2.x).
const std::array<const char *, 5> deadFaults{"noanswer", "nak", "badchecksum", "nullreply", "wrongfeature"};

void deadMonitorRead(benchmark::State &state)
{
    Rig rig;
    const char *fault = deadFaults[size_t(state.range(0))];
    state.SetLabel(fault);
    rig.emulator.set(5, QString::fromLatin1(fault), 1'000'000);
    DdcutilController controller(DdcEmulator::ddcutil(), rig.sysfs.drmRoot());
    controller.readBrightness(hdmi1).waitForFinished(); // the healthy TV: ddcutil's version is asked once
    for (auto _ : state) {
        try {
            controller.readBrightness(dp1).waitForFinished();
            return fail(state, "a monitor that does not answer gave a value");
        } catch (const BackendError &) {
        }
    }
}
BENCHMARK(deadMonitorRead)
    ->DenseRange(0, int(deadFaults.size()) - 1)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A drag on one of three monitors with sync on, through the composed platform and AppModel: from the
// last change to the Set VCP arriving at each monitor. One ddcutil serves them all, one after another.
void restToSetVcp(benchmark::State &state)
{
    Rig rig;
    const QTemporaryDir settings;
    LinuxPlatformSetup setup;
    setup.settingsFolder = settings.path();
    setup.drmRoot = rig.sysfs.drmRoot();
    setup.backlightRoot = rig.sysfs.backlightRoot();
    setup.ddcutilLocations = {*DdcEmulator::ddcutil()};
    setup.ddcHelperLocations = QStringList{}; // the command alone
    const PlatformServices services = makeLinuxPlatformServices(setup);
    AppModel model(services.store, services.ddc, services.builtIn, services.displaySource);
    if (model.displays().size() != 3 || !waitFor([&] {
            return std::all_of(model.displays().cbegin(), model.displays().cend(),
                [](const ConnectedDisplay &d) { return d.capability.kind() == DDCCapability::Kind::available; });
        }))
        return fail(state, "the three monitors did not become available");
    const QString source = model.displays()[0].id;

    std::array<double, 3> arrivals{};
    int value = 20;
    for (auto _ : state) {
        const int before = rig.emulator.setVcps().size();
        qint64 rest = 0;
        for (int step = 0; step < 10; ++step) {
            rest = DdcEmulator::now();
            model.updateBrightness(value + step, source);
        }
        if (!waitFor([&] { return rig.emulator.setVcps().size() >= before + 3; }))
            return fail(state, "a Set VCP did not arrive");
        const QList<DdcEmulator::SetVcp> sets = rig.emulator.setVcps().mid(before);
        for (int i = 0; i < 3; ++i)
            arrivals[i] += double(sets[i].nanoseconds - rest) / 1e6;
        value = value == 20 ? 60 : 20;
    }
    const double iterations = double(state.iterations());
    state.counters["firstMs"] = arrivals[0] / iterations;
    state.counters["secondMs"] = arrivals[1] / iterations;
    state.counters["thirdMs"] = arrivals[2] / iterations;
}
BENCHMARK(restToSetVcp)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!DdcEmulator::ddcutil()) {
        fprintf(stderr, "bench_ddcutil: /usr/bin/ddcutil is not installed, no ddcutil figures\n");
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failed ? 1 : 0;
}
