/*
 * Checks the calibration curve arithmetic against worked numbers: converting between percentage
 * and nits along a list of points, and finding the nits range that several profiles share. The
 * table tests run one row at a time, each feeding a slot of the same name from its _data function.
 * Three small curves, A, B and C, supply most of the inputs, and the remaining rows cover empty
 * lists, unsorted points, equal x values and non-finite numbers.
 */
#include "calibration/CalibrationEngine.h"

#include <QTest>

#include <cmath>
#include <limits>

using CalibrationEngine::Field;
using CalibrationEngine::NitsRange;
using Points = QList<CalibrationPoint>;

// Lets a Field be stored in a QVariant, which is how QTest carries a column's value from the table
// to QFETCH.
Q_DECLARE_METATYPE(CalibrationEngine::Field)

namespace {

// A climbs 3.3 nits per percent and B 2.4; C bends at 50%, from 2.5 to 2.8. Many expected values
// below are worked out from these slopes, so changing a point means recomputing them.
const Points A{{0, 20}, {100, 350}};
const Points B{{0, 10}, {100, 250}};
const Points C{{0, 35}, {50, 160}, {100, 300}};
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

QList<CalibrationProfile> profiles(std::initializer_list<Points> lists)
{
    QList<CalibrationProfile> result;
    for (const Points &points : lists)
        result.append(CalibrationProfile{points});
    return result;
}

} // namespace

