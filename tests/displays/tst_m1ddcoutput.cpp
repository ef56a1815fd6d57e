/*
 * Checks the functions of M1ddcOutput on plain text and numbers, with no tool started. Reading
 * goes from text through parseNumber to a number, and percentage sets a current value against a
 * maximum. Writing goes the other way: rawTarget turns a percentage into the display's own scale,
 * rawTargetFits tells whether that worked, and confirmsWrite looks for the written value in the
 * output. Refused readings give an empty optional, not an exception.
 */
#include "displays/M1ddcOutput.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();
const double largest = std::numeric_limits<double>::max();

} // namespace

// What m1ddc prints is read by these rules; DDCController's own tests cover how they are applied.
class tst_M1ddcOutput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parseNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("expected");

        const std::optional<double> none;
        QTest::addRow("integer") << "42" << std::optional(42.0);
        QTest::addRow("fraction with a point") << "42.5" << std::optional(42.5);
        QTest::addRow("exponent") << "1e3" << std::optional(1000.0);
        QTest::addRow("negative") << "-3" << std::optional(-3.0);
        // U+00A0 and U+2003 lie outside ASCII, so trimming ASCII white space alone would leave
        // them in place.
        QTest::addRow("Unicode white space around it") << "\u00a0\t42\r\n\u2003" << std::optional(42.0);
        QTest::addRow("decimal comma") << "42,5" << none;
        // Depending on the locale this could mean 1 or 1000, so it is refused rather than guessed.
        QTest::addRow("thousands separator") << "1,000" << none;
        QTest::addRow("space inside") << "4 2" << none;
        QTest::addRow("hexadecimal") << "0x2a" << none;
        // The whole text has to be a number; a valid beginning is not enough.
        QTest::addRow("a unit") << "42%" << none;
        QTest::addRow("digits of another script") << "\u0664\u0662" << none;
        // A double ends near 1.8e308. The result must be a refusal and not infinity.
        QTest::addRow("too large for a double") << "1e400" << none;
        QTest::addRow("empty") << "" << none;
        QTest::addRow("only white space") << " \n" << none;
    }

    void parseNumber()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, expected);
        QCOMPARE(M1ddcOutput::parseNumber(text), expected);
    }

    // Readings that would leave 0 to 100, or be no number at all, are refused or kept inside.
    void percentage_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("maximum");
        QTest::addColumn<std::optional<double>>("expected");

        const std::optional<double> none;
        // Infinity divided by infinity is not a number, so it must not come out as a percentage.
        QTest::addRow("current infinite") << "inf"
                                          << "inf" << none;
        QTest::addRow("maximum not a number") << "1"
                                              << "nan" << none;
        // -0.0 equals 0.0, so this is a division by zero like any other zero maximum.
        QTest::addRow("negative zero maximum") << "0"
                                               << "-0" << none;
        // -0.0 is not less than 0.0, so a reading of -0 is not a negative one.
        QTest::addRow("current -0 counts as 0") << "-0"
                                                << "100" << std::optional(0.0);
        // Multiplying by 100 first would overflow to infinity here, though the true answer is 50.
        // Seventeen significant digits bring a double back exactly from its text.
        QTest::addRow("maximum near the largest double")
            << QString::number(largest / 2, 'g', 17) << QString::number(largest, 'g', 17) << std::optional(50.0);
        QTest::addRow("current equal to a huge maximum")
            << QString::number(largest, 'g', 17) << QString::number(largest, 'g', 17) << std::optional(100.0);
    }

    void percentage()
    {
        QFETCH(QString, current);
        QFETCH(QString, maximum);
        QFETCH(std::optional<double>, expected);
        QCOMPARE(M1ddcOutput::percentage(current, maximum), expected);
    }

    // current × 100 ÷ maximum can round to just above 100 when current is the maximum.
    void percentageNeverAbove100()
    {
        // Steps through 1, 2.37, 4.2469 and so on, uneven values whose products and quotients are
        // often rounded.
        for (double maximum = 1; maximum < 1e6; maximum = maximum * 1.37 + 1) {
            const QString text = QString::number(maximum, 'g', 17);
            const auto percent = M1ddcOutput::percentage(text, text);
            // Must come before the dereference below, which is undefined on an empty optional.
            QVERIFY(percent);
            QCOMPARE(*percent, 100.0);
        }
    }

    void rawTarget_data()
    {
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("percent");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<qint64>("expected");

        // 255 × 50 ÷ 100 is 127.5, which goes up to 128.
        QTest::addRow("half rounds away from zero") << 255.0 << 50.0 << true << qint64(128);
        // The nearest double below 50 gives slightly less than 127.5, so the result is 127.
        QTest::addRow("just below half rounds down") << 255.0 << std::nextafter(50.0, 0.0) << true << qint64(127);
        // addRow takes a printf-style format, so %% stands for one percent sign in the row's name.
        QTest::addRow("above 100 %% is the maximum") << 100.0 << 150.0 << true << qint64(100);
        QTest::addRow("infinite percent is the maximum") << 100.0 << infinity << true << qint64(100);
        QTest::addRow("below 0 %% is 0") << 100.0 << -5.0 << true << qint64(0);
        // Comparisons with NaN are false, so an ordinary clamp can let it through, and converting
        // NaN to an integer is undefined.
        QTest::addRow("not a number is 0") << 100.0 << notANumber << true << qint64(0);
        // The percentage is limited before rounding, so the result, 3, may lie above a maximum of
        // 2.5.
        QTest::addRow("fractional maximum") << 2.5 << 100.0 << true << qint64(3);
        // Doubles just below 2^63 are 1024 apart, so this one is 2^63 - 1024, or
        // 0x7ffffffffffffc00.
        QTest::addRow("largest double below 2^63")
            << std::nextafter(0x1p63, 0.0) << 100.0 << true << qint64(0x7ffffffffffffc00);
        // The largest qint64 is 2^63 - 1, so this value is the first that cannot be converted.
        QTest::addRow("2^63 does not fit") << 0x1p63 << 100.0 << false << qint64(0);
        QTest::addRow("the product overflows") << largest << 100.0 << false << qint64(0);
        QTest::addRow("infinite maximum") << infinity << 50.0 << false << qint64(0);
        QTest::addRow("maximum not a number") << notANumber << 50.0 << false << qint64(0);
    }

    void rawTarget()
    {
        QFETCH(double, maximum);
        QFETCH(double, percent);
        QFETCH(bool, fits);
        QFETCH(qint64, expected);
        // rawTarget gives 0 when the value does not fit, the same as for a real target of 0. Only
        // rawTargetFits tells the two apart.
        QCOMPARE(M1ddcOutput::rawTargetFits(maximum, percent), fits);
        QCOMPARE(M1ddcOutput::rawTarget(maximum, percent), expected);
    }

    void confirmsWrite_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<qint64>("raw");
        QTest::addColumn<bool>("expected");

        QTest::addRow("alone") << "Writing 128" << qint64(128) << true;
        QTest::addRow("with a line break and more text") << "x\nWriting 128 to display\n" << qint64(128) << true;
        // "Writing 128" is also the beginning of "Writing 1280", so the search must go on after a
        // match that is followed by another digit.
        QTest::addRow("a second mention confirms") << "Writing 1280\nWriting 128\n" << qint64(128) << true;
        QTest::addRow("0") << "Writing 0\n" << qint64(0) << true;
        QTest::addRow("a longer number") << "Writing 1280" << qint64(128) << false;
        QTest::addRow("another number") << "Writing 127" << qint64(128) << false;
        QTest::addRow("two spaces") << "Writing  128" << qint64(128) << false;
        QTest::addRow("lower case") << "writing 128" << qint64(128) << false;
        QTest::addRow("no confirmation") << "done" << qint64(128) << false;
        // Raw value 0 is used on purpose: missing output must not pass for a written 0.
        QTest::addRow("empty") << "" << qint64(0) << false;
    }

    void confirmsWrite()
    {
        QFETCH(QString, output);
        QFETCH(qint64, raw);
        QFETCH(bool, expected);
        QCOMPARE(M1ddcOutput::confirmsWrite(output, raw), expected);
    }
};

QTEST_GUILESS_MAIN(tst_M1ddcOutput)
#include "tst_m1ddcoutput.moc"
