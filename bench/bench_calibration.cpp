// The calibration arithmetic and the sync planner, which every slider step runs on the main thread.
#include "calibration/CalibrationEngine.h"
#include "model/BrightnessSyncPlanner.h"

#include <benchmark/benchmark.h>

namespace {

// Evenly spaced percentages from 0 to 100, with nits rising with the square of the percentage from
// 20 to 350: three points give 20, 102.5 and 350. At least two points are needed, as the step
// divides by points - 1.
QList<CalibrationPoint> curve(int points)
{
    QList<CalibrationPoint> result;
    for (int i = 0; i < points; ++i) {
        const double percentage = 100.0 * i / (points - 1);
        result.append({percentage, 20 + 330 * (percentage / 100) * (percentage / 100)});
    }
    return result;
}

void calibrationValue(benchmark::State &state)
{
    const QList<CalibrationPoint> points = curve(int(state.range(0)));
    double x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            CalibrationEngine::value(x, points, CalibrationEngine::Field::percentage, CalibrationEngine::Field::nits));
        // Steps of 0.7 sweep the whole curve, so the time is an average over its segments, not the
        // cost of one spot. The restart comes only after a value of 100 or more has been looked
        // up.
        x = x >= 100 ? 0 : x + 0.7;
    }
}
BENCHMARK(calibrationValue)->ArgName("points")->Arg(2)->Arg(8);

void plannerChanges(benchmark::State &state)
{
    QList<ConnectedDisplay> displays;
    for (int i = 0; i < state.range(0); ++i) {
        const QString id = QStringLiteral("1552-%1-0-%2").arg(41240 + i).arg(i + 1);
        // Profiles cycle through 3, 4, 5 and 6 points, so the planner meets curves of unequal
        // length.
        displays.append({id, quint32(i + 1), i == 0, QStringLiteral("Display"),
            {id, QStringLiteral("Display"), CalibrationProfile{curve(3 + i % 4)}, 50}, 50, DDCCapability::available()});
    }
    const QString source = displays.first().id;
    double value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BrightnessSyncPlanner::changes(source, value, displays, true));
        value = value >= 100 ? 0 : value + 0.7;
    }
}
BENCHMARK(plannerChanges)->ArgName("displays")->Arg(2)->Arg(4)->Arg(8);

} // namespace

BENCHMARK_MAIN();