class tst_CalibrationEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void value_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<Points>("points");
        QTest::addColumn<Field>("xField");
        QTest::addColumn<double>("expected");
        QTest::addColumn<double>("tolerance"); // 0: the worked example's number is exact

        const auto toNits = Field::percentage;
        const auto toPercent = Field::nits;
        // Halfway along A: 20 + 0.5 * 330 = 185.
        QTest::addRow("A 50%% to nits") << 50.0 << A << toNits << 185.0 << 0.0;
        // (185 - 10) / 240 * 100 = 875 / 12, about 72.92, which has no exact binary form; hence
        // the only non-zero tolerance.
        QTest::addRow("B 185 nits to %%") << 185.0 << B << toPercent << 875.0 / 12 << 1e-12;
        // 75 lies halfway along C's second segment: 160 + 0.5 * 140 = 230.
        QTest::addRow("C 75%% to nits") << 75.0 << C << toNits << 230.0 << 0.0;
        // The first segment of C spans 125 nits over 50%, so 100 nits is 65 / 125 * 50 = 26%.
        QTest::addRow("C 100 nits to %%") << 100.0 << C << toPercent << 26.0 << 0.0;
        // Outside the curve the nearest end is returned, with no extrapolation.
        QTest::addRow("below the smallest nits") << 10.0 << C << toPercent << 0.0 << 0.0;
        QTest::addRow("above the largest nits") << 400.0 << A << toPercent << 100.0 << 0.0;
        QTest::addRow("no points, to nits") << 50.0 << Points{} << toNits << 0.0 << 0.0;
        QTest::addRow("no points, to %%") << 50.0 << Points{} << toPercent << 0.0 << 0.0;
        QTest::addRow("one point, any %%") << 90.0 << Points{{30, 120}} << toNits << 120.0 << 0.0;
        QTest::addRow("one point, any nits") << 5.0 << Points{{30, 120}} << toPercent << 30.0 << 0.0;
        QTest::addRow("out of order points") << 50.0 << Points{{100, 350}, {0, 20}} << toNits << 185.0 << 0.0;
        QTest::addRow("x at the first point") << 0.0 << C << toNits << 35.0 << 0.0;
        QTest::addRow("x at an interior point") << 50.0 << C << toNits << 160.0 << 0.0;
        const Points shared{{0, 20}, {50, 100}, {50, 200}, {100, 350}};
        QTest::addRow("shared x gives the first of them") << 50.0 << shared << toNits << 100.0 << 0.0;
        QTest::addRow("infinite x") << inf << A << toNits << 350.0 << 0.0;
        QTest::addRow("negative infinite x") << -inf << A << toNits << 20.0 << 0.0;
        // NaN compares false with everything, so the outcome is pinned here to keep it from
        // depending on how a comparison happens to be written.
        QTest::addRow("NaN gives the last point") << notANumber << A << toNits << 350.0 << 0.0;
        // Nits falling as the percentage rises are sorted by nits for the reverse direction.
        QTest::addRow("falling curve, nits to %%") << 200.0 << Points{{0, 300}, {100, 100}} << toPercent << 50.0 << 0.0;
    }

    void value()
    {
        QFETCH(double, x);
        QFETCH(Points, points);
        QFETCH(Field, xField);
        QFETCH(double, expected);
        QFETCH(double, tolerance);
        const Field yField = xField == Field::percentage ? Field::nits : Field::percentage;
        const Points before = points;
        // QCOMPARE on doubles is fuzzy; these are exact or within the stated tolerance.
        const double result = CalibrationEngine::value(x, points, xField, yField);
        // A tolerance of 0 demands the exact double, and a NaN result fails too because its
        // comparison is false. Seventeen significant digits make a difference in the last bit
        // visible in the message.
        QVERIFY2(std::abs(result - expected) <= tolerance,
            qPrintable(QStringLiteral("%1 instead of %2").arg(result, 0, 'g', 17).arg(expected, 0, 'g', 17)));
        QCOMPARE(points, before);
    }

    // At 50 itself the first shared point counts, but just above it the curve starts from the last
    // one: 200 + 0.000001 * 3 is barely over 200.
    void valueJumpsAfterSharedX()
    {
        const Points shared{{0, 20}, {50, 100}, {50, 200}, {100, 350}};
        const double justAbove = CalibrationEngine::value(50.000001, shared, Field::percentage, Field::nits);
        QVERIFY(justAbove > 200.0);
        QVERIFY(justAbove < 200.01);
    }

    // Equal percentages keep their stored order: past 16 points std::sort no longer does.
    void equalPercentagesKeepTheirOrderInALongList()
    {
        // The end points are stored the wrong way round, so the list has to be sorted before it
        // can be used.
        Points points{{100, 350}};
        for (int i = 0; i < 38; ++i)
            points.append({50, 100.0 + (i * 7) % 38}); // 100, 107, ..., the last 131
        points.append({0, 20});
        // 7 and 38 share no factor, so the 38 nits values are all different, and any reordering
        // among them would change this result or the next.
        QCOMPARE(CalibrationEngine::value(50, points, Field::percentage, Field::nits), 100.0);
        const double justAbove = CalibrationEngine::value(50.000001, points, Field::percentage, Field::nits);
        QVERIFY2(justAbove > 131 && justAbove < 131.01, qPrintable(QString::number(justAbove)));
    }

    void commonNitsRange_data()
    {
        QTest::addColumn<QList<CalibrationProfile>>("input");
        QTest::addColumn<std::optional<NitsRange>>("expected");

        // The common range runs from the largest minimum to the smallest maximum: max(20, 10) = 20
        // and min(350, 250) = 250.
        QTest::addRow("A and B") << profiles({A, B}) << std::optional(NitsRange{20, 250});
        QTest::addRow("B and A") << profiles({B, A}) << std::optional(NitsRange{20, 250});
        QTest::addRow("A and C") << profiles({A, C}) << std::optional(NitsRange{35, 300});
        QTest::addRow("disjoint") << profiles({A, {{0, 400}, {100, 600}}}) << std::optional<NitsRange>();
        // A profile without points sets no limit and is passed over; when no profile has points
        // there is no range at all.
        QTest::addRow("a profile without points") << profiles({A, {}}) << std::optional(NitsRange{20, 350});
        QTest::addRow("empty list") << QList<CalibrationProfile>{} << std::optional<NitsRange>();
        QTest::addRow("only empty profiles") << profiles({{}, {}}) << std::optional<NitsRange>();
        // The minimum, 10, belongs to the middle percentage, so the ends of the curve are not
        // enough to find the range.
        QTest::addRow("one profile, points out of order")
            << profiles({{{100, 300}, {0, 40}, {50, 10}}}) << std::optional(NitsRange{10, 300});
        // A single shared value still counts as a range, with both ends equal.
        QTest::addRow("ranges that touch")
            << profiles({A, {{0, 350}, {100, 500}}}) << std::optional(NitsRange{350, 350});
    }

    void commonNitsRange()
    {
        QFETCH(QList<CalibrationProfile>, input);
        QFETCH(std::optional<NitsRange>, expected);
        QCOMPARE(CalibrationEngine::commonNitsRange(input), expected);
    }
};

QTEST_APPLESS_MAIN(tst_CalibrationEngine)
#include "tst_calibrationengine.moc"
