// The ddcutil back-end through the real /usr/bin/ddcutil, talking to emulated monitors that answer at
// once (tests/ddcemu), so that each figure is ddcutil's own cost: its start, its bus checks and the
// waits it keeps between DDC/CI messages. A real monitor adds its own answer time on top.
// ddcutilStartToSetVcp is the floor of this path: what one ddcutil takes to put a Set VCP on the wire.
#include "calibration/SettingsStore.h"
#include "displays/ToolProcess.h"
#include "model/AppModel.h"
#include "model/OutsideChangeFollower.h"
#include "platform/linux/DdcutilController.h"
#include "platform/linux/LinuxPlatform.h"

#include "BenchMonitors.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFuture>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

bool g_failed = false;

// card0-DP-1 on bus 5, card0-DP-2 on bus 6, card0-HDMI-A-1 on bus 3 (through its ddc link).
constexpr quint32 dp1 = 0x00'0A'01;
constexpr quint32 hdmi1 = 0x00'0B'01;
const QList<int> threeBuses{5, 6, 3};

// The composed Linux platform with its model, over a rig.
struct App {
    // Through the command alone (bench_ddchelper has the helper).
    explicit App(const BenchMonitors &rig)
        : services(makeLinuxPlatformServices(rig.platformSetup()))
        , model(std::make_unique<AppModel>(services.store, services.ddc, services.builtIn, services.displaySource))
    {
    }

    bool allAvailable() const
    {
        return std::all_of(model->displays().cbegin(), model->displays().cend(),
            [](const ConnectedDisplay &d) { return d.capability.kind() == DDCCapability::Kind::available; });
    }

    PlatformServices services;
    std::unique_ptr<AppModel> model;
};

// When the first Set VCP of value reached bus after the first `from` of the log, or 0.
qint64 arrival(const BenchMonitors &rig, qsizetype from, int bus, int value)
{
    const QList<DdcEmulator::SetVcp> sets = rig.emulator.setVcps();
    for (qsizetype i = from; i < sets.size(); ++i) {
        if (sets[i].bus == bus && sets[i].value == value)
            return sets[i].nanoseconds;
    }
    return 0;
}

// Runs the event loop for the given time.
void spin(std::chrono::milliseconds time)
{
    const QDeadlineTimer deadline(time, Qt::PreciseTimer);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(std::max<qint64>(deadline.remainingTime(), 0)));
        QThread::usleep(200);
    }
}

void fail(benchmark::State &state, const char *why)
{
    g_failed = true;
    state.SkipWithError(why);
}

