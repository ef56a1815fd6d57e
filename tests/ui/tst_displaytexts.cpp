/*
 * Checks functions on plain values against tables of worked results: the percentage, estimate and
 * status texts of a display, the place of the panel beside its tray icon, and the change from
 * device to logical pixels. Each check is a pair: a data function lists inputs with the expected
 * result, and a test makes one call and compares. Displays are built directly from values, so no
 * model or backend takes part.
 */
#include "app/PanelPlacement.h"
#include "ui/DisplayTexts.h"

#include <QTest>

#include <limits>

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// The defaults describe an available external display on the default curve, so a test names only
// what it varies.
ConnectedDisplay display(double brightness,
    QList<CalibrationPoint> points = CalibrationProfile::defaultProfile().points,
    DDCCapability capability = DDCCapability::available(), bool isBuiltIn = false)
{
    ConnectedDisplay d;
    d.brightness = brightness;
    d.profile.calibration.points = std::move(points);
    d.capability = std::move(capability);
    d.isBuiltIn = isBuiltIn;
    return d;
}

} // namespace

// The panel row's texts and where the panel opens.
class TestDisplayTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void percentage_data()
    {
        QTest::addColumn<double>("brightness");
        QTest::addColumn<QString>("expected");
        QTest::addRow("a half rounds up") << 42.5 << "43%";
        QTest::addRow("below a half rounds down") << 0.4 << "0%";
        QTest::addRow("the top") << 100.0 << "100%";
        // Halves go away from zero, so -2.5 gives -3, whereas -0.4 rounds to zero and must then
        // lose its sign.
        QTest::addRow("a negative half rounds away from zero") << -2.5 << "-3%";
        QTest::addRow("a small negative shows no minus sign") << -0.4 << "0%";
        QTest::addRow("not a number") << notANumber << "–%";
    }
    void percentage()
    {
        QFETCH(double, brightness);
        QFETCH(QString, expected);
        QCOMPARE(DisplayTexts::percentage(brightness), expected);
    }

    void estimatedNits_data()
    {
        QTest::addColumn<double>("brightness");
        QTest::addColumn<QList<CalibrationPoint>>("points");
        QTest::addColumn<QString>("expected");
        const QList<CalibrationPoint> defaults = CalibrationProfile::defaultProfile().points;
        // The default curve runs from 20 nits at 0 to 350 at 100, so at 50 it gives 20 + 330 × 0.5
        // = 185.
        QTest::addRow("between the default points") << 50.0 << defaults << "Estimated 185 nits";
        QTest::addRow("a half nit rounds up") << 25.0 << defaults << "Estimated 103 nits"; // 102.5
        QTest::addRow("a custom curve") << 50.0 << QList<CalibrationPoint>{{0, 5}, {100, 605}} << "Estimated 305 nits";
        QTest::addRow("no points") << 50.0 << QList<CalibrationPoint>{} << "Estimated 0 nits";
        // An estimate that is not finite shows a dash instead of a number.
        QTest::addRow("an infinite point")
            << 50.0 << QList<CalibrationPoint>{{0, 0}, {100, infinity}} << "Estimated – nits";
        QTest::addRow("a brightness that is not a number") << notANumber << defaults << "Estimated – nits";
    }
    void estimatedNits()
    {
        QFETCH(double, brightness);
        QFETCH(QList<CalibrationPoint>, points);
        QFETCH(QString, expected);
        QCOMPARE(DisplayTexts::estimatedNits(display(brightness, points)), expected);
    }

    void status_data()
    {
        QTest::addColumn<DDCCapability>("capability");
        QTest::addColumn<bool>("isBuiltIn");
        QTest::addColumn<QString>("expected");
        // The display is built-in here, yet the unread state wins over the built-in text.
        QTest::addRow("not read yet") << DDCCapability::unknown() << true << "Checking…";
        QTest::addRow("failed, reason not shown")
            << DDCCapability::unavailable(QStringLiteral("bus error")) << false << "Control unavailable";
        QTest::addRow("built-in panel") << DDCCapability::available() << true << "Built-in display";
        QTest::addRow("external monitor") << DDCCapability::available() << false << "DDC available";
    }
    void status()
    {
        QFETCH(DDCCapability, capability);
        QFETCH(bool, isBuiltIn);
        QFETCH(QString, expected);
        QCOMPARE(DisplayTexts::status(display(50, {}, capability, isBuiltIn)), expected);
    }

    void panelPosition_data()
    {
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<QPoint>("expected");
        // A 1920 x 1080 screen whose top 30 pixels are a menu bar; the panel is 360 x 400.
        QTest::addRow("centred under an icon in a top bar, a gap below it")
            << QRect(1000, 6, 22, 22) << QPoint(830, 32);
        // There is no room for 400 pixels below this icon, so the panel ends 4 above it: 1050 - 4
        // - 400 = 646. Sideways, QRect's whole-number centre 1010 minus half of 360 gives 830.
        QTest::addRow("above an icon in a bottom panel") << QRect(1000, 1050, 22, 22) << QPoint(830, 646);
        // Centred it would start near 1730 and run off the right, so x is held at 1920 - 360 =
        // 1560.
        QTest::addRow("kept on screen at the right edge") << QRect(1900, 4, 20, 22) << QPoint(1560, 30);
        QTest::addRow("kept on screen at the left edge") << QRect(0, 4, 20, 22) << QPoint(0, 30);
        QTest::addRow("above a click reported in a bottom-left tray, on screen")
            << QRect(12, 1070, 1, 1) << QPoint(0, 666);
        // An empty icon rectangle means the position is unknown: the panel then sits 4 pixels in
        // from the area's top right corner, at 1920 - 360 - 4 and 30 + 4.
        QTest::addRow("top-right without an icon position") << QRect() << QPoint(1556, 34);
    }
    void panelPosition()
    {
        QFETCH(QRect, icon);
        QFETCH(QPoint, expected);
        // The area passed here starts at y 30 and is 1050 high, so it leaves out the menu bar and
        // ends at the screen's bottom.
        QCOMPARE(PanelPlacement::position(icon, QRect(0, 30, 1920, 1050), QSize(360, 400)), expected);
    }

    // Device pixels to Qt's logical ones; hand-worked for two screens side by side, the left one at
    // scale 1 (1920 x 1080) and the right one at scale 2 (3840 x 2160 device pixels from x 1920).
    void clickPointFromDevicePixels_data()
    {
        QTest::addColumn<QPoint>("device");
        QTest::addColumn<QPoint>("logical");
        QTest::addRow("on the screen at scale 1: unchanged") << QPoint(12, 1070) << QPoint(12, 1070);
        // Only the distance from the screen's corner is scaled: 1920 + (1944 - 1920) / 2 = 1932,
        // and 2140 / 2 = 1070.
        QTest::addRow("bottom left of the scaled screen") << QPoint(1944, 2140) << QPoint(1932, 1070);
        // Halves round up: x comes to 1920 + 3839 / 2 = 3839.5 and y to 1079.5.
        QTest::addRow("far corner of the scaled screen") << QPoint(5759, 2159) << QPoint(3840, 1080);
        QTest::addRow("on no screen: unchanged") << QPoint(-50, 20) << QPoint(-50, 20);
    }
    void clickPointFromDevicePixels()
    {
        QFETCH(QPoint, device);
        QFETCH(QPoint, logical);
        // The sizes are in logical pixels, so the second screen covers 3840 × 2160 device pixels
        // from its corner.
        const QList<PanelPlacement::Screen> screens{{QRect(0, 0, 1920, 1080), 1}, {QRect(1920, 0, 1920, 1080), 2}};
        QCOMPARE(PanelPlacement::fromDevicePixels(device, screens), logical);
    }
};

QTEST_MAIN(TestDisplayTexts)
#include "tst_displaytexts.moc"
