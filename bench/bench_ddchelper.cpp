// External monitors through lumivale-ddc (libddcutil, each monitor kept open, a thread per bus) against
// the same through the ddcutil command, both talking to emulated monitors that answer at once
// (tests/ddcemu): three monitors on three buses, sync on, through the composed platform and AppModel.
// The helper runs in a mount namespace of its own (tests/ddcemu/with-i2c-class), which needs root.
#include "calibration/SettingsStore.h"
#include "model/AppModel.h"
#include "platform/linux/DdcHelperController.h"
#include "platform/linux/DdcutilController.h"
#include "platform/linux/LinuxPlatform.h"

#include "BenchMonitors.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFuture>
#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {

bool g_failed = false;

// card0-DP-1 on bus 5, card0-DP-2 on bus 6, card0-HDMI-A-1 on bus 3 (through its ddc link): the rig's
// three monitors.
constexpr quint32 dp1 = 0x00'0A'01;
constexpr std::array<int, 3> buses{5, 6, 3};

void pause(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
}

void fail(benchmark::State &state, const char *why)
{
    g_failed = true;
    state.SkipWithError(why);
}

// Until the helper has found the displays the command takes the calls: the figures of the helper are
// taken once it is ready.
bool helperReady(const PlatformServices &services)
{
    const auto *helper = dynamic_cast<const DdcHelperController *>(services.ddc.get());
    if (!helper || !waitFor([&] { return helper->helperReady(); }))
        return false;
    pause(1'000); // its first reads end
    return true;
}

bool allAvailable(const AppModel &model)
{
    return model.displays().size() == 3
        && std::all_of(model.displays().cbegin(), model.displays().cend(),
            [](const ConnectedDisplay &d) { return d.capability.kind() == DDCCapability::Kind::available; });
}

// When the Set VCP of value reached bus (the first such after since), or nothing.
std::optional<qint64> arrival(const DdcEmulator &emulator, int bus, int value, qint64 since)
{
    for (const DdcEmulator::SetVcp &set : emulator.setVcps()) {
        if (set.bus == bus && set.value == value && set.nanoseconds >= since)
            return set.nanoseconds;
    }
    return std::nullopt;
}

// One read and one write through the helper, the display kept open: what a call costs.
void helperCalls(benchmark::State &state)
{
    BenchMonitors rig;
    DdcHelperController controller(DdcHelperController::Command{QStringLiteral(LUMIVALE_DDCEMU_WITH_I2C_CLASS),
                                       {QStringLiteral(LUMIVALE_DDC_HELPER)}},
        std::make_shared<DdcutilController>(DdcEmulator::ddcutil(), rig.sysfs.drmRoot()), rig.sysfs.drmRoot());
    controller.readBrightness(dp1).waitForFinished(); // the start, through the command
    if (!waitFor([&] { return controller.helperReady(); }))
        return fail(state, "the helper did not become ready");
    double readMs = 0;
    double writeMs = 0;
    int value = 30;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QFuture<double> read = controller.readBrightness(dp1);
        read.waitForFinished();
        readMs += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        QFuture<void> write = controller.setBrightness(value, dp1);
        write.waitForFinished();
        writeMs += double(timer.nsecsElapsed()) / 1e6;
        value = 100 - value;
    }
    if (controller.usesFallback() || controller.helperStarts() != 1)
        return fail(state, "the helper did not run");
    state.counters["getMs"] = readMs / double(state.iterations());
    state.counters["setVerifiedMs"] = writeMs / double(state.iterations());
}
BENCHMARK(helperCalls)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

