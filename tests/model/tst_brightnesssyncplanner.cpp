/*
 * Checks the hash of target percentages that BrightnessSyncPlanner::changes() returns for a source
 * display, a requested value and a sync flag. changes_data() builds the rows from display() and
 * two linear calibrations, and changes() runs once per row. With sync on, the expected numbers
 * come from turning the source's percentage into nits, holding that to the range the calibrated
 * displays share, and turning it back into a percentage for each display.
 */
#include "model/BrightnessSyncPlanner.h"

#include <QTest>

#include <limits>

using Targets = QHash<QString, double>;

namespace {

ConnectedDisplay display(
    const QString &id, QList<CalibrationPoint> points, DDCCapability capability = DDCCapability::available())
{
    ConnectedDisplay d;
    d.id = id;
    d.profile = DisplayProfile{id, id, CalibrationProfile{std::move(points)}, 50};
    d.brightness = 50;
    d.capability = std::move(capability);
    return d;
}

// Points pair a percentage with nits: linearA gives 20 + 3.3p, linearB 10 + 2.4p. The range both
// can reach is therefore 20 to 250 nits.
const QList<CalibrationPoint> linearA{{0, 20}, {100, 350}};
const QList<CalibrationPoint> linearB{{0, 10}, {100, 250}};
const QString A = QStringLiteral("A");
const QString B = QStringLiteral("B");
const QString C = QStringLiteral("C");

} // namespace

class tst_BrightnessSyncPlanner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void changes_data()
    {
        QTest::addColumn<QList<ConnectedDisplay>>("displays");
        QTest::addColumn<QString>("source");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("sync");
        QTest::addColumn<Targets>("expected");

        const QList<ConnectedDisplay> ab{display(A, linearA), display(B, linearB)};
        const double nan = std::numeric_limits<double>::quiet_NaN();

        // A at 40 gives 152 nits, which B reaches at (152 - 10) / 2.4 = 59.17.
        QTest::addRow("A 40") << ab << A << 40.0 << true << Targets{{A, 40}, {B, 59.166666666666664}};
        // A would give 350 nits but B ends at 250, so the source itself moves, to (250 - 20) / 3.3
        // = 69.70.
        QTest::addRow("A 100 is pulled back to the common range")
            << ab << A << 100.0 << true << Targets{{A, 69.6969696969697}, {B, 100}};
        // B would give 10 nits but A starts at 20, so B rises to (20 - 10) / 2.4 = 4.17.
        QTest::addRow("B 0 is lifted to the common range")
            << ab << B << 0.0 << true << Targets{{A, 0}, {B, 4.166666666666667}};
        QTest::addRow("unknown source") << ab << QStringLiteral("Z") << 40.0 << true << Targets{};
        QTest::addRow("source not available, sync on") << QList{display(A, linearA, DDCCapability::unknown()),
            display(B, linearB)} << A << 40.0 << true << Targets{};
        QTest::addRow("source unavailable, sync off")
            << QList{display(A, linearA, DDCCapability::unavailable(QStringLiteral("r")))} << A << 40.0 << false
            << Targets{};
        // With sync off only the source gets an entry, held to 0 to 100; NaN counts as 0.
        QTest::addRow("sync off, 130") << ab << A << 130.0 << false << Targets{{A, 100}};
        QTest::addRow("sync off, -5") << ab << A << -5.0 << false << Targets{{A, 0}};
        QTest::addRow("sync off, NaN") << ab << A << nan << false << Targets{{A, 0}};
        QTest::addRow("sync on, NaN") << ab << A << nan << true << Targets{{A, 0}, {B, 4.166666666666667}};
        QTest::addRow("only controllable display")
            << QList{display(A, linearA)} << A << 37.0 << true << Targets{{A, 37}};
        // A ends at 350 nits and B starts at 400, so the source keeps its own value and B is left
        // alone.
        QTest::addRow("ranges do not overlap")
            << QList{display(A, linearA), display(B, {{0, 400}, {100, 600}})} << A << 40.0 << true << Targets{{A, 40}};
        QTest::addRow("unavailable display keeps out")
            << QList{display(A, linearA), display(C, linearB, DDCCapability::unavailable(QStringLiteral("r")))} << A
            << 40.0 << true << Targets{{A, 40}};
        QTest::addRow("identical calibrations")
            << QList{display(A, linearA), display(C, linearA), display(B, linearB)} << A << 40.0 << true
            << Targets{{A, 40}, {C, 40}, {B, 59.166666666666664}};
        // C does not narrow the shared range either: A keeps its 40.
        QTest::addRow("a target without points gets 0")
            << QList{display(A, linearA), display(C, {})} << A << 40.0 << true << Targets{{A, 40}, {C, 0}};
        // C has no curve to give nits, so the others go to the bottom of their shared range, 20
        // nits.
        QTest::addRow("a source without points") << QList{display(C, {}), display(A, linearA), display(B, linearB)} << C
                                                 << 40.0 << true << Targets{{C, 0}, {A, 0}, {B, 4.166666666666667}};
        QTest::addRow("no display has points")
            << QList{display(A, {}), display(B, {})} << A << 40.0 << true << Targets{{A, 40}};
        // Of two displays with one id, the available one is the source: its curve gives 106 nits.
        QTest::addRow("source found by its first available match")
            << QList{display(A, linearA, DDCCapability::unknown()), display(A, linearB), display(B, linearB)} << A
            << 40.0 << true << Targets{{A, 40}, {B, 40}};
    }

    void changes()
    {
        QFETCH(QList<ConnectedDisplay>, displays);
        QFETCH(QString, source);
        QFETCH(double, value);
        QFETCH(bool, sync);
        QFETCH(Targets, expected);

        const Targets actual = BrightnessSyncPlanner::changes(source, value, displays, sync);
        // Equal sizes, together with the key checks below, rule out extra entries.
        QCOMPARE(actual.keys().size(), expected.size());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            // value() gives 0 for a missing key, which would pass wherever 0 is expected.
            QVERIFY2(actual.contains(it.key()), qPrintable(it.key()));
            QCOMPARE(actual.value(it.key()), it.value());
        }
    }
};

QTEST_APPLESS_MAIN(tst_BrightnessSyncPlanner)
#include "tst_brightnesssyncplanner.moc"
