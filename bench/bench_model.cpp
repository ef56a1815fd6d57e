// One slider step through AppModel (planner, local update, pending writes, save) and the debounce of a
// whole drag, with back-ends that answer at once and record when each write starts.
#include "CountingStore.h"
#include "InstantDisplays.h"
#include "calibration/SettingsStore.h"
#include "model/AppModel.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace {

// Times AppModel through a fixture that gives each benchmark its own folder, store, model and
// back-ends, and that pumps events until four displays are available. One benchmark times single
// brightness changes, one times the store's save by itself, and one plays whole drags in an event
// loop and takes its delays from the writes the back-ends recorded. A failed set-up or drag is
// also noted in g_failed, which outlives the benchmark and becomes the exit status of the program.
bool g_failed = false;

enum class StoreKind { disk, tmpfs, none };

struct ModelFixture {
    explicit ModelFixture(StoreKind kind)
        : dir(kind == StoreKind::tmpfs ? QStringLiteral("/dev/shm/lumivale-bench-XXXXXX") : QString())
    {
        // Started before the model exists, so any write the model causes is stamped by a running
        // clock.
        clock.start();
        const QString folder = dir.filePath(QStringLiteral("Lumivale"));
        // StoreKind::none: a save that costs nothing, to show what the file system adds to a step.
        store = std::make_shared<CountingStore>(
            folder, kind == StoreKind::none ? CountingStore::Saves::skipped : CountingStore::Saves::written);
        model = std::make_unique<AppModel>(store, ddc, builtIn, fourDisplays());
        QElapsedTimer waited;
        waited.start();
        // Displays become available through events, so the loop runs them in slices of at most 10
        // ms and gives up after 10 s.
        while (!allAvailable() && waited.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!allAvailable()) {
            g_failed = true;
            ok = false;
        }
    }

    bool allAvailable() const
    {
        // The size test matters: all_of is true for an empty list, which would end the wait before
        // any display was found.
        return model->displays().size() == 4
            && std::all_of(model->displays().cbegin(), model->displays().cend(),
                [](const auto &d) { return d.capability.kind() == DDCCapability::Kind::available; });
    }

    QTemporaryDir dir;
    // Must stay declared above the back-ends, whose initialisers use it. Members are destroyed in
    // reverse order, so the model goes first and the folder last.
    QElapsedTimer clock; // of the writes
    std::shared_ptr<ScriptedBackend> ddc = std::make_shared<ScriptedBackend>(clock, ScriptedBackend::Pace::atOnce);
    std::shared_ptr<ScriptedBackend> builtIn = std::make_shared<ScriptedBackend>(clock, ScriptedBackend::Pace::atOnce);
    std::shared_ptr<SettingsStore> store;
    std::unique_ptr<AppModel> model;
    bool ok = true;
};

void sliderStep(benchmark::State &state, StoreKind kind)
{
    ModelFixture fixture(kind);
    if (!fixture.ok) {
        state.SkipWithError("the displays did not become available");
        return;
    }
    const QString source = fixture.model->displays().at(1).id;
    double value = 20;
    qint64 steps = 0;
    for (auto _ : state) {
        fixture.model->updateBrightness(value, source);
        // Climbs from 20 to 80 in halves and starts again, a cycle of 121 values, so consecutive
        // steps never repeat a value.
        value = value >= 80 ? 20 : value + 0.5;
        // Lets replaced timers be deleted; writes never start, since each step postpones them.
        if (++steps % 1024 == 0) {
            state.PauseTiming();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
}
BENCHMARK_CAPTURE(sliderStep, saveToDisk, StoreKind::disk);
BENCHMARK_CAPTURE(sliderStep, saveToTmpfs, StoreKind::tmpfs);
BENCHMARK_CAPTURE(sliderStep, noFileSystem, StoreKind::none);

// The save alone, with the four profiles the step writes.
void saveAlone(benchmark::State &state, StoreKind kind)
{
    ModelFixture fixture(kind);
    const PersistedSettings settings = fixture.store->load();
    const QString source = fixture.model->displays().at(1).id;
    fixture.model->updateBrightness(40, source);
    // Loaded after the brightness change, so that it holds the profiles this change stored.
    const PersistedSettings saved = fixture.store->load();
    for (auto _ : state)
        fixture.store->save(saved);
    benchmark::DoNotOptimize(settings);
}
BENCHMARK_CAPTURE(saveAlone, disk, StoreKind::disk);
BENCHMARK_CAPTURE(saveAlone, tmpfs, StoreKind::tmpfs);

// Sorts its own copy and picks the element at p times the size, rounded down and capped at the
// last. With 80 values, 0.50 gives index 40, 0.95 gives index 76 and 0 gives the minimum. The list
// must not be empty, as the index would be -1.
double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const qsizetype index = std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size())));
    return values.at(index);
}

