// One slider step through AppModel (planner, local update, pending writes, save) and the debounce of a
// whole drag, with back-ends that answer at once and record when each write starts.
#include "calibration/SettingsStore.h"
#include "displays/DDCControlling.h"
#include "displays/DisplaySource.h"
#include "model/AppModel.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

bool g_failed = false;

class InstantBackend final : public DDCControlling {
public:
    struct Write {
        quint32 displayID;
        Clock::time_point at;
    };

    QFuture<double> readBrightness(quint32) override { return QtFuture::makeReadyFuture(50.0); }
    QFuture<void> setBrightness(double, quint32 displayID) override
    {
        m_writes.append({displayID, Clock::now()});
        return QtFuture::makeReadyFuture();
    }

    QList<Write> m_writes;
};

class FourDisplays final : public DisplaySource {
public:
    QList<OnlineDisplay> onlineDisplays() const override
    {
        return {{1, 1552, 41240, 0, true}, {2, 7789, 9030, 1, false}, {3, 7789, 9030, 2, false},
            {4, 4268, 16535, 3, false}};
    }
    QList<ScreenInfo> screens() const override { return {}; }
};

// A store whose save costs nothing, to show what the file system adds to a step.
class NoFileStore final : public SettingsStore {
public:
    using SettingsStore::SettingsStore;
    void save(const PersistedSettings &) override {}
};

enum class StoreKind { disk, tmpfs, none };

struct ModelFixture {
    explicit ModelFixture(StoreKind kind)
        : dir(kind == StoreKind::tmpfs ? QStringLiteral("/dev/shm/lumivale-bench-XXXXXX") : QString())
    {
        const QString folder = dir.filePath(QStringLiteral("Lumivale"));
        store
            = kind == StoreKind::none ? std::make_shared<NoFileStore>(folder) : std::make_shared<SettingsStore>(folder);
        model = std::make_unique<AppModel>(store, ddc, builtIn, std::make_shared<FourDisplays>());
        QElapsedTimer waited;
        waited.start();
        while (!allAvailable() && waited.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!allAvailable()) {
            g_failed = true;
            ok = false;
        }
    }

    bool allAvailable() const
    {
        return model->displays().size() == 4
            && std::all_of(model->displays().cbegin(), model->displays().cend(),
                [](const auto &d) { return d.capability.kind() == DDCCapability::Kind::available; });
    }

    QTemporaryDir dir;
    std::shared_ptr<InstantBackend> ddc = std::make_shared<InstantBackend>();
    std::shared_ptr<InstantBackend> builtIn = std::make_shared<InstantBackend>();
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
    const PersistedSettings saved = fixture.store->load();
    for (auto _ : state)
        fixture.store->save(saved);
    benchmark::DoNotOptimize(settings);
}
BENCHMARK_CAPTURE(saveAlone, disk, StoreKind::disk);
BENCHMARK_CAPTURE(saveAlone, tmpfs, StoreKind::tmpfs);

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
            fixture.ddc->m_writes.clear();
            fixture.builtIn->m_writes.clear();
            QEventLoop loop;
            QTimer tick;
            tick.setTimerType(Qt::PreciseTimer);
            tick.setInterval(8);
            int sent = 0;
            Clock::time_point last;
            QObject::connect(&tick, &QTimer::timeout, [&] {
                last = Clock::now();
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
                for (const auto &write : backend->m_writes) {
                    ++perDisplay[write.displayID];
                    delays.append(std::chrono::duration<double, std::milli>(write.at - last).count());
                }
            }
            builtInWrites += double(fixture.builtIn->m_writes.size());
            ddcWrites += double(fixture.ddc->m_writes.size());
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
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failed ? 1 : 0;
}