// A drag on one of the three monitors: from the last change to the Set VCP arriving at each of the
// other two, and at the dragged one, sorted from first to last.
void restToSetVcp(benchmark::State &state)
{
    const bool helper = state.range(0) != 0;
    BenchMonitors rig;
    const PlatformServices services = makeLinuxPlatformServices(rig.platformSetup(helper));
    AppModel model(services.store, services.ddc, services.builtIn, services.displaySource);
    if (!waitFor([&] { return allAvailable(model); }))
        return fail(state, "the three monitors did not become available");
    if (helper && !helperReady(services))
        return fail(state, "the helper did not become ready");
    const QString source = model.displays()[0].id;

    std::array<double, 3> arrivals{};
    int value = 20;
    for (auto _ : state) {
        const int before = int(rig.emulator.setVcps().size());
        qint64 rest = 0;
        for (int step = 0; step < 10; ++step) {
            rest = DdcEmulator::now();
            model.updateBrightness(value + step, source);
        }
        if (!waitFor([&] { return rig.emulator.setVcps().size() >= before + 3; }))
            return fail(state, "a Set VCP did not arrive");
        const QList<DdcEmulator::SetVcp> sets = rig.emulator.setVcps().mid(before);
        for (int i = 0; i < 3; ++i)
            arrivals[size_t(i)] += double(sets[i].nanoseconds - rest) / 1e6;
        value = value == 20 ? 60 : 20;
        pause(500); // the verifying reads end
    }
    const double iterations = double(state.iterations());
    state.counters["firstMs"] = arrivals[0] / iterations;
    state.counters["secondMs"] = arrivals[1] / iterations;
    state.counters["thirdMs"] = arrivals[2] / iterations;
}
BENCHMARK(restToSetVcp)->ArgName("helper")->Arg(1)->Arg(0)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same drag with the monitor on bus 5 gone dead after start-up (no device answers on its bus): from
// the last change to the Set VCP at each of the two healthy ones, by bus.
void restToSetVcpOneDead(benchmark::State &state)
{
    const bool helper = state.range(0) != 0;
    BenchMonitors rig;
    const PlatformServices services = makeLinuxPlatformServices(rig.platformSetup(helper));
    AppModel model(services.store, services.ddc, services.builtIn, services.displaySource);
    if (!waitFor([&] { return allAvailable(model); }))
        return fail(state, "the three monitors did not become available");
    if (helper && !helperReady(services))
        return fail(state, "the helper did not become ready");
    rig.emulator.set(5, QStringLiteral("nomonitor"), 1);
    // The monitor on bus 6 (card0-DP-2) is dragged: a display that failed moves no other.
    const auto dragged = std::find_if(model.displays().cbegin(), model.displays().cend(),
        [](const ConnectedDisplay &d) { return d.id.endsWith(QStringLiteral("-2562")); });
    if (dragged == model.displays().cend())
        return fail(state, "no display on card0-DP-2");
    const QString source = dragged->id;

    std::array<double, 2> arrivals{};
    int value = 20;
    for (auto _ : state) {
        qint64 rest = 0;
        for (int step = 0; step < 10; ++step) {
            rest = DdcEmulator::now();
            model.updateBrightness(value + step, source);
        }
        std::array<qint64, 2> at{};
        if (!waitFor([&] {
                for (size_t i = 0; i < 2; ++i) {
                    at[i] = 0;
                    for (const DdcEmulator::SetVcp &set : rig.emulator.setVcps()) {
                        if (set.bus == buses[i + 1] && set.nanoseconds >= rest) {
                            at[i] = set.nanoseconds;
                            break;
                        }
                    }
                    if (!at[i])
                        return false;
                }
                return true;
            }))
            return fail(state, "a Set VCP did not arrive");
        for (size_t i = 0; i < 2; ++i)
            arrivals[i] += double(at[i] - rest) / 1e6;
        value = value == 20 ? 60 : 20;
        pause(2'000); // the dead monitor's tries end
    }
    const double iterations = double(state.iterations());
    state.counters["bus6Ms"] = arrivals[0] / iterations;
    state.counters["bus3Ms"] = arrivals[1] / iterations;
}
BENCHMARK(restToSetVcpOneDead)
    ->ArgName("helper")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Ten key presses 200 ms apart on one monitor, each a step of 5: from the last press to the last
// value arriving at every monitor (the latest of the three). With no calibration stored, every
// monitor follows with the same percentage, which is the value sent (their maximum is 100).
void pressesToFinalValue(benchmark::State &state)
{
    const bool helper = state.range(0) != 0;
    BenchMonitors rig;
    const PlatformServices services = makeLinuxPlatformServices(rig.platformSetup(helper));
    AppModel model(services.store, services.ddc, services.builtIn, services.displaySource);
    if (!waitFor([&] { return allAvailable(model); }))
        return fail(state, "the three monitors did not become available");
    if (helper && !helperReady(services))
        return fail(state, "the helper did not become ready");
    const QString source = model.displays()[0].id;

    double lastMs = 0;
    bool up = true;
    for (auto _ : state) {
        const double start = model.displays()[0].brightness;
        qint64 lastPress = 0;
        double target = start;
        for (int press = 0; press < 10; ++press) {
            target = start + (up ? 5.0 : -5.0) * (press + 1);
            lastPress = DdcEmulator::now();
            model.updateBrightness(target, source);
            if (press < 9)
                pause(200);
        }
        if (std::any_of(model.displays().cbegin(), model.displays().cend(),
                [&](const ConnectedDisplay &d) { return d.brightness != target; }))
            return fail(state, "the monitors do not follow with the same percentage");
        const int value = int(std::lround(target));
        qint64 latest = 0;
        const bool arrived = waitFor([&] {
            latest = 0;
            for (const int bus : buses) {
                const std::optional<qint64> at = arrival(rig.emulator, bus, value, lastPress);
                if (!at)
                    return false;
                latest = std::max(latest, *at);
            }
            return true;
        });
        if (!arrived)
            return fail(state, "the final values did not arrive");
        lastMs += double(latest - lastPress) / 1e6;
        up = !up;
        pause(1'000);
    }
    state.counters["lastArrivalMs"] = lastMs / double(state.iterations());
}
BENCHMARK(pressesToFinalValue)
    ->ArgName("helper")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Sixteen monitors on sixteen buses (card0-DP-1 to -16 on buses 10 to 25): from the start of the
// platform and model to the last monitor read for the first time.
void sixteenMonitorsFirstRead(benchmark::State &state)
{
    const bool helper = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchMonitors rig;
        for (int i = 0; i < 16; ++i) {
            const QByteArray edid = BenchMonitors::monitorWithSerial(10 + i);
            const QString name = QStringLiteral("card1-DP-%1").arg(i + 1);
            if (i == 0)
                rig.sysfs.addCard(1, QStringLiteral("0000:01:00.0"));
            rig.sysfs.addI2cChild(rig.sysfs.addConnector(1, name, "connected", "enabled", edid), 10 + i);
            rig.emulator.addMonitor(10 + i, edid, 50, 100);
        }
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const PlatformServices services = makeLinuxPlatformServices(rig.platformSetup(helper));
        AppModel model(services.store, services.ddc, services.builtIn, services.displaySource);
        const auto *channel = dynamic_cast<const DdcHelperController *>(services.ddc.get());
        std::optional<qint64> readyAt;
        if (!waitFor([&] {
                if (channel && !readyAt && channel->helperReady())
                    readyAt = timer.nsecsElapsed();
                return model.displays().size() == 19
                    && std::all_of(model.displays().cbegin(), model.displays().cend(), [](const ConnectedDisplay &d) {
                           return d.capability.kind() == DDCCapability::Kind::available;
                       });
            }))
            return fail(state, "the nineteen monitors did not become available");
        state.counters["lastFirstReadMs"] = double(timer.nsecsElapsed()) / 1e6;
        // How long the helper takes to find the sixteen monitors and answer instead of the command.
        if (channel) {
            if (!waitFor([&] { return channel->helperReady(); }))
                return fail(state, "the helper did not become ready");
            state.counters["helperReadyMs"] = double(readyAt.value_or(timer.nsecsElapsed())) / 1e6;
        }
    }
}
BENCHMARK(sixteenMonitorsFirstRead)
    ->ArgName("helper")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!DdcEmulator::ddcutil() || geteuid() != 0) {
        fprintf(stderr, "bench_ddchelper: needs /usr/bin/ddcutil and root (a mount namespace), no helper figures\n");
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failed ? 1 : 0;
}