// 100 changes 8 ms apart from an event loop, as a drag delivers them; then the writes that follow.
void debouncedDrag(benchmark::State &state, StoreKind kind)
{
    constexpr int changes = 100;
    constexpr int drags = 20;
    ModelFixture fixture(kind);
    if (!fixture.ok) {
        state.SkipWithError("the displays did not become available");
        return;
    }
    const QString source = fixture.model->displays().at(1).id;
    QList<double> delays;
    int wrongCounts = 0;
    double builtInWrites = 0;
    double ddcWrites = 0;
    for (auto _ : state) {
        for (int drag = 0; drag < drags; ++drag) {
            // Drops the previous drag's records, so the counts below belong to this drag alone.
            fixture.ddc->clearCalls();
            fixture.builtIn->clearCalls();
            QEventLoop loop;
            QTimer tick;
            tick.setTimerType(Qt::PreciseTimer);
            tick.setInterval(8);
            int sent = 0;
            qint64 last = 0;
            QObject::connect(&tick, &QTimer::timeout, [&] {
                // Overwritten at each change, so it ends as the time just before the last one, on
                // the same clock that stamps the writes.
                last = fixture.clock.nsecsElapsed();
                // Drag 3 runs from 20.03 to 79.03, wraps and ends at 59.03; the small offset gives
                // each drag a different final value.
                fixture.model->updateBrightness(20 + (sent % 60) + drag * 0.01, source);
                if (++sent == changes) {
                    tick.stop();
                    // Long enough for every write, and for any second write that should not come.
                    QTimer::singleShot(400, &loop, &QEventLoop::quit);
                }
            });
            tick.start();
            loop.exec();

            QHash<quint32, int> perDisplay;
            for (const auto *backend : {fixture.ddc.get(), fixture.builtIn.get()}) {
                for (const ScriptedBackend::Call &write : backend->writes()) {
                    ++perDisplay[write.displayID];
                    // A write that started before the last change would show up as a negative
                    // delay.
                    delays.append(double(write.atNanoseconds - last) / 1e6);
                }
            }
            builtInWrites += double(fixture.builtIn->writes().size());
            ddcWrites += double(fixture.ddc->writes().size());
            // A display without a write makes the hash smaller than four; a repeated write makes a
            // count other than one.
            if (perDisplay.size() != 4
                || std::any_of(perDisplay.cbegin(), perDisplay.cend(), [](int n) { return n != 1; }))
                ++wrongCounts;
        }
    }
    if (wrongCounts > 0 || delays.isEmpty()) {
        g_failed = true;
        state.SkipWithError("a drag did not give exactly one write per display");
        return;
    }
    state.counters["drags"] = drags;
    // Dividing by drags alone is right only because the registration below fixes one iteration;
    // the sums run over all iterations.
    state.counters["builtInWritesPerDrag"] = builtInWrites / drags;
    state.counters["ddcWritesPerDrag"] = ddcWrites / drags;
    state.counters["delayP50ms"] = percentile(delays, 0.50);
    state.counters["delayP95ms"] = percentile(delays, 0.95);
    state.counters["delayMinMs"] = percentile(delays, 0);
}
BENCHMARK_CAPTURE(debouncedDrag, saveToDisk, StoreKind::disk)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must exist before the benchmarks run, since they process events and use timers.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failed ? 1 : 0;
}
