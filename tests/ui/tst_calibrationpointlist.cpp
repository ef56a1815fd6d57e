/*
 * Exercises CalibrationPointList without any QML: each test seeds a list, calls its editing
 * operations and compares the points, the modified flag or the emitted signals. Edits change only
 * the working list; saveCalibration() emits a cleaned copy through the save signal, and
 * resetToDefaults() emits the default points the same way. Seeding has to come first, because only
 * the first seed counts. The default profile the tests start from has two points, (0, 20) and
 * (100, 350).
 */
#include "ui/CalibrationPointList.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using Points = QList<CalibrationPoint>;

// Seeds a list the way the settings form does.
void seed(CalibrationPointList &list, const Points &points)
{
    // seed() takes a QVariant, so the point list is wrapped before it is handed over.
    list.seed(QVariant::fromValue(points));
}

// The profile carried by the latest save.
Points lastSaved(const QSignalSpy &saves)
{
    // With no save the result is a point that saving can never produce, as it raises negative
    // numbers to 0. A missing save thus fails the comparison instead of passing for an empty
    // profile.
    return saves.isEmpty() ? Points{{-1, -1}} : saves.last().at(0).value<CalibrationProfile>().points;
}

} // namespace

// The calibration editor's working list and its operations.
class TestCalibrationPointList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Whether the list holds edits that no save has handed over: what closing the window asks about.
    void modifiedUntilSavedOrReset_data()
    {
        // Each step is a small command: the operation, then the row, then the typed text. "nits 0
        // 25" types 25 into the nits field of row 0.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("modified");
        QTest::addRow("seeded") << QStringList{} << false;
        QTest::addRow("a typed number") << QStringList{"nits 0 25"} << true;
        // Row 0 of the defaults already holds 20 nits, so typing it again changes nothing.
        QTest::addRow("the same number again") << QStringList{"nits 0 20"} << false;
        QTest::addRow("text that does not parse") << QStringList{"nits 0 dim"} << false;
        QTest::addRow("an edit of a row that is gone") << QStringList{"percentage 5 10"} << false;
        QTest::addRow("a point added") << QStringList{"add"} << true;
        // The save in the middle clears the flag, so it is the removal of the added point at row 1
        // that sets it again.
        QTest::addRow("a point removed") << QStringList{"add", "save", "remove 1"} << true;
        QTest::addRow("saved") << QStringList{"nits 0 25", "save"} << false;
        QTest::addRow("edited after a save") << QStringList{"save", "percentage 1 90"} << true;
        QTest::addRow("reset") << QStringList{"add", "reset"} << false;
        QTest::addRow("reloaded from the store") << QStringList{"add", "reload"} << false;
    }
    void modifiedUntilSavedOrReset()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, modified);
        CalibrationPointList list;
        // Seeded before the spy exists, so that only signals caused by the steps are counted.
        seed(list, CalibrationProfile::defaultProfile().points);
        QSignalSpy changes(&list, &CalibrationPointList::modifiedChanged);
        for (const QString &step : steps) {
            const QStringList words = step.split(u' ');
            if (words[0] == u"nits")
                list.setNits(words[1].toInt(), words[2]);
            else if (words[0] == u"percentage")
                list.setPercentage(words[1].toInt(), words[2]);
            else if (words[0] == u"add")
                list.addPoint();
            else if (words[0] == u"remove")
                list.remove(words[1].toInt());
            else if (words[0] == u"save")
                list.saveCalibration();
            else if (words[0] == u"reset")
                list.resetToDefaults();
            else if (words[0] == u"reload")
                list.reload(QVariant::fromValue(CalibrationProfile::defaultProfile().points));
        }
        QCOMPARE(list.modified(), modified);
        // Each signal must stand for a real flip from an unmodified start, so an odd count means
        // modified. "nits 0 25" then "save" flips twice and ends unmodified.
        QCOMPARE(changes.isEmpty() ? false : changes.size() % 2 == 1, modified);
    }

    void addPointFillsTheGapsInTurn()
    {
        CalibrationPointList list;
        seed(list, CalibrationProfile::defaultProfile().points);
        // The new percentage is the first of 25, 50 and 75 not yet in the list, and its nits lie
        // on the line between its neighbours: at 25, 20 + 0.25 × 330 = 102.5.
        const Points expected[] = {
            {{0, 20}, {25, 102.5}, {100, 350}},
            {{0, 20}, {25, 102.5}, {50, 185}, {100, 350}},
            {{0, 20}, {25, 102.5}, {50, 185}, {75, 267.5}, {100, 350}},
            // All three taken: a second 50, placed after the first.
            {{0, 20}, {25, 102.5}, {50, 185}, {50, 185}, {75, 267.5}, {100, 350}},
        };
        // The same list is used throughout, so each entry builds on the one before it.
        for (const Points &after : expected) {
            list.addPoint();
            QCOMPARE(list.points(), after);
        }
    }

    void addPoint_data()
    {
        QTest::addColumn<Points>("before");
        QTest::addColumn<Points>("after");
        // 50 lies a third of the way from 25 to 100, so its nits are 50 + 150 / 3 = 100.
        QTest::addRow("25 taken") << Points{{0, 0}, {25, 50}, {100, 200}}
                                  << Points{{0, 0}, {25, 50}, {50, 100}, {100, 200}};
        QTest::addRow("empty list: the estimate of no points") << Points{} << Points{{25, 0}};
        // The points are ordered before the estimate: between (0, 100) and (100, 0), 25 % gives
        // 75. The list itself comes out sorted as well.
        QTest::addRow("estimated from the unsorted edits")
            << Points{{100, 0}, {0, 100}} << Points{{0, 100}, {25, 75}, {100, 0}};
        // 25.2 leaves 25 free. Below the lowest point the estimate is that point's own nits, here
        // 10.
        QTest::addRow("only exact equality counts as taken") << Points{{25.2, 10}} << Points{{25, 10}, {25.2, 10}};
    }
    void addPoint()
    {
        QFETCH(Points, before);
        QFETCH(Points, after);
        CalibrationPointList list;
        seed(list, before);
        list.addPoint();
        QCOMPARE(list.points(), after);
    }

    void saveHandsOverCleanedPoints_data()
    {
        QTest::addColumn<Points>("typed");
        QTest::addColumn<Points>("saved");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Clamping turns -5 % into 0, -10 nits into 0 and 150 % into 100; the sort then moves the
        // former second point to the front.
        QTest::addRow("clamped and sorted")
            << Points{{30, 120}, {-5, -10}, {150, 400}} << Points{{0, 0}, {30, 120}, {100, 400}};
        // The sort must be stable: 200 stays ahead of 100 although both points are at 40 %.
        QTest::addRow("equal percentages keep their order")
            << Points{{40, 200}, {40, 100}} << Points{{40, 200}, {40, 100}};
        QTest::addRow("not a number becomes 0") << Points{{nan, nan}} << Points{{0, 0}};
        QTest::addRow("no upper bound on nits") << Points{{50, 5000}} << Points{{50, 5000}};
    }
    void saveHandsOverCleanedPoints()
    {
        QFETCH(Points, typed);
        QFETCH(Points, saved);
        CalibrationPointList list;
        seed(list, typed);
        QSignalSpy saves(&list, &CalibrationPointList::save);
        list.saveCalibration();
        QCOMPARE(saves.size(), 1);
        QCOMPARE(lastSaved(saves), saved);
        QCOMPARE(list.points().size(), typed.size()); // the working list stays as typed
        // Shows that saving did not reorder or clamp the working list: in the first row its first
        // point is still 30, not 0. NaN never equals itself, hence the second condition.
        QCOMPARE(
            list.points().first().percentage == typed.first().percentage || std::isnan(typed.first().percentage), true);
    }

    void resetReplacesTheListAndSavesAtOnce()
    {
        CalibrationPointList list;
        // Four points shrink to two, and countChanged must still be emitted just once.
        seed(list, {{10, 1}, {20, 2}, {30, 3}, {40, 4}});
        QSignalSpy saves(&list, &CalibrationPointList::save);
        QSignalSpy counts(&list, &CalibrationPointList::countChanged);
        list.resetToDefaults();
        QCOMPARE(list.points(), CalibrationProfile::defaultProfile().points);
        QCOMPARE(lastSaved(saves), CalibrationProfile::defaultProfile().points);
        QCOMPARE(counts.size(), 1);
    }

    void removeAndLateEdits()
    {
        CalibrationPointList list;
        seed(list, {{0, 20}, {50, 185}, {100, 350}});
        list.remove(1);
        QCOMPARE(list.points(), (Points{{0, 20}, {100, 350}}));
        // A field of the removed last row finishing its edit after the list shrank.
        QVERIFY(!list.setNits(2, QStringLiteral("999")));
        // The valid rows are now 0 and 1. One past the end and a negative row are both ignored.
        list.remove(2);
        list.remove(-1);
        QCOMPARE(list.points(), (Points{{0, 20}, {100, 350}}));
    }

    void takesOnlyTheFirstSeed()
    {
        CalibrationPointList list;
        seed(list, {{0, 1}});
        // A later seed must not overwrite the working list, which may already hold edits; reload()
        // is the call that replaces it.
        seed(list, {{0, 2}, {100, 3}});
        QCOMPARE(list.points(), (Points{{0, 1}}));
    }

    void numbersFollowTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("typed");
        // -1 works as the marker because no row types that number; the negative row uses -5.
        QTest::addColumn<double>("stored"); // -1: the text is ignored
        QTest::addRow("plain") << "en_US"
                               << "42" << 42.0;
        QTest::addRow("grouping") << "en_US"
                                  << "1,234" << 1234.0;
        QTest::addRow("a kept fraction") << "en_US"
                                         << "12.5" << 12.5;
        // In German the dot groups digits and the comma marks the fraction, so "1.234,5" is
        // 1234.5.
        QTest::addRow("German separators") << "de_DE"
                                           << "1.234,5" << 1234.5;
        // The sign is accepted here because clamping happens only on saving.
        QTest::addRow("negative is kept while typing") << "en_US"
                                                       << "-5" << -5.0;
        QTest::addRow("words") << "en_US"
                               << "bright" << -1.0;
        QTest::addRow("empty") << "en_US"
                               << "" << -1.0;
        QTest::addRow("infinity") << "en_US"
                                  << "inf" << -1.0;
        QTest::addRow("not a number") << "en_US"
                                      << "nan" << -1.0;
    }
    void numbersFollowTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, typed);
        QFETCH(double, stored);
        CalibrationPointList list;
        list.setLocale(QLocale(locale));
        // 7 appears in no row as typed text, so a 7 left in the list proves that the text was
        // ignored.
        seed(list, {{7, 7}});
        // The return value tells whether the text was accepted as a number.
        QCOMPARE(list.setPercentage(0, typed), stored != -1.0);
        QCOMPARE(list.points().at(0).percentage, stored == -1.0 ? 7.0 : stored);
    }

    void showsWholeNumbersInTheLocale()
    {
        CalibrationPointList list;
        list.setLocale(QLocale(QStringLiteral("de_DE")));
        // One value rounds up and the other down: 12.6 shows as 13, and 1234.4 as 1234 with the
        // German grouping dot.
        seed(list, {{12.6, 1234.4}});
        const QModelIndex row = list.index(0);
        QCOMPARE(row.data(CalibrationPointList::PercentageTextRole).toString(), "13");
        QCOMPARE(row.data(CalibrationPointList::NitsTextRole).toString(), "1.234");
    }
};

QTEST_MAIN(TestCalibrationPointList)
#include "tst_calibrationpointlist.moc"
