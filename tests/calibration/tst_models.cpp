/*
 * Checks the value types that the settings are built from: the default calibration curve, the
 * ordering of points, and equality together with hashing.
 */
#include "calibration/Models.h"

#include <QTest>

#include <algorithm>

class tst_Models : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultProfileHoldsTheTwoPoints()
    {
        const QList<CalibrationPoint> expected{{0, 20}, {100, 350}};
        QCOMPARE(CalibrationProfile::defaultProfile().points, expected);
    }

    void pointsWithEqualPercentagesKeepTheirOrder()
    {
        QList<CalibrationPoint> points{{50, 3}, {10, 1}, {50, 2}, {10, 0}};
        // Equality looks at nits as well, while ByPercentage ignores them, so two points can be
        // equivalent for sorting without being equal.
        QVERIFY(!(points[0] == points[2]));
        const ByPercentage less;
        QVERIFY(!less(points[0], points[2]));
        QVERIFY(!less(points[2], points[0]));
        // A stable sort is needed for a predictable result: {50, 3} stays ahead of {50, 2} only
        // because it was stored first.
        std::stable_sort(points.begin(), points.end(), ByPercentage());
        const QList<CalibrationPoint> expected{{10, 1}, {10, 0}, {50, 3}, {50, 2}};
        QCOMPARE(points, expected);
    }

    void equalSettingsHashAlike()
    {
        // The profiles map has no order: the same entries inserted differently are one value.
        const DisplayProfile a{QStringLiteral("a"), QStringLiteral("A"), {}, 10};
        const DisplayProfile b{QStringLiteral("b"), QStringLiteral("B"), CalibrationProfile::defaultProfile(), 0.0};
        PersistedSettings first;
        first.profiles.insert(a.id, a);
        first.profiles.insert(b.id, b);
        PersistedSettings second;
        // Built anew from b's fields rather than copied, so equality has to rest on the contents.
        second.profiles.insert(b.id, DisplayProfile{b.id, b.customName, b.calibration, 0.0});
        second.profiles.insert(a.id, a);
        QVERIFY(first == second);
        QCOMPARE(qHash(first), qHash(second));
    }

    void capabilitiesCompareCaseAndReason()
    {
        QVERIFY(DDCCapability::unavailable(QStringLiteral("x")) == DDCCapability::unavailable(QStringLiteral("x")));
        QVERIFY(!(DDCCapability::unavailable(QStringLiteral("x")) == DDCCapability::unavailable(QStringLiteral("y"))));
        QVERIFY(!(DDCCapability::unknown() == DDCCapability::available()));
        // Equal hashes would be legal for unequal values; this pins that these two kinds are told
        // apart.
        QVERIFY(qHash(DDCCapability::unknown()) != qHash(DDCCapability::available()));
        // A default-constructed capability must not claim to be available or unavailable before
        // anything is known.
        QCOMPARE(DDCCapability().kind(), DDCCapability::Kind::unknown);
    }
};

QTEST_APPLESS_MAIN(tst_Models)
#include "tst_models.moc"