// One getvcp: what a read costs.
void ddcutilRead(benchmark::State &state)
{
    BenchMonitors rig;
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
    BenchMonitors rig;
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
    BenchMonitors rig;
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
// last change to the Set VCP arriving at each monitor. Each bus has its own queue.
void restToSetVcp(benchmark::State &state)
{
    BenchMonitors rig;
    App app(rig);
    if (app.model->displays().size() != 3 || !waitFor([&] { return app.allAvailable(); }))
        return fail(state, "the three monitors did not become available");
    const QString source = app.model->displays()[0].id;

    std::array<double, 3> arrivals{};
    int value = 20;
    for (auto _ : state) {
        const qsizetype before = rig.emulator.setVcps().size();
        qint64 rest = 0;
        for (int step = 0; step < 10; ++step) {
            rest = DdcEmulator::now();
            app.model->updateBrightness(value + step, source);
        }
        if (!waitFor([&] {
                return std::all_of(threeBuses.cbegin(), threeBuses.cend(),
                    [&](int bus) { return arrival(rig, before, bus, value + 9) != 0; });
            }))
            return fail(state, "a Set VCP did not arrive");
        for (int i = 0; i < 3; ++i)
            arrivals[i] += double(arrival(rig, before, threeBuses[i], value + 9) - rest) / 1e6;
        value = value == 20 ? 60 : 20;
    }
    const double iterations = double(state.iterations());
    state.counters["bus5Ms"] = arrivals[0] / iterations;
    state.counters["bus6Ms"] = arrivals[1] / iterations;
    state.counters["bus3Ms"] = arrivals[2] / iterations;
}
BENCHMARK(restToSetVcp)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same with one monitor that stops answering after start-up (each in turn, argument = its index):
// how much later than with all healthy the other two get their Set VCP. The dead one's calls run
// to ddcutil's retries on its own bus meanwhile.
void restToSetVcpWithOneDead(benchmark::State &state)
{
    BenchMonitors rig;
    App app(rig);
    if (app.model->displays().size() != 3 || !waitFor([&] { return app.allAvailable(); }))
        return fail(state, "the three monitors did not become available");
    const int dead = int(state.range(0));
    // The source is a healthy monitor, so that its moves are planned.
    const QString source = app.model->displays()[dead == 0 ? 1 : 0].id;

    // One round: a drag, then the rest to every healthy monitor's Set VCP; the worst of them, in ms.
    int value = 20;
    const auto round = [&](bool &ok) {
        // The last round's writes (and ddcutil's check of each) end first.
        spin(std::chrono::milliseconds(500));
        const qsizetype before = rig.emulator.setVcps().size();
        qint64 rest = 0;
        for (int step = 0; step < 10; ++step) {
            rest = DdcEmulator::now();
            app.model->updateBrightness(value + step, source);
        }
        double worst = 0;
        ok = waitFor([&] {
            for (int i = 0; i < 3; ++i) {
                if (i != dead && arrival(rig, before, threeBuses[i], value + 9) == 0)
                    return false;
            }
            return true;
        });
        for (int i = 0; ok && i < 3; ++i) {
            if (i != dead)
                worst = std::max(worst, double(arrival(rig, before, threeBuses[i], value + 9) - rest) / 1e6);
        }
        value = value == 20 ? 60 : 20;
        return worst;
    };
    bool ok = true;
    double healthy = 0;
    for (int i = 0; i < 3; ++i)
        healthy += round(ok) / 3;
    if (!ok)
        return fail(state, "a Set VCP did not arrive");
    rig.emulator.set(threeBuses[dead], QStringLiteral("noanswer"), 1'000'000);
    double withDead = 0;
    for (auto _ : state) {
        withDead += round(ok);
        if (!ok)
            return fail(state, "a healthy monitor's Set VCP did not arrive");
    }
    withDead /= double(state.iterations());
    state.counters["healthyMs"] = healthy;
    state.counters["oneDeadMs"] = withDead;
    state.counters["laterMs"] = withDead - healthy;
}
BENCHMARK(restToSetVcpWithOneDead)->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Ten key presses 200 ms apart on one monitor (sync on, three monitors): from the last press to its
// value at each monitor. Presses that come while a write runs wait for it, the latest one only.
void pressesToFinalValue(benchmark::State &state)
{
    BenchMonitors rig;
    App app(rig);
    if (app.model->displays().size() != 3 || !waitFor([&] { return app.allAvailable(); }))
        return fail(state, "the three monitors did not become available");
    const QString source = app.model->displays()[0].id;

    double sourceMs = 0;
    double worstMs = 0;
    int base = 20;
    for (auto _ : state) {
        const qsizetype before = rig.emulator.setVcps().size();
        qint64 last = 0;
        for (int press = 0; press < 10; ++press) {
            if (press > 0)
                spin(std::chrono::milliseconds(200));
            last = DdcEmulator::now();
            app.model->updateBrightness(base + 5 * press, source);
        }
        const int final = base + 45;
        if (!waitFor([&] {
                return std::all_of(threeBuses.cbegin(), threeBuses.cend(),
                    [&](int bus) { return arrival(rig, before, bus, final) != 0; });
            }))
            return fail(state, "the last press did not arrive");
        sourceMs += double(arrival(rig, before, threeBuses[0], final) - last) / 1e6;
        double worst = 0;
        for (const int bus : threeBuses)
            worst = std::max(worst, double(arrival(rig, before, bus, final) - last) / 1e6);
        worstMs += worst;
        base = base == 20 ? 30 : 20;
        // Lets the last writes end before the next round.
        spin(std::chrono::milliseconds(1000));
    }
    state.counters["sourceMs"] = sourceMs / double(state.iterations());
    state.counters["worstMs"] = worstMs / double(state.iterations());
}
BENCHMARK(pressesToFinalValue)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Sixteen monitors on sixteen buses: from the model's construction (start-up's display list and its
// reads) to the last first read.
void sixteenMonitorsFirstReads(benchmark::State &state)
{
    BenchMonitors rig(16);
    for (auto _ : state) {
        App app(rig);
        if (app.model->displays().size() != 16 || !waitFor([&] { return app.allAvailable(); }))
            return fail(state, "the sixteen monitors did not become available");
    }
}
BENCHMARK(sixteenMonitorsFirstReads)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The floor of the command path in the same run: one `ddcutil --bus 5 setvcp 10 N` from its start to
// its Set VCP at the monitor, and to its end (it verifies with a read of its own).
void ddcutilStartToSetVcp(benchmark::State &state)
{
    BenchMonitors rig;
    double toSetVcp = 0;
    int value = 30;
    for (auto _ : state) {
        const qsizetype before = rig.emulator.setVcps().size();
        const qint64 start = DdcEmulator::now();
        const ToolRun run = runTool(*DdcEmulator::ddcutil(),
            {QStringLiteral("--bus"), QStringLiteral("5"), QStringLiteral("setvcp"), QStringLiteral("10"),
                QString::number(value)},
            toolTimeout);
        const qint64 at = arrival(rig, before, 5, value);
        if (run.exitCode != 0 || at == 0)
            return fail(state, "ddcutil setvcp failed");
        toSetVcp += double(at - start) / 1e6;
        value = 100 - value;
    }
    state.counters["toSetVcpMs"] = toSetVcp / double(state.iterations());
}
BENCHMARK(ddcutilStartToSetVcp)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// The built-in panel changed from outside (its level written, then the kernel's uevent), with sync and
// following on: from the kernel's event to the Set VCP arriving at each of the three monitors. The
// uevent is the kernel's own, asked for /dev/null's device, which stands in for the backlight class
// by subsystem name: the backlight device of the fixture is named "null" to match it.
void askKernelForUevent()
{
    QFile trigger(QStringLiteral("/sys/class/mem/null/uevent"));
    if (trigger.open(QIODevice::WriteOnly))
        trigger.write("change");
}

struct FollowingRig : BenchMonitors {
    FollowingRig(bool follow, QByteArray displaysSubsystem, QByteArray backlightSubsystem)
    {
        const QString panel = sysfs.addConnector(0, QStringLiteral("card0-eDP-1"));
        device = sysfs.addBacklight(panel, QStringLiteral("null"), QStringLiteral("raw"), 255, 102);
        setup = platformSetup(); // the command alone (bench_ddchelper has the helper)
        setup.eventSubsystems = {std::move(displaysSubsystem), std::move(backlightSubsystem)};
        services = makeLinuxPlatformServices(setup);
        model = std::make_unique<AppModel>(services.store, services.ddc, services.builtIn, services.displaySource);
        follower = std::make_unique<OutsideChangeFollower>(*model, *services.events);
        model->setFollowOutsideChanges(follow);
    }
    bool allAvailable() const
    {
        return std::all_of(model->displays().cbegin(), model->displays().cend(),
            [](const ConnectedDisplay &d) { return d.capability.kind() == DDCCapability::Kind::available; });
    }

    QString device;
    LinuxPlatformSetup setup;
    PlatformServices services;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<OutsideChangeFollower> follower;
};

void outsideChangeToSetVcp(benchmark::State &state)
{
    FollowingRig rig(true, "none", "mem");
    if (rig.model->displays().size() != 4 || !waitFor([&] { return rig.allAvailable(); }))
        return fail(state, "the panel and the three monitors did not become available");
    std::array<double, 3> arrivals{};
    int level = 51;
    for (auto _ : state) {
        const int before = rig.emulator.setVcps().size();
        SysfsFixture::write(rig.device + QStringLiteral("/brightness"), QByteArray::number(level) + '\n');
        const qint64 changed = DdcEmulator::now();
        askKernelForUevent();
        if (!waitFor([&] { return rig.emulator.setVcps().size() >= before + 3; }))
            return fail(state, "a Set VCP did not arrive");
        const QList<DdcEmulator::SetVcp> sets = rig.emulator.setVcps().mid(before);
        for (int i = 0; i < 3; ++i)
            arrivals[i] += double(sets[i].nanoseconds - changed) / 1e6;
        level = level == 51 ? 204 : 51;
    }
    const double iterations = double(state.iterations());
    state.counters["firstMs"] = arrivals[0] / iterations;
    state.counters["secondMs"] = arrivals[1] / iterations;
    state.counters["thirdMs"] = arrivals[2] / iterations;
}
BENCHMARK(outsideChangeToSetVcp)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// A monitor plugged into card0-DP-2: from the kernel's event to its row in the model. The uevent
// stands in for the DRM subsystem's as above.
void plugToRow(benchmark::State &state)
{
    FollowingRig rig(false, "mem", "none");
    const QString status = rig.sysfs.drmRoot() + QStringLiteral("/card0-DP-2/status");
    for (auto _ : state) {
        state.PauseTiming();
        SysfsFixture::write(status, "disconnected\n");
        askKernelForUevent();
        if (!waitFor([&] { return rig.model->displays().size() == 3; }))
            return fail(state, "the unplugged monitor kept its row");
        state.ResumeTiming();
        SysfsFixture::write(status, "connected\n");
        askKernelForUevent();
        if (!waitFor([&] { return rig.model->displays().size() == 4; }))
            return fail(state, "the plugged monitor got no row");
    }
}
BENCHMARK(plugToRow)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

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
