/*
 * Checks the calculations behind matching one display to another, on plain values with no window
 * or model. A match turns the target's percentage and the reference's level into a curve point,
 * and saving merges the matches with the stored points. Further checks cover the reference offered
 * first, the name shown for a display and the remarks on an odd curve. The expected point lists
 * are exact: they fix the order and the unrounded nits as well as which points are there.
 */
#include "ui/CalibrationCurves.h"
#include "ui/DisplayTexts.h"
#include "ui/MatchAssistant.h"

#include <QTest>

using Points = QList<CalibrationPoint>;

namespace {

ConnectedDisplay display(QString id, bool builtIn, DDCCapability capability = DDCCapability::available())
{
    ConnectedDisplay d;
    d.id = std::move(id);
    d.isBuiltIn = builtIn;
    d.capability = std::move(capability);
    return d;
}

} // namespace

// The assistant's arithmetic: the point a match records, what saving keeps of the stored points,
// which reference it offers first, how it names a display, and what it says about an odd curve.
class TestMatchAssistant : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The notes group thousands the English way, as in 2,500, so the locale must not come from the
    // machine that runs the tests.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void matchPoint_data()
    {
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("level");
        QTest::addColumn<Points>("reference");
        QTest::addColumn<CalibrationPoint>("point");

        const Points panel{{0, 20}, {100, 350}};
        // The percentage is the target's and the nits come from the reference's level: 20 + 330 ×
        // 0.25 = 102.5.
        QTest::addRow("default curve at 25 percent") << 40.0 << 25.0 << panel << CalibrationPoint{40, 102.5};
        QTest::addRow("default curve at 100 percent") << 100.0 << 100.0 << panel << CalibrationPoint{100, 350};
        // The points must be put in order before the neighbours of 75 are picked: half way between
        // 160 at 50 and 300 at 100 is 230.
        QTest::addRow("three-point curve, unsorted")
            << 63.0 << 75.0 << Points{{100, 300}, {0, 35}, {50, 160}} << CalibrationPoint{63, 230};
        QTest::addRow("reference without points") << 10.0 << 50.0 << Points{} << CalibrationPoint{10, 0};
    }
    void matchPoint()
    {
        QFETCH(double, target);
        QFETCH(double, level);
        QFETCH(Points, reference);
        QFETCH(CalibrationPoint, point);
        QCOMPARE(MatchAssistant::matchPoint(target, level, reference), point);
    }

    // What saving stores and what becomes of each stored point.
    void keeping_data()
    {
        QTest::addColumn<Points>("stored");
        QTest::addColumn<Points>("matches");
        // The whole new curve; the two columns after it divide the stored points between those
        // that stay and those that go.
        QTest::addColumn<Points>("saved");
        QTest::addColumn<Points>("kept");
        QTest::addColumn<Points>("replaced");

        const Points defaults{{0, 20}, {100, 350}};
        QTest::addRow("one match keeps the defaults")
            << defaults << Points{{55, 185}} << Points{{0, 20}, {55, 185}, {100, 350}} << defaults << Points{};
        // The match lies on the default at 100 and takes its place. One match alone is no curve,
        // so the default at 0 stays.
        QTest::addRow("one match at 100 percent replaces that default")
            << defaults << Points{{100, 267.5}} << Points{{0, 20}, {100, 267.5}} << Points{{0, 20}}
            << Points{{100, 350}};
        QTest::addRow("two matches replace the defaults")
            << defaults << Points{{30, 102.5}, {70, 350}} << Points{{30, 102.5}, {70, 350}} << Points{} << defaults;
        QTest::addRow("defaults stored out of order are the defaults")
            << Points{{100, 350}, {0, 20}} << Points{{30, 102.5}, {55, 185}} << Points{{30, 102.5}, {55, 185}}
            << Points{} << defaults;
        // 99.5 and 100 are within 1 of each other, so the later match wins. That leaves one match,
        // not two, and the default at 0 stays.
        QTest::addRow("two matches close together count once")
            << defaults << Points{{99.5, 267.5}, {100, 350}} << Points{{0, 20}, {100, 350}} << Points{{0, 20}}
            << Points{{100, 350}};
        QTest::addRow("own points stay beside two matches")
            << Points{{0, 10}, {50, 150}, {100, 400}} << Points{{30, 80}, {70, 300}}
            << Points{{0, 10}, {30, 80}, {50, 150}, {70, 300}, {100, 400}} << Points{{0, 10}, {50, 150}, {100, 400}}
            << Points{};
        // One added point makes the whole set the user's own, so the points at 0 and 100 stay too,
        // though two matches would replace the bare defaults.
        QTest::addRow("the defaults with a point added are own points")
            << Points{{0, 20}, {50, 185}, {100, 350}} << Points{{30, 102.5}, {70, 267.5}}
            << Points{{0, 20}, {30, 102.5}, {50, 185}, {70, 267.5}, {100, 350}}
            << Points{{0, 20}, {50, 185}, {100, 350}} << Points{};
        // 49 is exactly 1 away from the match at 50 and goes; 52 is 2 away and stays.
        QTest::addRow("within 1 percent replaces, beyond it does not")
            << Points{{0, 20}, {49, 150}, {52, 170}, {100, 400}} << Points{{50, 160}}
            << Points{{0, 20}, {50, 160}, {52, 170}, {100, 400}} << Points{{0, 20}, {52, 170}, {100, 400}}
            << Points{{49, 150}};
        // Saving raises -5 and -10 to 0, but the kept list reports the stored values as they were,
        // in order of percentage.
        QTest::addRow("cleaned and sorted as the editor saves")
            << Points{{100, 400}, {-5, -10}} << Points{{40, 120}} << Points{{0, 0}, {40, 120}, {100, 400}}
            << Points{{-5, -10}, {100, 400}} << Points{};
        QTest::addRow("no stored points") << Points{} << Points{{20, 50}} << Points{{20, 50}} << Points{} << Points{};
        QTest::addRow("no matches") << defaults << Points{} << defaults << defaults << Points{};
    }
    void keeping()
    {
        QFETCH(Points, stored);
        QFETCH(Points, matches);
        QFETCH(Points, saved);
        QFETCH(Points, kept);
        QFETCH(Points, replaced);
        const MatchAssistant::Keeping keeping = MatchAssistant::keeping(stored, matches);
        QCOMPARE(keeping.points, saved);
        QCOMPARE(keeping.kept, kept);
        QCOMPARE(keeping.replaced, replaced);
        // The shorter function must give the same curve as the full split, so that what is
        // announced and what is saved cannot differ.
        QCOMPARE(MatchAssistant::mergedPoints(stored, matches), saved);
    }

    void defaultReference_data()
    {
        QTest::addColumn<QList<ConnectedDisplay>>("displays");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("lastSource");
        QTest::addColumn<QString>("reference");

        const ConnectedDisplay panel = display("panel", true);
        const ConnectedDisplay a = display("a", false);
        const ConnectedDisplay b = display("b", false);
        const ConnectedDisplay gone = display("gone", false, DDCCapability::unavailable("no"));
        const ConnectedDisplay darkPanel = display("panel", true, DDCCapability::unknown());
        using List = QList<ConnectedDisplay>;
        QTest::addRow("the built-in panel first") << List{a, b, panel} << "a"
                                                  << "b"
                                                  << "panel";
        QTest::addRow("else the display moved last") << List{a, b, gone} << "a"
                                                     << "b"
                                                     << "b";
        QTest::addRow("never the target itself") << List{a, b} << "a"
                                                 << "a"
                                                 << "b";
        QTest::addRow("the panel's own assistant") << List{panel, a, b} << "panel"
                                                   << "b"
                                                   << "b";
        // The panel is unread and the last source has failed, so b is chosen although the other
        // two would come first if they were available.
        QTest::addRow("only available displays") << List{darkPanel, a, gone, b} << "a"
                                                 << "gone"
                                                 << "b";
        QTest::addRow("nobody to match against") << List{a, gone} << "a"
                                                 << ""
                                                 << "";
    }
    void defaultReference()
    {
        QFETCH(QList<ConnectedDisplay>, displays);
        QFETCH(QString, target);
        QFETCH(QString, lastSource);
        QFETCH(QString, reference);
        // The table writes an empty text for "no display was moved yet", which the function takes
        // as nullopt.
        const std::optional<QString> last = lastSource.isEmpty() ? std::nullopt : std::optional(lastSource);
        QCOMPARE(MatchAssistant::defaultReference(displays, target, last), reference);
    }

    void nameOf_data()
    {
        QTest::addColumn<QString>("otherName");
        QTest::addColumn<QString>("connector");
        QTest::addColumn<QString>("name");
        QTest::addRow("a name of its own") << "Laptop"
                                           << "DP-1"
                                           << "DELL U2720Q";
        QTest::addRow("a name another display has") << "DELL U2720Q"
                                                    << "DP-1"
                                                    << "DELL U2720Q (DP-1)";
        QTest::addRow("no connector to tell them apart") << "DELL U2720Q"
                                                         << ""
                                                         << "DELL U2720Q";
    }
    void nameOf()
    {
        QFETCH(QString, otherName);
        QFETCH(QString, connector);
        QFETCH(QString, name);
        // The :: is needed because the new local variable hides the function of the same name,
        // even within its own initializer.
        ConnectedDisplay display = ::display("a", false);
        display.systemName = QStringLiteral("DELL U2720Q"); // shown while the user's name is empty
        display.connector = connector;
        ConnectedDisplay other = ::display("b", false);
        // This is a user's name while the first display's is the system's: what is compared is the
        // name shown, wherever it comes from.
        other.profile.customName = otherName;
        QCOMPARE(DisplayTexts::name(display, {display, other}), name);
    }

    void notes_data()
    {
        QTest::addColumn<Points>("points");
        QTest::addColumn<QStringList>("notes");

        QTest::addRow("rising curve") << Points{{0, 20}, {50, 185}, {100, 350}} << QStringList{};
        // In order of percentage the nits run 20, 200, 150, 350, so the one fall is from 50 to 75.
        QTest::addRow("a fall, points out of order")
            << Points{{75, 150}, {0, 20}, {50, 200}, {100, 350}}
            << QStringList{"Nits fall between 50 % and 75 %: at the higher setting this display would be dimmer."};
        QTest::addRow("rounded percentages")
            << Points{{24.6, 120}, {50.4, 110}}
            << QStringList{"Nits fall between 25 % and 50 %: at the higher setting this display would be dimmer."};
        // Two points at 50 have no higher setting between them, so 200 followed by 100 is not
        // reported.
        QTest::addRow("a step at one percentage is no fall") << Points{{0, 20}, {50, 200}, {50, 100}} << QStringList{};
        // The limit itself is allowed: 2000 passes and 2500 is named.
        QTest::addRow("too bright, and 2000 is not") << Points{
            {0, 20}, {90, 2000}, {100, 2500}} << QStringList{"2,500 nits is brighter than most displays can be."};
        QTest::addRow("both") << Points{{0, 3000}, {100, 350}}
                              << QStringList{"Nits fall between 0 % and 100 %: at the higher setting this display "
                                             "would be dimmer.",
                                     "3,000 nits is brighter than most displays can be."};
    }
    void notes()
    {
        QFETCH(Points, points);
        QFETCH(QStringList, notes);
        // The order counts too: a note on a fall comes before the one on brightness.
        QCOMPARE(CalibrationCurves::notes(points), notes);
    }
};

// No window is opened, so a QCoreApplication is enough and these tests need no display server.
QTEST_GUILESS_MAIN(TestMatchAssistant)
#include "tst_matchassistant.moc"
